// The `work` command: claims, events and the work context of issues. For now, the one-line
// forms of a work event and of an integration failure.
//
//   std::string line = commands::work::event_line(ctx.output, event);
#pragma once

#include <string>

#include "json.hpp"
#include "output.hpp"

namespace skiv::commands::work {

// The event's time, type, the issue or pull-request number its data names, its details and
// its id: painted and space-separated on a terminal, tab-separated off it. No line end.
std::string event_line(const OutputSettings& settings, const JsonValue& event);

// The one-line summary of an integration failure (a failed check and the pulls it ran with, an
// overlap, what it waits on, or its title or note); "" when there is nothing to say.
std::string failure_lines(const JsonValue& failure);

}  // namespace skiv::commands::work

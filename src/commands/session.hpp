// The `session` command: one run of an agent's harness, recorded as it works. Start, heartbeat,
// log, attach, touch and end record it; list and view show sessions; updates and acknowledge
// read and answer coordination updates. The working copy's own session id and its touched
// files live in session_identity.hpp.
//
//   SKIV_TRY(commands::session::list_rows(ctx.output, sessions, commands::session::current_id()));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/records.hpp"
#include "commands/session_identity.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::session {

// Runs one session subcommand.
Status run(const Context& ctx, cli::SessionCommand command);

// What a session is on: "#{issue}", "pull #{pull}" and its branch, those it has, joined by ", ";
// "" for a session on nothing.
std::string on_text(const JsonValue& session);

// The sessions table: session (the current one marked " *", a subagent "↳ {id} {agent_type}"),
// state, who, harness, on, last seen.
Status list_rows(const OutputSettings& settings, const std::vector<JsonValue>& sessions,
                 const std::optional<std::string>& current);

}  // namespace skiv::commands::session

// The `status` command: what needs the signed-in user. For now, the test of a pull request
// with failing checks and the list filter built on it.
//
//   std::span<const JsonValue> rest = pulls;
//   while (auto pull = commands::status::next_failing_check(rest)) failing.push_back(*pull);
#pragma once

#include <optional>
#include <span>

#include "json.hpp"

namespace skiv::commands::status {

// The item is an object whose "check_status" is "error", "failed" or "failure".
bool has_failing_checks(const JsonValue& item);

// The next item of `rest` with failing checks, copied; `rest` moves past it. Nothing at the end.
std::optional<JsonValue> next_failing_check(std::span<const JsonValue>& rest);

}  // namespace skiv::commands::status

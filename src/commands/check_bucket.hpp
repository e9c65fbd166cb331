// The bucket of a check, run, job or step state, shared by `pr checks` and the run command,
// and what is shown of buckets: a mark for each, and the summary line of a set of checks.
//
//   if (commands::pr::check_bucket(state) == "fail") ...
//   std::string line = commands::pr::checks_summary(records);  // "1 failing, 0 pending, ..."
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"

namespace skiv::commands::pr {

// "fail", "pass", "skip" or "pending" (also for the empty text and words it does not know).
// "failed" and "passed" count as finished, as the service's check states use them.
std::string_view check_bucket(std::string_view state);

// "✓" for "pass", "X" for "fail", "-" for "skip", "*" for anything else.
std::string_view bucket_mark(std::string_view bucket);

// The number of records whose `bucket` text equals `bucket`.
std::size_t count_bucket(std::span<const JsonValue> records, std::string_view bucket);

// "{} failing, {} pending, {} passing, {} skipped".
std::string checks_summary(std::span<const JsonValue> records);

}  // namespace skiv::commands::pr

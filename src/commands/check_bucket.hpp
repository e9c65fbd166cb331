// The bucket of a check, run, job or step state, shared by `pr checks` and the run command.
//
//   if (commands::pr::check_bucket(state) == "fail") ...
#pragma once

#include <string_view>

namespace skiv::commands::pr {

// "fail", "pass", "skip" or "pending" (also for the empty text and words it does not know).
std::string_view check_bucket(std::string_view state);

}  // namespace skiv::commands::pr

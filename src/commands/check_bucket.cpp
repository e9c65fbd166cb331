#include "commands/check_bucket.hpp"

#include <algorithm>
#include <array>

namespace skiv::commands::pr {

std::string_view check_bucket(std::string_view state) {
  static constexpr std::array<std::string_view, 7> kFail = {
      "error", "stale", "failure", "timed_out", "cancelled", "action_required", "startup_failure"};
  if (std::find(kFail.begin(), kFail.end(), state) != kFail.end()) return "fail";
  if (state == "success" || state == "neutral") return "pass";
  if (state == "skipped") return "skip";
  return "pending";
}

}  // namespace skiv::commands::pr

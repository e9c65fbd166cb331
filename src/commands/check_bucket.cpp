#include "commands/check_bucket.hpp"

#include <algorithm>
#include <array>

namespace skiv::commands::pr {

std::string_view check_bucket(std::string_view state) {
  // "failed" and "passed" are what the service's own checks finish with (status and the state
  // colours read them so): left pending, a watch would wait on a finished check for ever.
  static constexpr std::array<std::string_view, 8> kFail = {
      "error",     "stale",           "failure",         "timed_out",
      "cancelled", "action_required", "startup_failure", "failed"};
  if (std::find(kFail.begin(), kFail.end(), state) != kFail.end()) return "fail";
  if (state == "success" || state == "neutral" || state == "passed") return "pass";
  if (state == "skipped") return "skip";
  return "pending";
}

std::string_view bucket_mark(std::string_view bucket) {
  if (bucket == "pass") return "✓";
  if (bucket == "fail") return "X";
  if (bucket == "skip") return "-";
  return "*";
}

std::size_t count_bucket(std::span<const JsonValue> records, std::string_view bucket) {
  return static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [&](const JsonValue& r) {
        const std::string* b = json::text_member(r, "bucket");
        return b != nullptr && *b == bucket;
      }));
}

std::string checks_summary(std::span<const JsonValue> records) {
  return std::to_string(count_bucket(records, "fail")) + " failing, " +
         std::to_string(count_bucket(records, "pending")) + " pending, " +
         std::to_string(count_bucket(records, "pass")) + " passing, " +
         std::to_string(count_bucket(records, "skip")) + " skipped";
}

}  // namespace skiv::commands::pr

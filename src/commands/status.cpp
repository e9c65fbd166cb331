#include "commands/status.hpp"

#include "output.hpp"

namespace skiv::commands::status {

bool has_failing_checks(const JsonValue& item) {
  if (!item.is_object()) return false;
  auto it = item.find("check_status");
  if (it == item.end() || !it->is_string()) return false;
  const auto& status = it->get_ref<const std::string&>();
  return status == "error" || status == "failed" || status == "failure";
}

std::optional<JsonValue> next_failing_check(std::span<const JsonValue>& rest) {
  while (!rest.empty()) {
    const JsonValue& item = rest.front();
    rest = rest.subspan(1);
    if (has_failing_checks(item)) return item;
  }
  return std::nullopt;
}

}  // namespace skiv::commands::status

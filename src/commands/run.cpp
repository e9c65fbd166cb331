#include "commands/run.hpp"

#include <algorithm>

#include "commands/check_bucket.hpp"
#include "output.hpp"

namespace skiv::commands::run {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string state_of(const JsonValue& item) {
  const JsonValue* status = nullptr;
  const JsonValue* conclusion = nullptr;
  if (item.is_object()) {
    if (auto it = item.find("status"); it != item.end() && it->is_string()) status = &*it;
    if (auto it = item.find("conclusion"); it != item.end() && it->is_string()) conclusion = &*it;
  }
  if (status != nullptr && status->get_ref<const std::string&>() != "completed") {
    return status->get<std::string>();
  }
  if (conclusion != nullptr) return conclusion->get<std::string>();
  return status != nullptr ? status->get<std::string>() : std::string();
}

bool is_failed(const JsonValue& item) { return pr::check_bucket(state_of(item)) == "fail"; }

bool job_matches(const JsonValue& job, std::string_view text) {
  for (std::string_view field : {"id", "key", "name"}) {
    if (!job.is_object()) return false;
    auto it = job.find(field);
    if (it == job.end() || !it->is_string()) continue;
    const auto& value = it->get_ref<const std::string&>();
    if (value.size() == text.size() &&
        std::equal(value.begin(), value.end(), text.begin(),
                   [](char a, char b) { return ascii_lower(a) == ascii_lower(b); })) {
      return true;
    }
  }
  return false;
}

bool job_selected(const JobSelection& selection, const JsonValue& job) {
  if (selection.job && !job_matches(job, *selection.job)) return false;
  return !selection.failed || is_failed(job);
}

std::optional<JsonValue> next_selected_job(std::span<const JsonValue>& rest,
                                           const JobSelection& selection) {
  while (!rest.empty()) {
    const JsonValue& job = rest.front();
    rest = rest.subspan(1);
    if (job_selected(selection, job)) return job;
  }
  return std::nullopt;
}

}  // namespace skiv::commands::run

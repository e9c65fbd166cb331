// The `run` command: workflow runs, their jobs and logs. For now, the state word of a run,
// job or step and the job selection of `run logs`.
//
//   commands::run::JobSelection selection{.job = args.job, .failed = args.failed};
//   std::span<const JsonValue> rest = jobs;
//   while (auto job = commands::run::next_selected_job(rest, selection)) ...
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"

namespace skiv::commands::run {

// The selection of `run logs`: its --job value and its --failed flag.
struct JobSelection {
  std::optional<std::string> job;
  bool failed = false;
};

// The state word: the "status" unless it is "completed", then the "conclusion"; "" when none.
std::string state_of(const JsonValue& item);

// The state word falls in the "fail" bucket.
bool is_failed(const JsonValue& item);

// The job's "id", "key" or "name" text equals `text`, ASCII letters compared without case.
bool job_matches(const JsonValue& job, std::string_view text);

// Given --job, the job matches it; given --failed, the job failed.
bool job_selected(const JobSelection& selection, const JsonValue& job);

// The next selected job of `rest`, copied; `rest` moves past it. Nothing at the end (and at
// once for an empty or absent list).
std::optional<JsonValue> next_selected_job(std::span<const JsonValue>& rest,
                                           const JobSelection& selection);

}  // namespace skiv::commands::run

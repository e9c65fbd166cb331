// The `run` command: workflow runs, their jobs, steps and logs. The shared pieces (the state
// word of a run, job or step and its mark, the short ref, the run's address, fetching one run
// and turning the RUN argument into a run id) are used by the workflow command too.
//
//   SKIV_TRY_ASSIGN(auto id, commands::run::resolve_run(ctx, client, repo, args.run));
//   SKIV_TRY_ASSIGN(auto answer, commands::run::get_run(client, repo, id));
//   JsonValue run = commands::run::merge_run(answer, commands::run::run_url(site, repo, id));
//   commands::run::print_run(ctx.output, run, args.job);
//
// The run list, view and watch are in run.cpp and run_view.cpp; logs in run_logs.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::run {

// Runs one `run` subcommand.
Status run(const Context& ctx, cli::RunCommand command);

// How a polling loop waits between looks; tests hand in one that only counts.
using Sleep = std::function<void(std::chrono::seconds)>;
void real_sleep(std::chrono::seconds duration);

// The selection of `run logs`: its --job value and its --failed flag.
struct JobSelection {
  std::optional<std::string> job;
  bool failed = false;
};

// The state word: the "status" unless it is "completed", then the "conclusion"; "" when none.
std::string state_of(const JsonValue& item);

// The mark of a state word by its bucket: a green "✓", a red "X", a dim "-" or a yellow "*".
std::string state_mark(const OutputSettings& settings, std::string_view state);

// The state word falls in the "fail" bucket.
bool is_failed(const JsonValue& item);

// The item's "ref" without its leading "refs/heads/" (then "refs/tags/") prefixes.
std::string short_ref(const JsonValue& item);

// The job's "id", "key" or "name" text equals `text`, ASCII letters compared without case.
bool job_matches(const JsonValue& job, std::string_view text);

// Given --job, the job matches it; given --failed, the job failed.
bool job_selected(const JobSelection& selection, const JsonValue& job);

// The next selected job of `rest`, copied; `rest` moves past it. Nothing at the end (and at
// once for an empty or absent list).
std::optional<JsonValue> next_selected_job(std::span<const JsonValue>& rest,
                                           const JobSelection& selection);

// "{site}/{owner}/{name}/actions/runs/{id}".
std::string run_url(std::string_view site, const Repo& repo, std::string_view id);

// The answer of get_workflow_run for the run id.
Result<JsonValue> get_run(const Client& client, const Repo& repo, std::string_view id);

// The run object that view, watch and logs show: the answer's "run" (or the answer), with
// the answer's "jobs", "notes" and "attempts" (empty arrays when absent) and "url" set.
JsonValue merge_run(const JsonValue& answer, std::string_view url);

// What a RUN text names, read without asking the service: a run id, or a run number.
using RunRef = std::variant<std::string, std::uint64_t>;
// "run_abc", " run_abc/ ", ".../actions/runs/run_abc/?tab=logs" give the id; "42", "+42",
// "#42", ".../runs/42#step-3" the number 42. Anything else is the usage error "`{}` is not a
// run: give its id (run_…) or number." quoting the text trimmed of white space and "/"s.
Result<RunRef> parse_run_ref(std::string_view text);

// The run id that RUN names (looked up among the latest 100 runs for a number), or without
// RUN the latest run of the current branch (else of the repository), announced on stderr.
Result<std::string> resolve_run(const Context& ctx, const Client& client, const Repo& repo,
                                const std::optional<std::string>& run);

// Prints the run: its head line, error, jobs (only those matching `job` when given) with
// their steps and annotations, notes and address.
std::string run_text(const OutputSettings& settings, const JsonValue& run,
                     const std::optional<std::string>& job);
Status print_run(const OutputSettings& settings, const JsonValue& run,
                 const std::optional<std::string>& job);

// `run watch` once the run id is known: looks at the run every `interval` seconds (1 when
// 0) until its status is "completed"; a failed run ends with a quiet failure.
Status watch(const Context& ctx, const Client& client, const Repo& repo, std::string_view id,
             std::uint64_t interval, const Sleep& sleep);

// Logs

// The chunks of a job's log, paged with get_job_logs: at most `max_pages` requests, stopping
// at "done", an empty page, or a page whose last "seq" would not move the cursor on. Hitting
// the page cap says so on stderr. A job that never started gives none, without a request.
inline constexpr std::uint64_t kMaxLogPages = 200;
Result<std::vector<JsonValue>> fetch_job_log(const Client& client, const Repo& repo,
                                             const JsonValue& job,
                                             std::uint64_t max_pages = kMaxLogPages);

// The whole log of a job as printed: the "== name (state) ==" head, each step's header where
// the step changes, the chunks' texts, a blank line.
void append_job_log(const OutputSettings& settings, const JsonValue& job,
                    const std::vector<JsonValue>& chunks, std::string& out);

// The lines of the chunks' texts (only those of step `step` when given), "\r\n" read as "\n".
std::vector<std::string> job_log_lines(std::span<const JsonValue> chunks,
                                       std::optional<std::uint64_t> step);

// The last `count` lines, "##[group]" and "##[endgroup]" lines left out.
std::vector<std::string> log_tail(std::vector<std::string> lines, std::uint64_t count);

// Fetches and prints the logs of the run's jobs that match `job` (and failed, with
// `failed_only`): every job's whole log, or with `failed_only` the last `tail` lines of each
// failing step.
Status logs(const Context& ctx, const Client& client, const Repo& repo, const JsonValue& run,
            const std::optional<std::string>& job, bool failed_only, std::uint64_t tail);

}  // namespace skiv::commands::run

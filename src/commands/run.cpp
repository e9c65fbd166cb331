/*
 * The bodies of the `run` subcommands. run() resolves the repository and client once, then hands
 * each subcommand variant to list, view, watch, logs, rerun or cancel. Every subcommand except
 * list and `rerun --job` first turns RUN into a run id with resolve_run. resolve_run parses the
 * text with parse_run_ref, searches the latest 100 runs when it is given a number, and without RUN
 * falls back to latest_run. view and logs then fetch the run with get_run and use merge_run to set
 * its jobs, notes, attempts and url on one object.
 */
#include "commands/run.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "commands/browse.hpp"
#include "commands/check_bucket.hpp"
#include "commands/comments.hpp"
#include "commands/run_internal.hpp"
#include "context.hpp"
#include "overloaded.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::run {

using detail::member;

namespace {

// Strips repeated copies, not just one. It counts how many whole prefixes lead the text, then
// erases them in one step. For example, "refs/heads/refs/heads/main" with "refs/heads/" gives a
// cut of 22 and leaves "main".
void remove_prefixes(std::string& text, std::string_view prefix) {
  std::size_t cut = 0;
  while (std::string_view(text).substr(cut).starts_with(prefix)) cut += prefix.size();
  text.erase(0, cut);
}

// "runs/42//" becomes "runs/42", and a text made only of slashes becomes empty.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Cuts at the first "?" or "#". When neither is present, find_first_of gives npos and substr keeps
// the whole text.
std::string_view before_query(std::string_view text) {
  return text.substr(0, text.find_first_of("?#"));
}

// The base list_workflow_runs request for the repository. Each caller adds its own query
// parameters to a fresh request.
Request list_runs(const Client& client, const Repo& repo) {
  return Request::make(client, "list_workflow_runs").repo(repo);
}

// Asks for a single run (per_page 1), filtered by the current git branch when there is one.
// Without a branch there is no filter, and the fallback below is skipped.
Result<std::string> latest_run(const Context& ctx, const Client& client, const Repo& repo) {
  auto branch = git::current_branch();
  auto request = list_runs(client, repo).query_u64("per_page", 1);
  if (branch) request.query_str("branch", *branch);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  auto runs = json::items_of(std::move(answer), "workflow_runs");
  if (runs.empty() && branch) {
    // Nothing on this branch yet: the repository's latest run is the next best guess.
    SKIV_TRY_ASSIGN(answer, client.call(list_runs(client, repo).query_u64("per_page", 1)));
    runs = json::items_of(std::move(answer), "workflow_runs");
  }
  if (runs.empty()) return fail(repo.fmt() + " has no workflow runs.");
  const JsonValue& run = runs.front();
  // The announcement goes to stderr except when JSON output goes to something that is not a
  // terminal.
  if (!ctx.output.json_mode() || ctx.output.is_tty) {
    detail::notice(detail::for_stderr("Run " + std::string(output::get_str(run, "id")) + " (" +
                                      std::string(output::get_str(run, "name")) + " #" +
                                      json::compact(member(run, "number")) + " on " +
                                      short_ref(run) + ", " + state_of(run) + ")") +
                   "\n");
  }
  // An id-less run would make every later request name an empty path segment.
  const std::string* id = json::text_member(run, "id");
  if (id == nullptr || id->empty()) return fail("The latest run of " + repo.fmt() + " has no id.");
  return *id;
}

// Filters are added only for the options that were given. The service pages the list and the local
// cut below enforces --limit.
Status list(const Context& ctx, const Client& client, const Repo& repo,
            const cli::RunListArgs& args) {
  auto request = list_runs(client, repo);
  if (args.workflow) request.query_str("workflow", *args.workflow);
  if (args.branch) request.query_str("branch", *args.branch);
  if (args.event) request.query_str("event", *args.event);
  if (args.commit) request.query_str("head_sha", *args.commit);
  if (args.pr) request.query_u64("pull", *args.pr);
  // --limit is clamped to 1..100 for the request, and the resize below then applies the real
  // limit. With limit 0, one run is asked for and then dropped, which leads to the "No workflow
  // runs" notice. With limit 250, at most 100 runs are ever shown.
  request.query_u64("per_page", std::clamp<std::uint64_t>(args.limit, 1, 100));
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  auto runs = json::items_of(std::move(answer), "workflow_runs");
  if (runs.size() > args.limit) runs.resize(args.limit);

  const OutputSettings& out = ctx.output;
  // JSON mode prints before the emptiness check, so an empty list still prints as JSON rather than
  // as the notice.
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(runs)));
  if (runs.empty()) {
    detail::notice("No workflow runs in " + detail::for_stderr(repo.fmt()) + ".\n");
    return {};
  }
  // Pairs the raw text with its sanitised, dim-painted form for the ID and AGE cells.
  auto dim = [&](std::string text) {
    std::string shown = output::paint(out, "2", output::safe(out, text));
    return Cell::styled(std::move(text), std::move(shown));
  };
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : runs) {
    std::string state = state_of(item);
    std::string shown_state = output::paint_state(out, output::safe(out, state));
    std::string ref = short_ref(item);
    std::string shown_ref = output::paint(out, "36", output::safe(out, ref));
    // Seven cells, in the order of the header passed to print_table.
    rows.push_back({Cell::styled(std::move(state), std::move(shown_state)),
                    Cell::make(output::get_str(item, "title")),
                    Cell::from_string(std::string(output::get_str(item, "name")) + " #" +
                                      json::compact(member(item, "number"))),
                    Cell::styled(std::move(ref), std::move(shown_ref)),
                    Cell::make(output::get_str(item, "event")),
                    dim(std::string(output::get_str(item, "id"))),
                    dim(output::relative_age(output::get_str(item, "created_at")))});
  }
  return output::print_table(out, {"STATE", "TITLE", "WORKFLOW", "BRANCH", "EVENT", "ID", "AGE"},
                             rows);
}

// The run object of `id`, as view, watch and logs show it.
Result<JsonValue> fetch_merged(const Client& client, const Repo& repo, const std::string& id) {
  SKIV_TRY_ASSIGN(auto answer, get_run(client, repo, id));
  // The url is built from the requested id, not from anything in the answer.
  return merge_run(answer, run_url(client.host().site, repo, id));
}

Status view(const Context& ctx, const Client& client, const Repo& repo,
            const cli::RunViewArgs& args) {
  SKIV_TRY_ASSIGN(auto id, resolve_run(ctx, client, repo, args.run));
  // --web opens the page right after resolution, without fetching the run.
  if (args.web) return browse::open_or_print_url(ctx, run_url(client.host().site, repo, id));
  SKIV_TRY_ASSIGN(auto run, fetch_merged(client, repo, id));
  if (ctx.output.json_mode()) {
    SKIV_TRY(output::print_json(ctx.output, run));
  } else {
    SKIV_TRY(print_run(ctx.output, run, args.job));
    if (args.log || args.log_failed) {
      SKIV_TRY(output::write_stdout("\n"));
      // 60 is the tail length, which applies only to --log-failed; --log prints every selected
      // job's whole log.
      SKIV_TRY(logs(ctx, client, repo, run, args.job, args.log_failed, 60));
    }
  }
  // Checked after printing in either mode, so the output is shown and only the exit status reports
  // the failure.
  if (args.exit_status && is_failed(run)) {
    return std::unexpected(Error::quiet_error(ErrorKind::Failed));
  }
  return {};
}

Status run_logs(const Context& ctx, const Client& client, const Repo& repo,
                const cli::RunLogsArgs& args) {
  SKIV_TRY_ASSIGN(auto id, resolve_run(ctx, client, repo, args.run));
  // The merged run is needed because logs reads the run's "jobs" array to pick jobs.
  SKIV_TRY_ASSIGN(auto run, fetch_merged(client, repo, id));
  return logs(ctx, client, repo, run, args.job, args.failed, args.tail);
}

Status rerun(const Context& ctx, const Client& client, const Repo& repo,
             const cli::RunRerunArgs& args) {
  std::optional<Request> request;
  std::string subject;
  if (args.job) {
    // A job is named by its own id: no run needs resolving.
    request = Request::make(client, "rerun_job").repo(repo).path_param_str("job", *args.job);
    subject = "job " + *args.job;
  } else {
    SKIV_TRY_ASSIGN(auto id, resolve_run(ctx, client, repo, args.run));
    // --failed picks rerun_failed_jobs and words the subject to match. Otherwise the whole run is
    // rerun.
    const char* operation = args.failed ? "rerun_failed_jobs" : "rerun_workflow_run";
    request = Request::make(client, operation).repo(repo).path_param_str("id", id);
    subject = args.failed ? "the failed jobs of " + id : id;
  }
  // --debug applies to whichever request was built.
  if (args.debug) request->field_bool("debug", true);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(*request)));
  // The attempt is the answer's JSON text, which writes a C1 control as it is (print_done
  // shows it).
  std::string message =
      "Rerunning " + subject + " (attempt " + json::compact(member(answer, "attempt")) + ")";
  // The page is built from the answer's "id". For a job rerun this is the only run id available,
  // since none was resolved.
  return issue::print_done(ctx, answer, message,
                           run_url(client.host().site, repo, output::get_str(answer, "id")));
}

Status cancel(const Context& ctx, const Client& client, const Repo& repo,
              const cli::RunSelect& args) {
  SKIV_TRY_ASSIGN(auto id, resolve_run(ctx, client, repo, args.run));
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "cancel_workflow_run")
                                               .repo(repo)
                                               .path_param_str("id", id)));
  // Unlike rerun, the page uses the resolved id.
  return issue::print_done(ctx, answer, "Cancelling " + id, run_url(client.host().site, repo, id));
}

}  // namespace

// The Sleep handed to watch outside tests.
void real_sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

// For example, status "in_progress" gives "in_progress", and "completed" with conclusion "failure"
// gives "failure". "completed" without a conclusion gives "completed", no status with conclusion
// "success" gives "success", and neither gives "".
std::string state_of(const JsonValue& item) {
  const std::string* status = json::text_member(item, "status");
  const std::string* conclusion = json::text_member(item, "conclusion");
  if (status != nullptr && *status != "completed") return *status;
  if (conclusion != nullptr) return *conclusion;
  return status != nullptr ? *status : std::string();
}

std::string state_mark(const OutputSettings& settings, std::string_view state) {
  // Any state outside the pass, fail and skip buckets, including the empty one, gets the yellow
  // "*".
  std::string_view bucket = pr::check_bucket(state);
  if (bucket == "pass") return output::paint(settings, "32", "✓");
  if (bucket == "fail") return output::paint(settings, "31", "X");
  if (bucket == "skip") return output::paint(settings, "2", "-");
  return output::paint(settings, "33", "*");
}

// Reads only "status" and "conclusion", so it serves runs, jobs and steps alike.
bool is_failed(const JsonValue& item) { return pr::check_bucket(state_of(item)) == "fail"; }

std::string short_ref(const JsonValue& item) {
  std::string ref(output::get_str(item, "ref"));
  // Branch prefixes go first, then tag prefixes. "refs/heads/refs/tags/v1" becomes "v1", but
  // "refs/tags/refs/heads/x" keeps "refs/heads/x".
  remove_prefixes(ref, "refs/heads/");
  remove_prefixes(ref, "refs/tags/");
  return ref;
}

// Whole-text comparison, so "build" does not match "build-linux". The first of the three fields
// that matches is enough.
bool job_matches(const JsonValue& job, std::string_view text) {
  for (std::string_view field : {"id", "key", "name"}) {
    const std::string* value = json::text_member(job, field);
    if (value != nullptr && textutil::equals_ascii_nocase(*value, text)) {
      return true;
    }
  }
  return false;
}

bool job_selected(const JobSelection& selection, const JsonValue& job) {
  // Both filters must hold. With neither set, every job is selected.
  if (selection.job && !job_matches(job, *selection.job)) return false;
  return !selection.failed || is_failed(job);
}

std::optional<JsonValue> next_selected_job(std::span<const JsonValue>& rest,
                                           const JobSelection& selection) {
  while (!rest.empty()) {
    const JsonValue& job = rest.front();
    // `rest` moves past every job examined, including the one returned, so repeated calls walk the
    // list once.
    rest = rest.subspan(1);
    if (job_selected(selection, job)) return job;
  }
  return std::nullopt;
}

std::string run_url(std::string_view site, const Repo& repo, std::string_view id) {
  return browse::run_url(site, repo, id);
}

Result<JsonValue> get_run(const Client& client, const Repo& repo, std::string_view id) {
  return client.call(
      Request::make(client, "get_workflow_run").repo(repo).path_param_str("id", id));
}

// For example, {"run":{...},"jobs":[...]} gives the inner run with those jobs, empty notes and
// attempts, and the url. A run that is not an object comes back unchanged, without a url. Any
// "url" the run had is overwritten.
JsonValue merge_run(const JsonValue& answer, std::string_view url) {
  const JsonValue* inner = json::member(answer, "run");
  JsonValue run = inner ? *inner : answer;
  if (!run.is_object()) return run;
  for (const char* key : {"jobs", "notes", "attempts"}) {
    const JsonValue* found = json::member(answer, key);
    run[key] = found ? *found : JsonValue::array();
  }
  run["url"] = std::string(url);
  return run;
}

Result<RunRef> parse_run_ref(std::string_view text) {
  // For ".../runs/run_abc/?tab=logs", trimming gives ".../runs/run_abc/?tab=logs". The path before
  // the query is ".../runs/run_abc", so seg is "run_abc".
  const std::string_view t = trim_trailing_slashes(textutil::trim(text));
  std::string_view seg = t;
  if (auto slash = t.rfind('/'); slash != std::string_view::npos) {
    // A pasted address: its query or fragment ("/runs/ID/?tab=logs", "#step-3") is no part
    // of the run.
    std::string_view path = trim_trailing_slashes(before_query(t));
    seg = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  }
  // The path case already dropped its query, so this cut serves slash-free texts such as
  // "run_abc?tab=logs", whose head is "run_abc".
  std::string_view head = before_query(seg);
  if (head.starts_with("run_")) return RunRef(std::string(head));
  std::string_view number = seg;
  while (number.starts_with('#')) number.remove_prefix(1);
  if (auto value = textutil::read_u64(before_query(number))) return RunRef(*value);
  // Quotes the trimmed text, not the raw argument.
  return usage("`" + std::string(t) + "` is not a run: give its id (run_…) or number.");
}

// A run_ id comes back without any request. A number costs one request for the latest 100 runs.
Result<std::string> resolve_run(const Context& ctx, const Client& client, const Repo& repo,
                                const std::optional<std::string>& run) {
  if (!run) return latest_run(ctx, client, repo);
  SKIV_TRY_ASSIGN(auto ref, parse_run_ref(*run));
  if (auto* id = std::get_if<std::string>(&ref)) return std::move(*id);
  const std::uint64_t number = std::get<std::uint64_t>(ref);
  SKIV_TRY_ASSIGN(auto answer, client.call(list_runs(client, repo).query_u64("per_page", 100)));
  for (const auto& item : json::items_of(std::move(answer), "workflow_runs")) {
    if (json::as_u64(member(item, "number")) != number) continue;
    const std::string* id = json::text_member(item, "id");
    // A match without an id ends the search, and no later run is checked, so this reports the same
    // failure as no match.
    if (id == nullptr || id->empty()) break;
    return *id;
  }
  return fail("No run #" + std::to_string(number) + " among " + repo.fmt() + "'s latest 100.");
}

Status run(const Context& ctx, cli::RunCommand command) {
  // The repository and client are resolved before any RUN argument is parsed, so even a malformed
  // RUN first needs a resolvable repository.
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  const Repo& repo = found.repo;
  const Client& client = found.client;
  return std::visit(
      Overloaded{
          [&](cli::Sub<"list", cli::RunListArgs>& c) { return list(ctx, client, repo, c.args); },
          [&](cli::Sub<"view", cli::RunViewArgs>& c) { return view(ctx, client, repo, c.args); },
          [&](cli::Sub<"watch", cli::RunWatchArgs>& c) -> Status {
            // Watch gets a resolved id and the real sleep. Tests call watch directly with their
            // own.
            SKIV_TRY_ASSIGN(auto id, resolve_run(ctx, client, repo, c.args.run));
            return watch(ctx, client, repo, id, c.args.interval, real_sleep);
          },
          [&](cli::Sub<"logs", cli::RunLogsArgs>& c) {
            return run_logs(ctx, client, repo, c.args);
          },
          [&](cli::Sub<"rerun", cli::RunRerunArgs>& c) {
            return rerun(ctx, client, repo, c.args);
          },
          [&](cli::Sub<"cancel", cli::RunSelect>& c) { return cancel(ctx, client, repo, c.args); },
      },
      command);
}

}  // namespace skiv::commands::run

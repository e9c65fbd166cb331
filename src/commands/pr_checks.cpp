// `pr checks`: the checks of a pull request's head commit, once or watched until they finish.
#include <chrono>
#include <map>
#include <thread>

#include "commands/check_bucket.hpp"
#include "commands/pr.hpp"
#include "commands/pr_internal.hpp"

namespace skiv::commands::pr {

namespace {

using std::chrono::seconds;

// How long a watch waits for the first checks to show up before saying there are none.
constexpr seconds kFirstChecksWait{120};

// A clone of the member, or JSON null when the key is absent, so every record field is present.
JsonValue copy_of(const JsonValue& value, std::string_view key) {
  return json::cloned_or_null(json::member(value, key)).value_or(nullptr);
}

// Same pattern as in the checkout code: a missing or non-array member is read as the static empty
// array.
const JsonValue& array_member(const JsonValue& value, std::string_view key) {
  static const JsonValue kEmpty = JsonValue::array();
  const JsonValue* found = json::member(value, key);
  return found != nullptr && found->is_array() ? *found : kEmpty;
}

// The name gets the workflow's name in front when there is one, e.g. workflow "CI" and run "test"
// give "CI / test". A completed run's state is its conclusion (e.g. "success"), any other run's
// state is its status (e.g. "in_progress"). The address prefers `html_url`, then `details_url`,
// else null.
JsonValue run_record(const JsonValue& run) {
  std::string name(output::get_str(run, "name"));
  if (const JsonValue* workflow = json::member(run, "workflow")) {
    if (const std::string* workflow_name = json::text_member(*workflow, "name")) {
      name = *workflow_name + " / " + name;
    }
  }
  std::string state(output::get_str(run, "status") == "completed"
                        ? output::get_str(run, "conclusion")
                        : output::get_str(run, "status"));
  JsonValue url = nullptr;
  if (const std::string* html = json::text_member(run, "html_url")) {
    url = *html;
  } else if (const std::string* details = json::text_member(run, "details_url")) {
    url = *details;
  }
  JsonValue record = JsonValue::object();
  record["name"] = std::move(name);
  // The bucket is computed before `state` is moved into the record; swapping these two lines would
  // hand check_bucket an emptied string.
  record["bucket"] = check_bucket(state);
  record["state"] = std::move(state);
  record["started_at"] = copy_of(run, "started_at");
  record["completed_at"] = copy_of(run, "completed_at");
  record["id"] = copy_of(run, "id");
  record["url"] = std::move(url);
  record["kind"] = "check_run";
  return record;
}

// A status has no start time, so `started_at` is null and its `updated_at` stands as the finish.
// Only status records carry a `description`.
JsonValue status_record(const JsonValue& status) {
  std::string state(output::get_str(status, "state"));
  JsonValue record = JsonValue::object();
  record["name"] = copy_of(status, "context");
  record["bucket"] = check_bucket(state);
  record["state"] = std::move(state);
  record["started_at"] = nullptr;
  record["completed_at"] = copy_of(status, "updated_at");
  record["url"] = copy_of(status, "target_url");
  record["kind"] = "status";
  record["description"] = copy_of(status, "description");
  return record;
}

// One watch: what it was asked, what it has shown, and where it writes.
struct Watch {
  // The members are references: a Watch must not outlive the target, arguments and clock it was
  // made with, as in checks(), where all three outlive the call.
  const Target& t;
  const cli::PrChecksArgs& args;
  const Waiting& waiting;
  // Set by run() from the given or current pull request; 0 until then.
  std::uint64_t number = 0;
  std::map<std::string, std::string> shown;  // name → the state last printed as a line

  const OutputSettings& out() const { return t.ctx.output; }

  // While watching, a reader that went away ends the watch as a failure: nobody learns the
  // outcome, and a script must not take the silence for passing checks.
  Status write(std::string_view text) const {
    // Any other write error, and success, are returned as they are.
    auto written = output::write_stdout(text);
    if (!written && output::is_reader_gone(written.error())) {
      return std::unexpected(Error::quiet_error(ErrorKind::Failed));
    }
    return written;
  }

  Status table(std::span<const JsonValue> records) const {
    auto printed = print_checks_table(out(), records);
    if (!printed && output::is_reader_gone(printed.error())) {
      return std::unexpected(Error::quiet_error(ErrorKind::Failed));
    }
    return printed;
  }

  // Prints only checks whose state differs from the one last printed under their name, or that are
  // new. Lines are name, state and address, tab-separated. E.g. a first look prints every check;
  // the next prints just "build\tsuccess\t…" when only build changed. Nothing is written when
  // nothing changed. Checks sharing a name share one entry.
  Status state_changes(std::span<const JsonValue> records) {
    std::string lines;
    for (const auto& record : records) {
      std::string name(output::get_str(record, "name"));
      std::string state(output::get_str(record, "state"));
      auto found = shown.find(name);
      if (found != shown.end() && found->second == state) continue;
      lines += output::safe(out(), name) + "\t" + output::safe(out(), state) + "\t" +
               output::safe(out(), output::get_str(record, "url")) + "\n";
      shown[name] = state;
    }
    return lines.empty() ? Status{} : write(lines);
  }

  std::string summary_line(std::span<const JsonValue> records) const {
    return checks_summary(records) + "\n";
  }

  // Between looks JSON mode writes nothing (only the final answer), a pipe gets only changed
  // states, and a terminal gets the screen cleared and redrawn with header, table and summary.
  // `substr(0, 7)` gives the whole head when it is shorter.
  Status look_output(std::span<const JsonValue> records, std::string_view head) {
    if (out().json_mode()) return {};
    if (!out().is_tty) return state_changes(records);
    std::string short_head(head.substr(0, 7));
    SKIV_TRY(write("\x1b[2J\x1b[H" +
                   output::paint(out(), "1", "Checks for #" + std::to_string(number)) + " " +
                   output::paint(out(), "2", "at " + output::safe(out(), short_head)) + "\n"));
    SKIV_TRY(table(records));
    return write("\n" + summary_line(records));
  }

  // The order matters. JSON mode prints all records as one array, even none. No records gives a
  // notice. A watch into a pipe prints the last changes and the summary to stderr. A watch on a
  // terminal redraws once more. A single look prints the table, and the summary goes to stdout
  // only on a terminal.
  Status final_output(std::span<const JsonValue> records, std::string_view head) {
    if (out().json_mode()) {
      return output::print_json(out(),
                                JsonValue(std::vector<JsonValue>(records.begin(), records.end())));
    }
    if (records.empty()) {
      notice("No checks reported for #" + std::to_string(number) + " at " +
             for_stderr(head.substr(0, 7)) + ".\n");
      return {};
    }
    if (args.watch && !out().is_tty) {
      SKIV_TRY(state_changes(records));
      notice(summary_line(records));
      return {};
    }
    if (args.watch) {
      SKIV_TRY(write("\x1b[2J\x1b[H"));
      SKIV_TRY(table(records));
      return write("\n" + summary_line(records));
    }
    SKIV_TRY(table(records));
    if (out().is_tty) return write("\n" + summary_line(records));
    notice(summary_line(records));
    return {};
  }

  // Each pass fetches the pull request again, so a push during a watch moves it to the new head. A
  // pull request with no head commit ends a single look with success; a watch sleeps and asks
  // again.
  Status run() {
    SKIV_TRY_ASSIGN(number, t.choose(args.number));
    const auto start = waiting.now();
    const seconds interval(args.interval);
    while (true) {
      SKIV_TRY_ASSIGN(auto answer, get_pull_request(t.client, t.repo, number));
      const JsonValue pull = pull_of(answer);
      const std::string* head = json::text_member(pull, "head_commit");
      if (head == nullptr) {
        if (!args.watch) {
          notice("#" + std::to_string(number) + " has no commits yet.\n");
          return {};
        }
        waiting.sleep(interval);
        continue;
      }
      auto at_head = [&](std::string_view operation) {
        return Request::make(t.client, operation).repo(t.repo).path_param_str("ref", *head);
      };
      SKIV_TRY_ASSIGN(auto runs, t.client.call(at_head("list_check_runs_for_ref")));
      SKIV_TRY_ASSIGN(auto statuses, t.client.call(at_head("get_combined_status")));
      auto records = check_records(runs, statuses);
      const std::size_t failing = count_bucket(records, "fail");
      const std::size_t pending = count_bucket(records, "pending");

      // E.g. a watch with 2 pending and 1 failing goes on, unless --fail-fast, which stops at the
      // first failure.
      bool go_on = args.watch && pending != 0 && !(args.fail_fast && failing != 0);
      // Within the first 120 seconds a watch keeps waiting when no checks have shown up yet, even
      // though nothing is pending.
      if (args.watch && records.empty() && waiting.now() - start < kFirstChecksWait) go_on = true;
      if (go_on) {
        SKIV_TRY(look_output(records, *head));
        waiting.sleep(interval);
        continue;
      }
      SKIV_TRY(final_output(records, *head));
      // Failing is tested before pending: with both, the outcome is Failed.
      if (failing != 0) return std::unexpected(Error::quiet_error(ErrorKind::Failed));
      if (pending != 0) return std::unexpected(Error::quiet_error(ErrorKind::Pending));
      return {};
    }
  }
};

}  // namespace

// The steady clock keeps changes to the wall clock from lengthening or cutting the first-checks
// wait.
Waiting Waiting::real() {
  return {.now = [] { return std::chrono::steady_clock::now(); },
          .sleep = [](seconds span) { std::this_thread::sleep_for(span); }};
}

// All check runs come first, then all statuses; a missing or non-array list adds none.
std::vector<JsonValue> check_records(const JsonValue& check_runs, const JsonValue& statuses) {
  std::vector<JsonValue> records;
  for (const auto& run : array_member(check_runs, "check_runs")) records.push_back(run_record(run));
  for (const auto& status : array_member(statuses, "statuses")) {
    records.push_back(status_record(status));
  }
  return records;
}

// The mark is green for pass, red for fail, dim for skip and yellow for anything else, pending
// included. Each styled cell gets the plain text and the painted one. The running time comes from
// output::elapsed with the record's start, finish and `now`.
std::vector<Cell> check_row(const OutputSettings& settings, const JsonValue& record,
                            std::int64_t now) {
  auto field = [&](std::string_view key) -> const JsonValue& {
    return json::member_or_null(record, key);
  };
  std::string_view bucket = output::get_str(record, "bucket");
  const char* colour = bucket == "pass"   ? "32"
                       : bucket == "fail" ? "31"
                       : bucket == "skip" ? "2"
                                          : "33";
  std::string mark(bucket_mark(bucket));
  std::string name = output::safe(settings, output::get_str(record, "name"));
  std::string state = output::safe(settings, output::get_str(record, "state"));
  std::string url = output::safe(settings, output::get_str(record, "url"));
  return {Cell::styled(mark + " " + name, output::paint(settings, colour, mark) + " " + name),
          Cell::styled(state, output::paint_state(settings, state)),
          Cell::from_string(output::elapsed(field("started_at"), field("completed_at"), now)),
          Cell::styled(url, output::paint(settings, "2", url))};
}

Status print_checks_table(const OutputSettings& settings, std::span<const JsonValue> records) {
  // `now` is taken once, so every unfinished check is timed against the same moment.
  const std::int64_t now = output::now_secs();
  std::vector<std::vector<Cell>> rows;
  for (const auto& record : records) rows.push_back(check_row(settings, record, now));
  return output::print_table(settings, {"CHECK", "STATE", "TOOK", "URL"}, rows);
}

Status checks(const Context& ctx, const cli::PrChecksArgs& args, const Waiting& waiting) {
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  // `t` and `watch` live on this frame, which outlasts the whole watch.
  const Target t{ctx, found.repo, found.client};
  Watch watch{t, args, waiting};
  return watch.run();
}

Status checks(const Context& ctx, const cli::PrChecksArgs& args) {
  return checks(ctx, args, Waiting::real());
}

}  // namespace skiv::commands::pr

// `run logs` and the log part of `run view --log` / `--log-failed`: the chunks of each job's
// log fetched page by page, then printed whole under step headers or as failing steps' tails.
#include <map>
#include <utility>

#include "commands/check_bucket.hpp"
#include "commands/run.hpp"
#include "commands/run_internal.hpp"
#include "context.hpp"
#include "request.hpp"

namespace skiv::commands::run {

using detail::member;

namespace {

// `job` points into the run's "jobs" array, so that run must outlive the list. `chunks` holds that
// job's log chunks in fetch order.
struct FetchedJob {
  const JsonValue* job;
  std::vector<JsonValue> chunks;
};

// A copy of the member, or a default JsonValue when the member is absent.
JsonValue copy_of(const JsonValue& value, std::string_view key) {
  return json::cloned_or_null(json::member(value, key)).value_or(JsonValue());
}

// Empty when a chunk has no unsigned "step". append_job_log treats such chunks as outside any
// step, and job_log_lines drops them whenever a step is asked for.
std::optional<std::uint64_t> step_of(const JsonValue& chunk) {
  return json::as_u64(member(chunk, "step"));
}

JsonValue lines_array(std::vector<std::string> lines) {
  JsonValue array = JsonValue::array();
  for (auto& line : lines) array.push_back(std::move(line));
  return array;
}

// The records of `--failed`: one per failing step of each failing job, or one for a failing
// job none of whose steps failed.
JsonValue failing_records(const std::vector<FetchedJob>& fetched, std::uint64_t tail) {
  // Only jobs whose state falls in the fail bucket give records, so passing jobs selected by --job
  // alone add nothing.
  JsonValue records = JsonValue::array();
  for (const auto& [job, chunks] : fetched) {
    std::string job_state = state_of(*job);
    if (pr::check_bucket(job_state) != "fail") continue;
    // Every record carries the tail of its lines, limited to `tail` lines, and repeats the job's
    // annotations. `number` picks the step's chunks, and an empty `number` takes the whole job's
    // log.
    auto record = [&](JsonValue step, JsonValue name, std::string state,
                      std::optional<std::uint64_t> number) {
      return JsonValue{{"job", copy_of(*job, "name")},
                       {"job_id", copy_of(*job, "id")},
                       {"step", std::move(step)},
                       {"name", std::move(name)},
                       {"state", std::move(state)},
                       {"lines", lines_array(log_tail(job_log_lines(chunks, number), tail))},
                       {"annotations", copy_of(*job, "annotations")}};
    };
    // When a failing job has no "steps" array or no failing step, it still gets one record for the
    // whole job, with a null step and name plus the job's "reason".
    bool any = false;
    const JsonValue& steps = member(*job, "steps");
    if (steps.is_array()) {
      for (const auto& step : steps) {
        std::string word = state_of(step);
        if (pr::check_bucket(word) != "fail") continue;
        any = true;
        // The number is copied as JSON for the record and read as an unsigned value to filter
        // chunks. A step with a number that is not unsigned gets the whole job's lines.
        records.push_back(record(copy_of(step, "number"), copy_of(step, "name"), std::move(word),
                                 json::as_u64(member(step, "number"))));
      }
    }
    if (!any) {
      JsonValue whole = record(nullptr, nullptr, job_state, std::nullopt);
      whole["reason"] = copy_of(*job, "reason");
      records.push_back(std::move(whole));
    }
  }
  return records;
}

std::string failing_text(const OutputSettings& s, const JsonValue& records) {
  std::string out;
  for (const auto& record : records) {
    std::string label;
    std::string job(output::get_str(record, "job"));
    // Step records have a text name. Whole-job records have a null name and fall to the reason, or
    // to "failed". An example label is "build › 3 Run tests".
    if (const std::string* name = json::text_member(record, "name")) {
      label = job + " › " + json::compact(member(record, "step")) + " " + *name;
    } else {
      const std::string* reason = json::text_member(record, "reason");
      label = job + " (" + (reason ? *reason : std::string("failed")) + ")";
    }
    out += output::paint(s, "31", "X") + " " + output::paint(s, "1", output::safe(s, label)) + "\n";
    // Each line is sanitised on its own. A line that is not a string still leaves a blank line,
    // and a blank line ends each record.
    for (const auto& line : member(record, "lines")) {
      if (line.is_string()) out += output::safe_log(s, line.get_ref<const std::string&>());
      out += "\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace

Result<std::vector<JsonValue>> fetch_job_log(const Client& client, const Repo& repo,
                                             const JsonValue& job, std::uint64_t max_pages) {
  std::vector<JsonValue> chunks;
  const JsonValue& started = member(job, "started_at");
  // A missing "started_at" reads as null too, so such a job also costs no request.
  if (started.is_null()) return chunks;
  const std::string job_id(output::get_str(job, "id"));
  std::uint64_t after = 0;
  // The cursor `after` starts at 0 and then takes the last chunk's "seq". For example, a first
  // page with seqs 1–50 sets it to 50, and a next page ending at seq 50 stops the loop.
  for (std::uint64_t page = 0; page < max_pages; ++page) {
    SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "get_job_logs")
                                                 .repo(repo)
                                                 .path_param_str("job", job_id)
                                                 .query_u64("after", after)));
    // An answer that is not an object, or whose chunks are absent, not an array or empty, ends
    // fetching with what was gathered, not with an error.
    JsonValue* got = answer.is_object() ? &answer["chunks"] : nullptr;
    if (got == nullptr || !got->is_array() || got->empty()) return chunks;
    auto& items = got->get_ref<JsonValue::array_t&>();
    // Read before the chunks are moved out, since items.back() is moved from afterwards.
    std::optional<std::uint64_t> last = json::as_u64(member(items.back(), "seq"));
    chunks.insert(chunks.end(), std::make_move_iterator(items.begin()),
                  std::make_move_iterator(items.end()));
    const JsonValue* done = json::member(answer, "done");
    if (done != nullptr && done->is_boolean() && done->get<bool>()) return chunks;
    // Asking again from the same place would bring the same chunks back (or loop for ever):
    // the log ends here.
    if (!last || *last <= after) return chunks;
    after = *last;
  }
  // Reached only when every one of the `max_pages` pages moved the cursor on. The chunks gathered
  // so far are still returned.
  detail::notice(detail::for_stderr("The log of job " + std::string(output::get_str(job, "name")) +
                                    " stops after " + std::to_string(max_pages) +
                                    " pages; the rest was not fetched.") +
                 "\n");
  return chunks;
}

void append_job_log(const OutputSettings& s, const JsonValue& job,
                    const std::vector<JsonValue>& chunks, std::string& out) {
  out += output::paint(s, "1",
                       output::safe(s, "== " + std::string(output::get_str(job, "name")) + " (" +
                                           state_of(job) + ") ==")) +
         "\n";
  // Step number to name. When two steps share a number, the later name wins.
  std::map<std::uint64_t, std::string> names;
  const JsonValue& steps = member(job, "steps");
  if (steps.is_array()) {
    for (const auto& step : steps) {
      if (auto number = json::as_u64(member(step, "number"))) {
        names[*number] = std::string(output::get_str(step, "name"));
      }
    }
  }
  // The start counts as outside any step, so a log that opens outside one has no header.
  std::optional<std::uint64_t> previous;
  for (const auto& chunk : chunks) {
    auto step = step_of(chunk);
    // A header appears whenever the step changes, so interleaved chunks of steps 1, 1, 2, 1 print
    // headers for 1, 2 and then 1 again.
    if (step != previous) {
      // A chunk without a step shows as "-- 0 Set up", unless some step numbered 0 has a name.
      std::uint64_t number = step.value_or(0);
      auto named = names.find(number);
      std::string name = named != names.end() ? named->second
                         : number != 0        ? "Step " + std::to_string(number)
                                              : "Set up";
      out += output::paint(s, "36", output::safe(s, "-- " + std::to_string(number) + " " + name)) +
             "\n";
    }
    previous = step;
    // The line end a chunk lacks is added before the log is sanitised, so that a carriage
    // return ending the chunk reads as the CRLF line end it then is.
    std::string text(output::get_str(chunk, "text"));
    if (!text.ends_with('\n')) text += '\n';
    out += output::safe_log(s, text);
  }
  out += "\n";
}

std::vector<std::string> job_log_lines(std::span<const JsonValue> chunks,
                                       std::optional<std::uint64_t> step) {
  // The texts are joined before splitting, so a line broken across two chunks comes out whole.
  std::string text;
  for (const auto& chunk : chunks) {
    if (step && step_of(chunk) != step) continue;
    text += output::get_str(chunk, "text");
  }
  std::vector<std::string> lines;
  std::string_view rest = text;
  // "a\nb\n" gives "a" and "b" with no empty last line. A final line without "\n" keeps any
  // trailing "\r".
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string> log_tail(std::vector<std::string> lines, std::uint64_t count) {
  // Group markers are removed before counting, so they take no tail slots.
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("##[group]") || line.starts_with("##[endgroup]");
  });
  // Five lines with count 3 keep the last three. Count 0 empties the list.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
  return lines;
}

Status logs(const Context& ctx, const Client& client, const Repo& repo, const JsonValue& run,
            const std::optional<std::string>& job, bool failed_only, std::uint64_t tail) {
  // The same selection drives --failed, so only failing jobs, further narrowed by --job, get their
  // logs fetched.
  const JobSelection selection{.job = job, .failed = failed_only};
  std::vector<const JsonValue*> selected;
  const JsonValue& jobs = member(run, "jobs");
  if (jobs.is_array()) {
    for (const auto& item : jobs) {
      if (job_selected(selection, item)) selected.push_back(&item);
    }
  }
  // Only an unmatched --job is an error. With --failed and no failing job, this passes and leads
  // to the "No failing steps" notice below.
  if (job && selected.empty()) return usage("No job " + *job + " in this run.");

  // Every log is fetched before anything prints, so one failed fetch ends the command with no log
  // output.
  std::vector<FetchedJob> fetched;
  for (const JsonValue* item : selected) {
    SKIV_TRY_ASSIGN(auto chunks, fetch_job_log(client, repo, *item));
    fetched.push_back({item, std::move(chunks)});
  }

  const OutputSettings& out = ctx.output;
  if (failed_only) {
    JsonValue records = failing_records(fetched, tail);
    if (out.json_mode()) return output::print_json(out, records);
    if (records.empty()) {
      detail::notice("No failing steps in this run (" + detail::for_stderr(state_of(run)) + ").\n");
      return {};
    }
    return output::write_stdout(failing_text(out, records));
  }
  if (out.json_mode()) {
    JsonValue records = JsonValue::array();
    // The chunks are moved into the records, since `fetched` is not used after this.
    for (auto& [item, chunks] : fetched) {
      records.push_back({{"job", copy_of(*item, "name")},
                         {"job_id", copy_of(*item, "id")},
                         {"state", state_of(*item)},
                         {"chunks", JsonValue(std::move(chunks))}});
    }
    return output::print_json(out, records);
  }
  // One write per job, so earlier jobs are already out when a later write fails.
  for (const auto& [item, chunks] : fetched) {
    std::string text;
    append_job_log(out, *item, chunks, text);
    SKIV_TRY(output::write_stdout(text));
  }
  return {};
}

}  // namespace skiv::commands::run

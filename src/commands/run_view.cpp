// How one run is shown (`run view`), and `run watch`, which shows it until it finishes.
#include <cstdio>
#include <map>

#include "commands/run.hpp"
#include "commands/run_internal.hpp"
#include "context.hpp"

namespace skiv::commands::run {

using detail::member;

namespace {

// "{file}:{line}: ", "{file}: " or nothing.
std::string location_of(const JsonValue& annotation) {
  const std::string* file = json::text_member(annotation, "file");
  if (file == nullptr) return "";
  // A line number is used only when json::as_u64 yields one, giving "a.c:12: "; otherwise the file
  // stands alone as "a.c: ". With no text "file", even a present line number gives "".
  if (auto line = json::as_u64(member(annotation, "line"))) {
    return *file + ":" + std::to_string(*line) + ": ";
  }
  return *file + ": ";
}

// Appends one job block to out: a heading with mark, bold name, and dim state plus elapsed time;
// then an optional reason, one line per step and one per annotation, each indented two spaces.
// Every piece of service text passes through output::safe before it is painted.
void append_job(const OutputSettings& s, const JsonValue& job, std::string& out) {
  auto safe = [&](std::string_view text) { return output::safe(s, text); };
  // The state is computed once so that the mark and the dim state text always agree.
  std::string state = state_of(job);
  out += "\n" + state_mark(s, state) + " " +
         output::paint(s, "1", safe(output::get_str(job, "name"))) + " " +
         output::paint(s, "2",
                       safe(state + " " + output::elapsed(member(job, "started_at"),
                                                          member(job, "finished_at")))) +
         "\n";
  if (const std::string* reason = json::text_member(job, "reason")) {
    out += "  " + output::paint(s, "2", safe(*reason)) + "\n";
  }
  const JsonValue& steps = member(job, "steps");
  // A job whose "steps" or "annotations" is missing or not an array simply shows none.
  if (steps.is_array()) {
    for (const auto& step : steps) {
      out += "  " + state_mark(s, state_of(step)) + " " + json::compact(member(step, "number")) +
             " " + safe(output::get_str(step, "name")) + "\n";
    }
  }
  const JsonValue& annotations = member(job, "annotations");
  if (annotations.is_array()) {
    for (const auto& annotation : annotations) {
      std::string_view level = output::get_str(annotation, "level");
      // Only the exact level "error" is painted 31; any other level, including an empty one, gets
      // 33.
      out += "  " + output::paint(s, level == "error" ? "31" : "33", safe(level)) + " " +
             safe(location_of(annotation)) + safe(output::get_str(annotation, "message")) + "\n";
    }
  }
}

// The quiet failure that ends `watch` and `view --exit-status` for a failed run.
Status exit_rule(const JsonValue& run) {
  // Success for every run that is_failed rejects, whether it succeeded, was cancelled or is
  // unfinished by that test.
  if (is_failed(run)) return std::unexpected(Error::quiet_error(ErrorKind::Failed));
  return {};
}

}  // namespace

// Builds the whole view: a heading line, an optional error, the jobs, the notes and finally the
// url after a blank line. With `job` set, only jobs for which job_matches holds are shown; with
// nullopt, every job is shown.
std::string run_text(const OutputSettings& s, const JsonValue& run,
                     const std::optional<std::string>& job) {
  auto safe = [&](std::string_view text) { return output::safe(s, text); };
  std::string out =
      state_mark(s, state_of(run)) + " " +
      output::paint(s, "1",
                    safe(std::string(output::get_str(run, "name")) + " #" +
                         json::compact(member(run, "number")))) +
      " " + safe(output::get_str(run, "title")) + " " +
      output::paint(
          s, "2",
          safe("· " + short_ref(run) + " · " + std::string(output::get_str(run, "event")) + " · " +
               output::elapsed(member(run, "started_at"), member(run, "finished_at")) + " · " +
               std::string(output::get_str(run, "actor")))) +
      "\n";
  if (const std::string* error = json::text_member(run, "error")) {
    out += output::paint(s, "31", "Error:") + " " + safe(*error) + "\n";
  }
  const JsonValue& jobs = member(run, "jobs");
  if (jobs.is_array()) {
    for (const auto& item : jobs) {
      if (!job || job_matches(item, *job)) append_job(s, item, out);
    }
  }
  const JsonValue& notes = member(run, "notes");
  if (notes.is_array()) {
    for (const auto& note : notes) {
      out += "\n" + output::paint(s, "33", "Note:") + " " +
             safe(output::get_str(note, "message")) + "\n";
    }
  }
  out += "\n" + output::paint(s, "2", safe(output::get_str(run, "url"))) + "\n";
  return out;
}

// Writes run_text unchanged, so the status is only that of the stdout write.
Status print_run(const OutputSettings& settings, const JsonValue& run,
                 const std::optional<std::string>& job) {
  return output::write_stdout(run_text(settings, run, job));
}

// Polls the run until its status is "completed", fetching it and merging it with the url on each
// turn. JSON mode prints once, at the end. A terminal gets the whole view redrawn on every poll.
// Any other output gets only the jobs whose state changed, as "name\tstate" lines, plus a summary
// on stderr at the end. The loop leaves only by returning: on completion, or on an error from
// get_run or a write.
Status watch(const Context& ctx, const Client& client, const Repo& repo, std::string_view id,
             std::uint64_t interval, const Sleep& sleep) {
  const OutputSettings& out = ctx.output;
  const std::string url = run_url(client.host().site, repo, id);
  std::map<std::string, std::string> shown;  // job name → the last state printed (pipe form)
  // A reader that went away must end the watch as a failure: nobody saw it finish.
  auto write = [](std::string_view text) -> Status {
    auto written = output::write_stdout(text);
    // Any other write failure is returned unchanged; only a reader that went away becomes the
    // quiet Failed error.
    if (!written && output::is_reader_gone(written.error())) {
      return std::unexpected(Error::quiet_error(ErrorKind::Failed));
    }
    return written;
  };
  while (true) {
    SKIV_TRY_ASSIGN(auto answer, get_run(client, repo, id));
    JsonValue run = merge_run(answer, url);
    const bool done = output::get_str(run, "status") == "completed";
    if (out.json_mode()) {
      if (done) {
        SKIV_TRY(output::print_json(out, run));
        return exit_rule(run);
      }
    } else if (out.is_tty) {
      // The ANSI sequence clears the screen and homes the cursor, so each poll repaints the view
      // from the top instead of scrolling.
      SKIV_TRY(write("\x1b[2J\x1b[H" + run_text(out, run, std::nullopt)));
      if (done) return exit_rule(run);
    } else {
      std::string lines;
      const JsonValue& jobs = member(run, "jobs");
      if (jobs.is_array()) {
        for (const auto& job : jobs) {
          std::string name(output::get_str(job, "name"));
          std::string state = state_of(job);
          // try_emplace inserts a new name with its state and reports added; an existing entry is
          // left as it was. Example: build "queued" prints on the first poll, is skipped while it
          // stays "queued", then prints again as "build\tin_progress".
          auto [entry, added] = shown.try_emplace(name, state);
          if (!added && entry->second == state) continue;
          entry->second = state;
          lines += output::safe(out, name + "\t" + state) + "\n";
        }
      }
      // A poll with no changed job writes nothing at all.
      if (!lines.empty()) SKIV_TRY(write(lines));
      if (done) {
        // The summary goes to stderr, so stdout holds only the tab-separated job lines.
        detail::notice(detail::for_stderr(std::string(output::get_str(run, "name")) + " #" +
                                          json::compact(member(run, "number")) + " " +
                                          state_of(run)) +
                       "\n");
        return exit_rule(run);
      }
    }
    // An interval of 0 is treated as 1 second, so the loop never polls without a pause.
    sleep(std::chrono::seconds(interval == 0 ? 1 : interval));
  }
}

}  // namespace skiv::commands::run

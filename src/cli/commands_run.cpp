// The command line of `run`. A RUN is text everywhere (an id or a number): the handler
// resolves it.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// None of these filters is required, and none is declared to conflict with another.
void RunListArgs::define(Def<RunListArgs>& d) {
  d.option(&RunListArgs::workflow, "workflow")
      .short_name('w')
      .value_name("WORKFLOW")
      .help("Only this workflow's: its file name or id");
  d.option(&RunListArgs::branch, "branch").short_name('b').value_name("BRANCH");
  d.option(&RunListArgs::event, "event")
      .short_name('e')
      .value_name("EVENT")
      .help("Only runs for this event: push, pull_request, schedule...");
  d.option(&RunListArgs::commit, "commit")
      .short_name('c')
      .value_name("COMMIT")
      .help("Only runs of this commit");
  // --pr has no short name, unlike the other filters of run list.
  d.option(&RunListArgs::pr, "pr").value_name("PR").help("Only runs for this pull request");
  // LIMIT is checked by parse_count and defaults to defaults::limit_20().
  d.option(&RunListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
}

// RUN is optional here, as it is in watch, logs and rerun.
void RunViewArgs::define(Def<RunViewArgs>& d) {
  d.positional(&RunViewArgs::run, "run").value_name("RUN");
  d.option(&RunViewArgs::job, "job")
      .short_name('j')
      .value_name("JOB")
      .help("Show this job's steps only");
  // --log and --log_failed are separate switches, neither declared to conflict with the other.
  d.option(&RunViewArgs::log, "log").help("Print the log too");
  d.option(&RunViewArgs::log_failed, "log_failed").help("Print the failing steps' logs too");
  d.option(&RunViewArgs::web, "web").short_name('w');
  // exit_status turns a failed run into exit code 1, per its help.
  d.option(&RunViewArgs::exit_status, "exit_status").help("Exit 1 when the run failed");
}

void RunWatchArgs::define(Def<RunWatchArgs>& d) {
  d.positional(&RunWatchArgs::run, "run").value_name("RUN");
  // The interval's default comes from defaults::run_watch_interval(), and its help reads it as
  // seconds; no parse check is attached, unlike --limit and --tail.
  d.option(&RunWatchArgs::interval, "interval")
      .short_name('i')
      .value_name("INTERVAL")
      .default_value(defaults::run_watch_interval())
      .help("Seconds between looks");
}

void RunLogsArgs::define(Def<RunLogsArgs>& d) {
  d.positional(&RunLogsArgs::run, "run").value_name("RUN");
  d.option(&RunLogsArgs::job, "job")
      .short_name('j')
      .value_name("JOB")
      .help("Only this job's (its id, key or name)");
  d.option(&RunLogsArgs::failed, "failed")
      .short_name('f')
      .help("Only the failing steps, and only their last lines");
  // --tail is checked by parse_count and defaults to defaults::tail_60(); its help ties it to
  // --failed, where it caps each failing step's lines.
  d.option(&RunLogsArgs::tail, "tail")
      .short_name('n')
      .value_name("TAIL")
      .check(parse_count)
      .default_value(defaults::tail_60())
      .help("How many lines of each failing step to print, with --failed");
}

void RunRerunArgs::define(Def<RunRerunArgs>& d) {
  d.positional(&RunRerunArgs::run, "run").value_name("RUN");
  d.option(&RunRerunArgs::failed, "failed").help("Only the jobs that failed");
  // --job conflicts with --failed, which leaves three shapes: the whole run, its failed jobs, or
  // one job, as the rerun about text says.
  d.option(&RunRerunArgs::job, "job")
      .short_name('j')
      .value_name("JOB")
      .conflicts_with("failed")
      .help("Only this job (its id)");
  d.option(&RunRerunArgs::debug, "debug").short_name('d').help("With debug logging");
}

// RunSelect carries only RUN, for the cancel command, which needs nothing else.
void RunSelect::define(Def<RunSelect>& d) {
  d.positional(&RunSelect::run, "run")
      .value_name("RUN")
      .help("The run's id (run_\u2026) or number; the current branch's latest when left out");
}

// cancel reuses RunSelect rather than a record of its own; every other subcommand here has its own
// Run*Args.
CommandNode run_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(
          command<RunListArgs>("list", "List workflow runs, newest first"),
          command<RunViewArgs>("view", "Show a run's jobs and steps"),
          command<RunWatchArgs>("watch", "Follow a run until it finishes; exits 1 if it fails"),
          command<RunLogsArgs>("logs",
                               "Print a run's logs; --failed prints only the failing steps' "
                               "tails"),
          command<RunRerunArgs>("rerun", "Run a run again: all of it, its failed jobs, or one job"),
          command<RunSelect>("cancel", "Cancel a run")));
}

}  // namespace skiv::cli

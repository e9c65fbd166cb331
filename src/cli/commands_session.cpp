// The command line of `session`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// `session start` takes only options; none is required, and --harness has a default.
void SessionStartArgs::define(Def<SessionStartArgs>& d) {
  d.option(&SessionStartArgs::issue, "issue")
      .short_name('i')
      .value_name("ISSUE")
      .help("The issue it works on");
  d.option(&SessionStartArgs::pull, "pull")
      .short_name('p')
      .value_name("PULL")
      .help("The pull request it works on");
  // --harness defaults to defaults::harness().
  d.option(&SessionStartArgs::harness, "harness")
      .value_name("HARNESS")
      .default_value(defaults::harness())
      .help("The harness running it");
  // The harness's own id makes start repeatable: starting again with the same id returns the same
  // session, as the start command's after-help also says.
  d.option(&SessionStartArgs::harness_session_id, "harness_session_id")
      .value_name("ID")
      .help(
          "The harness's own id for the run, which makes starting again return the same "
          "session");
  d.option(&SessionStartArgs::title, "title").short_name('t').value_name("TITLE");
  // BRANCH left out means the current branch, per its help.
  d.option(&SessionStartArgs::branch, "branch")
      .short_name('b')
      .value_name("BRANCH")
      .help("The branch it works on; the current one when left out");
  // --parent, --agent_type, --task and --prompt describe a subagent; a top-level session leaves
  // them out.
  d.option(&SessionStartArgs::parent, "parent")
      .value_name("SESSION")
      .help("For a subagent: the session that started it (ses_\u2026)");
  d.option(&SessionStartArgs::agent_type, "agent_type")
      .value_name("AGENT_TYPE")
      .help("For a subagent: its kind (Explore, security-reviewer)");
  d.option(&SessionStartArgs::task, "task")
      .value_name("TASK")
      .help("For a subagent: the task it was given, in a few words");
  d.option(&SessionStartArgs::prompt, "prompt")
      .value_name("PROMPT")
      .help("For a subagent: the prompt its parent gave it");
  d.option(&SessionStartArgs::model, "model").value_name("MODEL").help("The model it runs on");
  // --no_remember keeps the session from being stored as this working copy's, for subagents whose
  // harness keeps them.
  d.option(&SessionStartArgs::no_remember, "no_remember")
      .help(
          "Do not remember it as this working copy's session (a subagent's, kept by its "
          "harness)");
}

// TEXT is required; the value - means the text is read from stdin instead.
void SessionLogArgs::define(Def<SessionLogArgs>& d) {
  d.positional(&SessionLogArgs::text, "text")
      .value_name("TEXT")
      .required()
      .help("What to record; - reads it from stdin");
  // The kind defaults to defaults::event_kind(); --tool names the tool when the kind is a
  // tool_call.
  d.option(&SessionLogArgs::kind, "kind")
      .short_name('k')
      .value_name("KIND")
      .default_value(defaults::event_kind());
  d.option(&SessionLogArgs::tool, "tool").value_name("TOOL").help("The tool, for a tool_call");
  // --key makes recording idempotent: the same key recorded again does nothing.
  d.option(&SessionLogArgs::key, "key")
      .value_name("KEY")
      .help("A key that makes recording it again do nothing");
}

// Every option of attach is optional on its own; the group at the end requires at least one.
void SessionAttachArgs::define(Def<SessionAttachArgs>& d) {
  d.option(&SessionAttachArgs::issue, "issue").short_name('i').value_name("ISSUE");
  d.option(&SessionAttachArgs::pull, "pull").short_name('p').value_name("PULL");
  d.option(&SessionAttachArgs::branch, "branch").short_name('b').value_name("BRANCH");
  d.option(&SessionAttachArgs::head_commit, "head_commit")
      .value_name("SHA")
      .help("The commit it pushed last");
  // A new title replaces the session's old one rather than adding to it.
  d.option(&SessionAttachArgs::title, "title")
      .short_name('t')
      .value_name("TITLE")
      .help("What it is for, in a few words; replaces its title");
  // The group's names must match the names given to option() above, such as head_commit with its
  // underscore.
  d.group("what", {"issue", "pull", "branch", "head_commit", "title"}, Pick::at_least_one);
}

void SessionEndArgs::define(Def<SessionEndArgs>& d) {
  d.option(&SessionEndArgs::reason, "reason")
      .short_name('r')
      .value_name("REASON")
      .help("Why it ended: done, abandoned, handed_off...");
  // --result, like log's TEXT, reads stdin when given -; it holds what a subagent reported when it
  // finished.
  d.option(&SessionEndArgs::result, "result")
      .value_name("RESULT")
      .help(
          "What it reported when it finished (a subagent's final message); - reads it from "
          "stdin");
}

// --state, --issue and --pull filter the listing; none is required.
void SessionListArgs::define(Def<SessionListArgs>& d) {
  d.option(&SessionListArgs::state, "state")
      .short_name('s')
      .value_name("STATE")
      .help("Only sessions in this state");
  d.option(&SessionListArgs::issue, "issue").short_name('i').value_name("ISSUE");
  d.option(&SessionListArgs::pull, "pull").short_name('p').value_name("PULL");
  // LIMIT is checked by parse_count and defaults to defaults::limit_20().
  d.option(&SessionListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
  // A PATH ending in / matches any file under it; otherwise only that file matches.
  d.option(&SessionListArgs::path, "path")
      .value_name("PATH")
      .help("Only sessions that touched this file, or any under it when it ends in /");
  // --subagents lists subagents too, each under the session that started it.
  d.option(&SessionListArgs::subagents, "subagents")
      .help("List subagents too, under the sessions that started them");
}

// ID is optional, meaning the current session; this record also serves the updates subcommand.
void SessionViewArgs::define(Def<SessionViewArgs>& d) {
  d.positional(&SessionViewArgs::id, "id")
      .value_name("ID")
      .help("The session's id (ses_\u2026); the current one when left out");
}

void SessionAcknowledgeArgs::define(Def<SessionAcknowledgeArgs>& d) {
  // UPDATES is required and takes at most 100 ids in one call, by max_values(100); its help asks
  // for ids already read.
  d.positional(&SessionAcknowledgeArgs::updates, "updates")
      .value_name("UPDATES")
      .required()
      .max_values(100)
      .help("IDs you have considered. Never pass unseen updates. At most 100");
  // --note is a required option, so every acknowledgement records a decision along with the ids.
  d.option(&SessionAcknowledgeArgs::note, "note")
      .value_name("NOTE")
      .required()
      .help("What changed in your plan, or why no change is needed");
  // --session overrides both SKIV_SESSION and the session remembered for the working copy.
  d.option(&SessionAcknowledgeArgs::session, "session")
      .value_name("SESSION")
      .help("Use this session instead of SKIV_SESSION or the working copy's session");
}

void SessionTouchArgs::define(Def<SessionTouchArgs>& d) {
  // --file may be repeated for several files, each given from the repository's root.
  d.option(&SessionTouchArgs::file, "file")
      .value_name("FILE")
      .help("A file it wrote, from the repository's root. Repeat for more");
  d.option(&SessionTouchArgs::commit, "commit").value_name("COMMIT").help("A commit it made");
  d.option(&SessionTouchArgs::branch, "branch").value_name("BRANCH").help("A branch it pushed");
  d.option(&SessionTouchArgs::pull, "pull").value_name("PULL").help("A pull request it opened");
  d.option(&SessionTouchArgs::issue, "issue").value_name("ISSUE").help("An issue it named");
  // At least one of the five must be given; each item is kept once, per the touch after-help.
  d.group("what", {"file", "commit", "branch", "pull", "issue"}, Pick::at_least_one);
}

// heartbeat is a bare node with no arguments; view and updates share SessionViewArgs, and the
// updates after-help notes that SKIV_TOUCH=0 stops it from first touching this working copy's
// changed files.
CommandNode session_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(
          command<SessionStartArgs>(
              "start", "Start a session and remember it for this working copy. Prints its id")
              .after_help("The id is kept in .git/skiv/session (each worktree has its own); "
                          "SKIV_SESSION overrides it.\n"
                          "Starting again with the same --harness-session-id returns the same "
                          "session."),
          node("heartbeat", "Say the current session is still working; renews its claims"),
          command<SessionLogArgs>("log", "Record a note, prompt or message in the current session"),
          command<SessionAttachArgs>("attach",
                                     "Attach the current session to an issue, a pull request or a "
                                     "branch, or give it a title"),
          command<SessionEndArgs>("end", "End the current session"),
          command<SessionListArgs>("list", "List the repository's sessions"),
          command<SessionViewArgs>("view",
                                   "Show a session and what it recorded; the current one when left "
                                   "out"),
          command<SessionViewArgs>("updates",
                                   "Read pending coordination updates without acknowledging them")
              .after_help(
                  "\n"
                  "First says which files this working copy changed (git status, from its "
                  "root), as `session touch`\n"
                  "would, so another session changing the same files is an overlap.detected "
                  "for both: heartbeat and\n"
                  "acknowledge do too. SKIV_TOUCH=0 turns that off."),
          command<SessionAcknowledgeArgs>(
              "acknowledge",
              "Record your decision, then acknowledge exact coordination update IDs"),
          command<SessionTouchArgs>("touch",
                                    "Say what the current session touched: files, commits, "
                                    "branches, pull requests, issues")
              .after_help("\n"
                          "Each is kept once. A file another active session touched too (a sibling "
                          "subagent's included)\n"
                          "is an overlap.detected event for both. Pull requests and issues tie the "
                          "session to them.")));
}

}  // namespace skiv::cli

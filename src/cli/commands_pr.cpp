// The command line of `pr`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// --state gets its default from defaults with no check. --base, --label, --author and --draft each
// narrow the list, and only --limit is validated by parse_count.
void PrListArgs::define(Def<PrListArgs>& d) {
  d.option(&PrListArgs::state, "state")
      .short_name('s')
      .value_name("STATE")
      .default_value(defaults::pr_state());
  d.option(&PrListArgs::base, "base")
      .short_name('B')
      .value_name("BASE")
      .help("Only those merging into this branch");
  d.option(&PrListArgs::label, "label").short_name('l').value_name("LABEL");
  d.option(&PrListArgs::author, "author")
      .short_name('A')
      .value_name("AUTHOR")
      .help("Only those opened by this person (@me for you)");
  d.option(&PrListArgs::draft, "draft").short_name('d').help("Only drafts");
  d.option(&PrListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
}

// view's NUMBER is optional and, per the help, falls back to the current branch's pull request.
// diff, checks, review, merge and ready also leave NUMBER optional; checkout alone requires it.
void PrViewArgs::define(Def<PrViewArgs>& d) {
  d.positional(&PrViewArgs::number, "number")
      .value_name("NUMBER")
      .help("The number; the current branch's when left out");
  d.option(&PrViewArgs::comments, "comments").short_name('c');
  d.option(&PrViewArgs::web, "web").short_name('w');
}

// Per the help texts, --base falls back to the default branch and --head to the current branch.
// --issue without a branch starts a draft in a working copy of its own, and --no-push skips
// pushing the branch first.
void PrCreateArgs::define(Def<PrCreateArgs>& d) {
  d.option(&PrCreateArgs::title, "title").short_name('t').value_name("TITLE");
  d.include(&PrCreateArgs::body_args);
  d.option(&PrCreateArgs::base, "base")
      .short_name('B')
      .value_name("BASE")
      .help("The branch to merge into; the default branch when left out");
  d.option(&PrCreateArgs::head, "head")
      .short_name('H')
      .value_name("HEAD")
      .help("The branch with the changes; the current one when left out");
  d.option(&PrCreateArgs::issue, "issue")
      .short_name('i')
      .value_name("ISSUE")
      .help("The issue it is for. Without a branch, starts a draft in a working copy of its own");
  d.option(&PrCreateArgs::fill, "fill")
      .short_name('f')
      .help("Take the title and body from the branch's commits");
  d.option(&PrCreateArgs::draft, "draft").short_name('d').help("Open it as a draft");
  d.option(&PrCreateArgs::no_push, "no_push").help("Do not push the branch first");
}

// Per the help, --branch falls back to pr-NUMBER, so `skiv pr checkout 12` checks the changes out
// to pr-12. --force lets that branch be reset even when it holds other commits.
void PrCheckoutArgs::define(Def<PrCheckoutArgs>& d) {
  d.positional(&PrCheckoutArgs::number, "number").value_name("NUMBER").required();
  d.option(&PrCheckoutArgs::branch, "branch")
      .short_name('b')
      .value_name("BRANCH")
      .help("The local branch's name; pr-NUMBER when left out");
  d.option(&PrCheckoutArgs::force, "force")
      .short_name('f')
      .help("Reset the local branch to the pull request's head even if it has other commits");
}

// diff's number is optional like view's. --name-only takes no value.
void PrDiffArgs::define(Def<PrDiffArgs>& d) {
  d.positional(&PrDiffArgs::number, "number").value_name("NUMBER");
  d.option(&PrDiffArgs::name_only, "name_only").help("Only the changed files' names");
  // Any text: the handler reads auto, always and never.
  d.option(&PrDiffArgs::color, "color")
      .value_name("COLOR")
      .default_value("auto")
      .help("Color: auto, always or never");
}

// --fail-fast is declared with requires_arg on "watch". --interval takes its default from defaults
// but has no parse_count check, so its text is not validated while parsing.
void PrChecksArgs::define(Def<PrChecksArgs>& d) {
  d.positional(&PrChecksArgs::number, "number").value_name("NUMBER");
  d.option(&PrChecksArgs::watch, "watch")
      .short_name('w')
      .help("Wait until every check has finished");
  d.option(&PrChecksArgs::fail_fast, "fail_fast")
      .requires_arg("watch")
      .help("With --watch, stop at the first failing check");
  d.option(&PrChecksArgs::interval, "interval")
      .short_name('i')
      .value_name("INTERVAL")
      .default_value(defaults::pr_checks_interval())
      .help("Seconds between looks, with --watch");
}

// The three verdict flags are put into one group, "verdict", with Pick::exactly_one. body_args
// adds the review's text through the same record that create and issue's commands include.
void PrReviewArgs::define(Def<PrReviewArgs>& d) {
  d.positional(&PrReviewArgs::number, "number").value_name("NUMBER");
  d.option(&PrReviewArgs::approve, "approve").short_name('a');
  d.option(&PrReviewArgs::request_changes, "request_changes").short_name('r');
  d.option(&PrReviewArgs::comment, "comment")
      .short_name('c')
      .help("Comment without approving or asking for changes");
  d.include(&PrReviewArgs::body_args);
  d.group("verdict", {"approve", "request_changes", "comment"}, Pick::exactly_one);
}

// All three options are flags. --delete-branch removes both the local and the remote branch, per
// its help.
void PrMergeArgs::define(Def<PrMergeArgs>& d) {
  d.positional(&PrMergeArgs::number, "number").value_name("NUMBER");
  d.option(&PrMergeArgs::keep_issue_open, "keep_issue_open").help("Leave the issue it is for open");
  d.option(&PrMergeArgs::admin, "admin")
      .help("Merge past failing required checks and rules (needs the Admin role)");
  d.option(&PrMergeArgs::delete_branch, "delete_branch")
      .short_name('d')
      .help("Delete the local and remote branch afterwards");
}

// --summary replaces the description and falls back to the current one when left out. --undo turns
// the pull request back into a draft. No conflict is declared between the two.
void PrReadyArgs::define(Def<PrReadyArgs>& d) {
  d.positional(&PrReadyArgs::number, "number").value_name("NUMBER");
  d.option(&PrReadyArgs::summary, "summary")
      .short_name('s')
      .value_name("SUMMARY")
      .help("What changed and why; it becomes the description. The current one when left out");
  d.option(&PrReadyArgs::undo, "undo").help("Turn it back into a draft");
}

// The pr group has twelve subcommands. close and reopen share PrSelect, so they take the same
// arguments, and comment uses the CommentArgs record that issue's comment also uses.
CommandNode pr_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(command<PrListArgs>("list", "List pull requests"),
            command<PrViewArgs>("view", "Show a pull request"),
            command<PrCreateArgs>("create",
                                  "Open a pull request from a branch, or start one for an issue"),
            command<PrCheckoutArgs>("checkout", "Check a pull request's changes out locally"),
            command<PrDiffArgs>("diff", "Show a pull request's changes as a diff"),
            command<PrChecksArgs>("checks", "Show a pull request's checks; --watch waits for them"),
            command<PrReviewArgs>("review", "Approve a pull request, or ask for changes"),
            command<PrMergeArgs>("merge", "Merge a pull request"),
            command<PrReadyArgs>("ready",
                                 "Mark a draft ready for review, or turn it back into a draft"),
            command<CommentArgs>("comment", "Comment on a pull request"),
            command<PrSelect>("close", "Close a pull request without merging it"),
            command<PrSelect>("reopen", "Reopen a closed pull request")));
}

}  // namespace skiv::cli

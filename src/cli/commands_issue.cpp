// The command line of `issue`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// --state gets its default from defaults and has no check. --limit is the only option in this
// record that is validated while parsing.
void IssueListArgs::define(Def<IssueListArgs>& d) {
  d.option(&IssueListArgs::state, "state")
      .short_name('s')
      .value_name("STATE")
      .default_value(defaults::issue_state());
  d.option(&IssueListArgs::label, "label")
      .short_name('l')
      .value_name("LABEL")
      .help("Only issues with this label");
  d.option(&IssueListArgs::milestone, "milestone")
      .short_name('m')
      .value_name("MILESTONE")
      .help("Only issues in the milestone of this number");
  d.option(&IssueListArgs::assignee, "assignee")
      .short_name('a')
      .value_name("ASSIGNEE")
      .help("Only issues assigned to this person (@me for you)");
  d.option(&IssueListArgs::author, "author")
      .short_name('A')
      .value_name("AUTHOR")
      .help("Only issues opened by this person (@me for you)");
  d.option(&IssueListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
}

// The number is required for view, while --comments and --web take no values. Per view's one-line
// description, the comments are shown, yet --comments is still a separate option.
void IssueViewArgs::define(Def<IssueViewArgs>& d) {
  d.positional(&IssueViewArgs::number, "number")
      .value_name("NUMBER")
      .required()
      .help("The issue's number");
  d.option(&IssueViewArgs::comments, "comments").short_name('c').help("Show its comments too");
  d.option(&IssueViewArgs::web, "web").short_name('w').help("Open it in the browser");
}

// create has no positional. body_args is the same record that edit includes, so both subcommands
// take their body the same way. Per their help texts, --label and --assignee can be repeated.
void IssueCreateArgs::define(Def<IssueCreateArgs>& d) {
  d.option(&IssueCreateArgs::title, "title").short_name('t').value_name("TITLE");
  d.include(&IssueCreateArgs::body_args);
  d.option(&IssueCreateArgs::label, "label")
      .short_name('l')
      .value_name("LABEL")
      .help("A label; repeat for more");
  d.option(&IssueCreateArgs::assignee, "assignee")
      .short_name('a')
      .value_name("ASSIGNEE")
      .help("Someone to assign; repeat for more (@me for you)");
  d.option(&IssueCreateArgs::milestone, "milestone")
      .short_name('m')
      .value_name("MILESTONE")
      .help("A milestone's number");
  d.option(&IssueCreateArgs::web, "web")
      .short_name('w')
      .help("Open the new-issue page in the browser instead");
}

// --reason has no help and no check, so any text passes the parse. -c attaches a comment to the
// close in the same invocation.
void IssueCloseArgs::define(Def<IssueCloseArgs>& d) {
  d.positional(&IssueCloseArgs::number, "number").value_name("NUMBER").required();
  d.option(&IssueCloseArgs::reason, "reason").short_name('r').value_name("REASON");
  d.option(&IssueCloseArgs::comment, "comment")
      .short_name('c')
      .value_name("COMMENT")
      .help("Leave a comment as it closes");
}

// ReopenArgs mirrors IssueCloseArgs minus --reason: a required number and an optional -c comment.
void ReopenArgs::define(Def<ReopenArgs>& d) {
  d.positional(&ReopenArgs::number, "number").value_name("NUMBER").required();
  d.option(&ReopenArgs::comment, "comment")
      .short_name('c')
      .value_name("COMMENT")
      .help("Leave a comment as it reopens");
}

// The add and remove options for labels and assignees are declared independently, so both can
// appear in one command line.
void IssueEditArgs::define(Def<IssueEditArgs>& d) {
  d.positional(&IssueEditArgs::number, "number").value_name("NUMBER").required();
  d.option(&IssueEditArgs::title, "title").short_name('t').value_name("TITLE");
  d.include(&IssueEditArgs::body_args);
  d.option(&IssueEditArgs::add_label, "add_label").value_name("LABEL");
  d.option(&IssueEditArgs::remove_label, "remove_label").value_name("LABEL");
  d.option(&IssueEditArgs::add_assignee, "add_assignee").value_name("LOGIN");
  d.option(&IssueEditArgs::remove_assignee, "remove_assignee").value_name("LOGIN");
  d.option(&IssueEditArgs::milestone, "milestone")
      .short_name('m')
      .value_name("MILESTONE")
      .help("A milestone's number");
  // --remove-milestone is declared as conflicting with --milestone, so an issue cannot be set and
  // cleared in one invocation, for example `skiv issue edit 7 -m 3 --remove-milestone`.
  d.option(&IssueEditArgs::remove_milestone, "remove_milestone")
      .conflicts_with("milestone")
      .help("Take it out of its milestone");
}

// comment uses CommentArgs, the same record that pr's comment subcommand uses, so commenting on an
// issue or a pull request takes the same arguments.
CommandNode issue_command(const TopCommand& top) {
  return group(top.name, top.about,
               nodes(command<IssueListArgs>("list", "List issues"),
                     command<IssueViewArgs>("view", "Show an issue, with its comments"),
                     command<IssueCreateArgs>("create", "Open an issue"),
                     command<CommentArgs>("comment", "Comment on an issue"),
                     command<IssueCloseArgs>("close", "Close an issue"),
                     command<ReopenArgs>("reopen", "Reopen an issue"),
                     command<IssueEditArgs>(
                         "edit", "Change an issue's title, body, labels, assignees or milestone")));
}

}  // namespace skiv::cli

// The command lines of `repo`, `status`, `why` and `browse`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// REPOSITORY is optional here; its help says the current repository is meant when it is left out.
void RepoViewArgs::define(Def<RepoViewArgs>& d) {
  d.positional(&RepoViewArgs::repository, "repository")
      .value_name("REPOSITORY")
      .help("OWNER/NAME; the current repository when left out");
  d.option(&RepoViewArgs::web, "web").short_name('w').help("Open it in the browser");
}

// REPOSITORY is required and DIRECTORY optional, so the first word after clone is the repository
// and a second one the directory.
void RepoCloneArgs::define(Def<RepoCloneArgs>& d) {
  d.positional(&RepoCloneArgs::repository, "repository")
      .value_name("REPOSITORY")
      .required()
      .help("OWNER/NAME, or NAME for one of your own");
  d.positional(&RepoCloneArgs::directory, "directory")
      .value_name("DIRECTORY")
      .help("Where to clone it");
  // Only after "--", so that git's own flags are never taken for ours.
  d.positional(&RepoCloneArgs::git_flags, "git_flags")
      .value_name("GIT_FLAGS")
      .last()
      .help("Flags for git clone, after --");
}

// --public is declared to conflict with --private; since private is already the default, --private
// only restates it.
void RepoCreateArgs::define(Def<RepoCreateArgs>& d) {
  d.positional(&RepoCreateArgs::name, "name").value_name("NAME").help("NAME, or WORKSPACE/NAME");
  d.option(&RepoCreateArgs::public_, "public")
      .conflicts_with("private")
      .help("Anyone can see it. Repositories are private unless this is given");
  d.option(&RepoCreateArgs::private_, "private")
      .help("Only people with a role on it can see it (the default)");
  d.option(&RepoCreateArgs::description, "description").short_name('d').value_name("DESCRIPTION");
  d.option(&RepoCreateArgs::clone, "clone").short_name('c').help("Clone it once it is made");
  // --source and --remote work together: the remote added to that directory's repository is named
  // by --remote's value, origin unless given.
  d.option(&RepoCreateArgs::source, "source")
      .value_name("DIR")
      .help("Add it as a remote of this directory's repository and push it there");
  d.option(&RepoCreateArgs::remote, "remote")
      .value_name("REMOTE")
      .default_value("origin")
      .help("The remote's name, with --source");
}

// WORKSPACE is an optional positional filter, and --query narrows further by name or description.
void RepoListArgs::define(Def<RepoListArgs>& d) {
  d.positional(&RepoListArgs::workspace, "workspace")
      .value_name("WORKSPACE")
      .help("Only this workspace's");
  d.option(&RepoListArgs::query, "query")
      .short_name('q')
      .value_name("QUERY")
      .help("Only those whose name or description holds this");
  // The count is checked by parse_count and defaults to defaults::limit_20(), the same pairing the
  // run, session and work event lists use.
  d.option(&RepoListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
}

// `repo` is a group only: each of its four subcommands has its own argument record.
CommandNode repo_command(const TopCommand& top) {
  return group(top.name, top.about,
               nodes(command<RepoViewArgs>("view", "Show a repository"),
                     command<RepoCloneArgs>("clone", "Clone a repository"),
                     command<RepoCreateArgs>("create", "Make a repository"),
                     command<RepoListArgs>("list", "List repositories you can see")));
}

// `status` takes no arguments: its define registers nothing on d.
void StatusArgs::define(Def<StatusArgs>&) {}

CommandNode status_command(const TopCommand& top) {
  return command<StatusArgs>(top.name, top.about);
}

void WhyArgs::define(Def<WhyArgs>& d) {
  d.positional(&WhyArgs::target, "target")
      .value_name("TARGET")
      .required()
      .help("A file, or a line of it as PATH:LINE");
  // The field is reference, but the flag is spelled --ref, set by long_name.
  d.option(&WhyArgs::reference, "reference")
      .long_name("ref")
      .value_name("REF")
      .help("The branch, tag or commit to read it at; the default branch when left out");
}

CommandNode why_command(const TopCommand& top) { return command<WhyArgs>(top.name, top.about); }

// TARGET is optional free text: an issue or pull request number, a path:line, or a commit, as its
// help lists.
void BrowseArgs::define(Def<BrowseArgs>& d) {
  d.positional(&BrowseArgs::target, "target")
      .value_name("TARGET")
      .help("An issue or pull request number, a file path (path:line), or a commit");
  d.option(&BrowseArgs::branch, "branch")
      .short_name('b')
      .value_name("BRANCH")
      .help("The branch to show files on");
  // settings, issues, pulls and actions are declared with no value name or help, unlike the other
  // options here.
  d.option(&BrowseArgs::settings, "settings").short_name('s');
  d.option(&BrowseArgs::issues, "issues");
  d.option(&BrowseArgs::pulls, "pulls");
  d.option(&BrowseArgs::actions, "actions");
  // no_browser (-n) prints the address instead of opening it.
  d.option(&BrowseArgs::no_browser, "no_browser")
      .short_name('n')
      .help("Print the address instead of opening it");
}

CommandNode browse_command(const TopCommand& top) {
  return command<BrowseArgs>(top.name, top.about);
}

}  // namespace skiv::cli

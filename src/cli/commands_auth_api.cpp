// The command lines of `auth` and `api`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

// Each define method registers a record's members with Def in turn. The string after each member
// pointer is the id that other declarations use to name that argument, as requires_arg and
// conflicts_with do with "paginate", "yaml" and "errors". None of login's four options gets a
// value_name or a default.
void LoginArgs::define(Def<LoginArgs>& d) {
  d.option(&LoginArgs::with_token, "with_token")
      .help("Read a token from stdin instead of approving in the browser");
  d.option(&LoginArgs::insecure_storage, "insecure_storage")
      .help("Keep the token in the config file, not the system keychain");
  d.option(&LoginArgs::no_browser, "no_browser")
      .help("Do not open the browser; just print the link");
  // The help sends users to the setup-git subcommand registered in auth_command below, so renaming
  // that subcommand means changing this text as well.
  d.option(&LoginArgs::git, "git")
      .help("Also set git up to use skiv's credentials (see `skiv auth setup-git`)");
}

void AuthStatusArgs::define(Def<AuthStatusArgs>& d) {
  d.option(&AuthStatusArgs::show_token, "show_token").help("Print each token too");
}

void SetupGitArgs::define(Def<SetupGitArgs>& d) {
  d.option(&SetupGitArgs::dry_run, "dry_run")
      .help("Print the git config commands instead of running them");
}

// The one positional is required, so a bare `skiv auth git-credential` fails the parse. The help
// names get, store and erase, but no check is attached here, so any word passes the parse.
void GitCredentialArgs::define(Def<GitCredentialArgs>& d) {
  d.positional(&GitCredentialArgs::operation, "operation")
      .value_name("OPERATION")
      .required()
      .help("get, store or erase, as git says");
}

// The group takes its name and about text from the root table's entry passed in as `top`. The root
// listing and the group's own help therefore come from one place. logout, token and switch all use
// AccountArgs, so those three accept the same arguments.
CommandNode auth_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(
          command<LoginArgs>("login", "Sign in to a skiv host")
              .after_help("Without --with-token, skiv shows a code and a link; approve it in the "
                          "browser, signed in.\n"
                          "With --with-token, the token is read from stdin:\n"
                          "  skiv auth login --with-token < token.txt"),
          command<AccountArgs>("logout", "Sign out of an account on a host"),
          command<AuthStatusArgs>(
              "status", "Show which accounts are signed in, and whether their tokens work"),
          command<AccountArgs>("token", "Print the token in use, for another program"),
          command<AccountArgs>("switch", "Make another signed-in account on a host the active one"),
          command<SetupGitArgs>(
              "setup-git", "Make git use skiv's credentials for pushing and fetching over HTTPS"),
          // Git runs it, people don't: left out of the help of `auth`.
          command<GitCredentialArgs>("git-credential",
                                     "The git credential helper `setup-git` installs. Git runs it")
              .hidden()));
}

// ENDPOINT is not marked required. That lets `skiv api --list issue`, the last example in
// api_command, parse without any endpoint.
void ApiArgs::define(Def<ApiArgs>& d) {
  d.positional(&ApiArgs::endpoint, "endpoint")
      .value_name("ENDPOINT")
      .help("An operation's name, or a path");
  // bare_value lets --list appear with no QUERY after it, and the member is still set. So both
  // `skiv api --list` and `skiv api --list issue` reach the handler with --list given.
  d.option(&ApiArgs::list, "list")
      .value_name("QUERY")
      .bare_value("")
      .help("List the operations, or those matching this word");
  // No default_value is declared, so the member stays unset when -X is absent. The help's rule,
  // GET unless fields are given and then POST, has to be applied after the parse.
  d.option(&ApiArgs::method, "method")
      .short_name('X')
      .value_name("METHOD")
      .help("The HTTP method: GET unless fields are given, then POST");
  // -f and -F differ only in how the value is typed. Per the two help texts, `-f count=3` sends
  // the string "3`, while `-F count=3` sends the number 3. The after_help below adds that fields
  // named like an operation's path parameters fill those parameters in.
  d.option(&ApiArgs::raw_field, "raw_field")
      .short_name('f')
      .value_name("KEY=VALUE")
      .help("A string field, key=value. key[]=value adds to a list");
  d.option(&ApiArgs::field, "field")
      .short_name('F')
      .value_name("KEY=VALUE")
      .help("A typed field: true, false, null and numbers become JSON; @file reads a file");
  d.option(&ApiArgs::header, "header")
      .short_name('H')
      .value_name("KEY:VALUE")
      .help("A request header, key:value");
  d.option(&ApiArgs::input, "input")
      .value_name("FILE")
      .help("The request body, from a file or - for stdin");
  d.option(&ApiArgs::paginate, "paginate").help("Follow next pages until there are none");
  // --slurp is declared with requires_arg on the "paginate" id, which matches its help: it only
  // has pages to gather when --paginate is given.
  d.option(&ApiArgs::slurp, "slurp")
      .requires_arg("paginate")
      .help("With --paginate, put every page's items into one array");
  d.option(&ApiArgs::include, "include")
      .short_name('i')
      .help("Print the status line and headers too");
  d.option(&ApiArgs::silent, "silent").help("Print nothing on success");
}

// api is a single command, not a group: the top-level node carries ApiArgs directly.
CommandNode api_command(const TopCommand& top) {
  return command<ApiArgs>(top.name, top.about)
      .after_help(
          "ENDPOINT is an operation's name (list_issues) or a path "
          "(/repos/{owner}/{name}/issues).\n"
          "{owner}, {name}, {repo} and {workspace} are filled in from the current repository,\n"
          "and an operation's other path parameters from -f/-F fields of the same name.\n"
          "\n"
          "Examples:\n"
          "  skiv api list_issues -f state=closed\n"
          "  skiv api /user --jq .username\n"
          "  skiv api create_issue -f title='Broken link' -f labels[]=docs\n"
          "  skiv api list_workflow_runs --paginate --jq '.[].conclusion'\n"
          "  skiv api --list issue");
}

}  // namespace skiv::cli

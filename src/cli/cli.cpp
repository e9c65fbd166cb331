/*
 * Defines the top of the command line: the options every command takes, the fixed table of
 * top-level commands with their one-line help and builder functions, and the root node that
 * gathers them with the version and the examples text. command_tree builds either every subtree or
 * only those that some word of the line names. Cli::read then turns the parser's matches into the
 * global options and the chosen command.
 */
#include "cli/cli.hpp"

#include "cli/commands.hpp"
#include "cli/parser.hpp"

namespace skiv::cli {

namespace {

constexpr std::string_view kAbout = "Work with skiv from the command line.";

// Ends by joining the SKIV_DOCS_URL macro onto the literals, so that macro must expand to a string
// literal.
constexpr std::string_view kAfterHelp =
    "Examples:\n"
    "  skiv auth login\n"
    "  skiv issue list --label bug\n"
    "  skiv pr create --fill\n"
    "  skiv pr checks --watch --fail-fast\n"
    "  skiv run logs --failed\n"
    "  skiv workflow run release.yml -f channel=stable\n"
    "  skiv api list_issues --jq '.[].title'\n"
    "\n"
    "Environment:\n"
    "  SKIV_TOKEN    A token to use instead of the stored one\n"
    "  SKIV_HOST     The host to talk to when no repository names one\n"
    "  SKIV_REPO     The repository, as OWNER/NAME, instead of the git remote\n"
    "  NO_COLOR      Plain output on a terminal too\n"
    "\n"
    "Exit codes: 0 done, 1 failed, 2 used wrongly, 4 sign-in needed, 8 checks pending.\n"
    "Docs: " SKIV_DOCS_URL;

}  // namespace

void Global::define(Def<Global>& d) {
  // Bound to SKIV_REPO as well, the variable the help's Environment section lists for the
  // repository.
  d.option(&Global::repo, "repo")
      .short_name('R')
      .value_name("[HOST/]OWNER/NAME")
      .help("The repository, as [HOST/]OWNER/NAME, instead of the current directory's")
      .global()
      .env("SKIV_REPO");
  d.option(&Global::hostname, "hostname")
      .value_name("HOST")
      .help("The skiv host, such as " SKIV_DEFAULT_HOST " or " SKIV_EXAMPLE_HOST)
      .global();
  // bare_value("") gives --json without FIELDS an empty value, which the help text describes as
  // every field.
  d.option(&Global::json, "json")
      .value_name("FIELDS")
      .help("Print JSON: every field, or only the comma-separated FIELDS")
      .bare_value("")
      .global()
      .heading("Output");
  d.option(&Global::jq, "jq")
      .value_name("EXPRESSION")
      .help("Run a jq expression over the JSON and print what it gives")
      .global()
      .heading("Output");
}

std::span<const TopCommand> top_commands() {
  // The array has static constexpr storage, so the returned span stays valid for the whole
  // program; its order is the order in which the root adds its subcommands.
  static constexpr TopCommand kTop[] = {
      {"auth", "Sign in, sign out, and set git up to use skiv's credentials", auth_command},
      {"repo", "Repositories: view, clone, create, list", repo_command},
      {"issue", "Issues: list, view, create, comment, close, reopen, edit", issue_command},
      {"pr", "Pull requests: list, view, create, check out, diff, checks, review, merge",
       pr_command},
      {"run", "Workflow runs: list, view, watch, logs, rerun, cancel", run_command},
      {"workflow", "Workflows in .skiv/workflows: list, view, run, enable, disable",
       workflow_command},
      {"secret", "Secrets for workflows and deployments, a repository's or a workspace's",
       secret_command},
      {"cache", "The repository's actions/cache entries: list, usage, delete", cache_command},
      {"deploy", "Deployments: list and view", deploy_command},
      {"logs", "A project's logs and errors", logs_command},
      {"status",
       "What needs you: your pull requests, reviews asked of you, your issues, failing checks, and "
       "your sessions and claims here",
       status_command},
      {"session", "Sessions: one run of an agent's harness, recorded as it works", session_command},
      {"work", "Coordinate work on issues: context, claims, hand-offs, dependencies, events",
       work_command},
      {"why",
       "Why a file or line is as it is: its commit, pull request, issue, decisions and sessions",
       why_command},
      {"api", "Call any API operation or path, with your token", api_command},
      {"browse", "Open the repository, an issue or a pull request in the browser", browse_command},
      {"alias", "Shortcuts for commands you type often", alias_command},
      {"completion", "Print a shell completion script", completion_command},
      {"push", "Push a local container image to skiv's registry, in chunks", push_command},
  };
  return kTop;
}

namespace {

// The root and its global options; `node_for` gives each top-level command's node.
template <class NodeFor>
CommandNode root_with(NodeFor node_for) {
  CommandNode root = cli::command<Global>("skiv", std::string(kAbout));
  auto tops = top_commands();
  root.subcommands.reserve(tops.size() + 1);  // and the help subcommand finish() adds
  for (const TopCommand& top : tops) root.subcommands.push_back(node_for(top));
  root.group = true;
  root.version = std::string(kVersion);
  root.after_help = std::string(kAfterHelp);
  finish(root);
  return root;
}

}  // namespace

CommandNode Cli::command_tree() {
  // Builds the full subtree of every top-level command, whatever the line holds.
  return root_with([](const TopCommand& top) { return top.build(top); });
}

// The parser enters a subcommand only by its exact name, and of the others the root reads no
// more than their names and one-line help (its help, its errors). So a top-level command that no
// word of the line names needs no more than that, and most runs build one command's subtree of
// the nineteen.
CommandNode Cli::command_tree(std::span<const std::string> words) {
  // A word that matches a name builds that command wherever it stands: `skiv issue list --label
  // pr` builds both the issue and the pr subtrees, and each other command gets only its name and
  // about text.
  return root_with([&](const TopCommand& top) {
    for (const std::string& word : words) {
      if (word == top.name) return top.build(top);
    }
    CommandNode named;
    named.name = top.name;
    named.about = top.about;
    named.finished = true;  // never entered, so it needs no options of its own
    return named;
  });
}

std::expected<Cli, ParseError> Cli::read(const Matches& matches) {
  // The readers work on a copy, so the caller's matches stay as they were.
  Matches copy = matches;
  // The global options are read first, then the command choice, and the first error either gives
  // is returned.
  auto global = read_record<Global>(copy);
  if (!global) return std::unexpected(std::move(global).error());
  auto command = read_choice<cli::Command>(copy);
  if (!command) return std::unexpected(std::move(command).error());
  return Cli{std::move(*global), std::move(*command)};
}

}  // namespace skiv::cli

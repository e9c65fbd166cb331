#include "cli/cli.hpp"

#include "cli/commands.hpp"
#include "cli/parser.hpp"

namespace skiv::cli {

namespace {

constexpr std::string_view kAbout = "Work with skiv from the command line.";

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

CommandNode Cli::command_tree() {
  CommandNode root = cli::command<Global>("skiv", std::string(kAbout));
  root.subcommands.reserve(19);
  root.subcommands.push_back(auth_command());
  root.subcommands.push_back(repo_command());
  root.subcommands.push_back(issue_command());
  root.subcommands.push_back(pr_command());
  root.subcommands.push_back(run_command());
  root.subcommands.push_back(workflow_command());
  root.subcommands.push_back(secret_command());
  root.subcommands.push_back(cache_command());
  root.subcommands.push_back(deploy_command());
  root.subcommands.push_back(logs_command());
  root.subcommands.push_back(status_command());
  root.subcommands.push_back(session_command());
  root.subcommands.push_back(work_command());
  root.subcommands.push_back(why_command());
  root.subcommands.push_back(api_command());
  root.subcommands.push_back(browse_command());
  root.subcommands.push_back(alias_command());
  root.subcommands.push_back(completion_command());
  root.subcommands.push_back(push_command());
  root.group = true;
  root.version = std::string(kVersion);
  root.after_help = std::string(kAfterHelp);
  finish(root);
  return root;
}

std::expected<Cli, ParseError> Cli::read(const Matches& matches) {
  Matches copy = matches;
  auto global = read_record<Global>(copy);
  if (!global) return std::unexpected(std::move(global).error());
  auto command = read_choice<cli::Command>(copy);
  if (!command) return std::unexpected(std::move(command).error());
  return Cli{std::move(*global), std::move(*command)};
}

}  // namespace skiv::cli

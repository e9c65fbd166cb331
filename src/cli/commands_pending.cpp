// Stand-in until the command definitions land: every top-level command with its about text and
// no arguments or subcommands yet. Replaced whole by src/cli/commands_*.cpp.
#include "cli/commands.hpp"
#include "cli/record.hpp"

namespace skiv::cli {

// Each function here takes no TopCommand, so each hard-codes its name and about text instead of
// reading them from the root table. Groups are given an empty subcommand list, so each one shows
// only its name and one-line help.
CommandNode auth_command() {
  return group("auth", "Sign in, sign out, and set git up to use skiv's credentials", {});
}
// repo and the other groups (auth, issue, pr, run, workflow, secret, cache, session, work, alias)
// use group with {}. The rest are single commands and use node.
CommandNode repo_command() { return group("repo", "Repositories: view, clone, create, list", {}); }
CommandNode issue_command() {
  return group("issue", "Issues: list, view, create, comment, close, reopen, edit", {});
}
CommandNode pr_command() {
  return group("pr", "Pull requests: list, view, create, check out, diff, checks, review, merge",
               {});
}
CommandNode run_command() {
  return group("run", "Workflow runs: list, view, watch, logs, rerun, cancel", {});
}
CommandNode workflow_command() {
  return group("workflow", "Workflows in .skiv/workflows: list, view, run, enable, disable", {});
}
CommandNode secret_command() {
  return group("secret", "Secrets for workflows and deployments, a repository's or a workspace's",
               {});
}
CommandNode cache_command() {
  return group("cache", "The repository's actions/cache entries: list, usage, delete", {});
}
CommandNode deploy_command() { return group("deploy", "Deployments: list and view", {}); }
// logs is a node rather than a group, matching logs_command in commands_automation.cpp, where it
// is a single command.
CommandNode logs_command() { return node("logs", "A project's logs and errors"); }
CommandNode status_command() {
  return node("status",
              "What needs you: your pull requests, reviews asked of you, your issues, failing "
              "checks, and your sessions and claims here");
}
CommandNode session_command() {
  return group("session", "Sessions: one run of an agent's harness, recorded as it works", {});
}
CommandNode work_command() {
  return group("work",
               "Coordinate work on issues: context, claims, hand-offs, dependencies, events", {});
}
CommandNode why_command() {
  return node("why",
              "Why a file or line is as it is: its commit, pull request, issue, decisions and "
              "sessions");
}
// api is a node here too, with no argument record. ENDPOINT and the field options are only defined
// in ApiArgs.
CommandNode api_command() { return node("api", "Call any API operation or path, with your token"); }
CommandNode browse_command() {
  return node("browse", "Open the repository, an issue or a pull request in the browser");
}
CommandNode alias_command() { return group("alias", "Shortcuts for commands you type often", {}); }
CommandNode completion_command() { return node("completion", "Print a shell completion script"); }
// push ends the set at the same place where the Command variant in cli.hpp ends its list of
// alternatives.
CommandNode push_command() {
  return node("push", "Push a local container image to skiv's registry, in chunks");
}

}  // namespace skiv::cli

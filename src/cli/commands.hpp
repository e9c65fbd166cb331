// The 19 top-level commands: what the root shows of each (its name and one-line help, in the
// order the root lists them) and the builder of its whole node, arguments and subcommands, each
// defined with its records in src/cli/commands_*.cpp. The root of the tree (cli/cli.cpp) is built
// from this table, and builds a command's node only when the command line may need it.
//
//   for (const cli::TopCommand& top : cli::top_commands())
//   root.subcommands.push_back(top.build(top));
#pragma once

#include <span>

#include "cli/define.hpp"

namespace skiv::cli {

struct TopCommand {
  const char* name;
  const char* about;
  CommandNode (*build)(const TopCommand& top);
};

std::span<const TopCommand> top_commands();

CommandNode auth_command(const TopCommand& top);
CommandNode repo_command(const TopCommand& top);
CommandNode issue_command(const TopCommand& top);
CommandNode pr_command(const TopCommand& top);
CommandNode run_command(const TopCommand& top);
CommandNode workflow_command(const TopCommand& top);
CommandNode secret_command(const TopCommand& top);
CommandNode cache_command(const TopCommand& top);
CommandNode deploy_command(const TopCommand& top);
CommandNode logs_command(const TopCommand& top);
CommandNode status_command(const TopCommand& top);
CommandNode session_command(const TopCommand& top);
CommandNode work_command(const TopCommand& top);
CommandNode why_command(const TopCommand& top);
CommandNode api_command(const TopCommand& top);
CommandNode browse_command(const TopCommand& top);
CommandNode alias_command(const TopCommand& top);
CommandNode completion_command(const TopCommand& top);
CommandNode push_command(const TopCommand& top);

}  // namespace skiv::cli

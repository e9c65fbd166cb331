// The nodes of the 19 top-level commands, each with its arguments and subcommands, in the order
// the root lists them. The root of the tree (cli/cli.cpp) calls these; each is defined with its
// records in src/cli/commands_*.cpp.
//
//   cli::CommandNode issue = cli::issue_command();
#pragma once

#include "cli/define.hpp"

namespace skiv::cli {

CommandNode auth_command();
CommandNode repo_command();
CommandNode issue_command();
CommandNode pr_command();
CommandNode run_command();
CommandNode workflow_command();
CommandNode secret_command();
CommandNode cache_command();
CommandNode deploy_command();
CommandNode logs_command();
CommandNode status_command();
CommandNode session_command();
CommandNode work_command();
CommandNode why_command();
CommandNode api_command();
CommandNode browse_command();
CommandNode alias_command();
CommandNode completion_command();
CommandNode push_command();

}  // namespace skiv::cli

// The `completion` command: prints the completion script of one shell for the whole command
// tree. It needs no run context: no configuration file is read and no repository is looked up,
// so it works anywhere, even beside a broken configuration file.
//
//   auto tree = cli::Cli::command_tree();
//   SKIV_TRY(commands::completion::run(args.shell, tree, "skiv", output::write_stdout));
#pragma once

#include <functional>
#include <string_view>

#include "cli/define.hpp"
#include "cli/enums.hpp"
#include "error.hpp"

namespace skiv::commands::completion {

// Where the script goes: standard output for the command (output::write_stdout).
using Writer = std::function<Status(std::string_view)>;

// Renames the tree's root to `program` (the script completes that name, whatever the program's
// file is called), finishes the tree as the parser does, and writes the script for `shell`.
// A failed write is an Error (Failed) that names the system's reason; a reader that went away
// comes back unchanged, as the writer reported it.
Status run(cli::Shell shell, cli::CommandNode& tree, std::string_view program, const Writer& write);

}  // namespace skiv::commands::completion

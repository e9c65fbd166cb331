#include "commands/completion.hpp"

#include <string>

#include "cli/completion_script.hpp"
#include "cli/parser.hpp"

namespace skiv::commands::completion {
namespace {

std::string script_for(cli::Shell shell, const cli::CommandNode& tree) {
  switch (shell) {
    case cli::Shell::bash:
      return cli::completion::bash_script(tree);
    case cli::Shell::elvish:
      return cli::completion::elvish_script(tree);
    case cli::Shell::fish:
      return cli::completion::fish_script(tree);
    case cli::Shell::powershell:
      return cli::completion::powershell_script(tree);
    case cli::Shell::zsh:
      return cli::completion::zsh_script(tree);
  }
  return {};
}

}  // namespace

Status run(cli::Shell shell, cli::CommandNode& tree, std::string_view program, const Writer& write) {
  tree.name = program;
  cli::finish(tree);
  auto written = write(script_for(shell, tree));
  // A half-written script must not pass for a whole one. A reader that went away (quiet) is no
  // failure of ours: that error goes back as it came, for main to recognise.
  if (!written && !written.error().quiet) {
    return fail("Could not write the completion script: " + written.error().message);
  }
  return written;
}

}  // namespace skiv::commands::completion

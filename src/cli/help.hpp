// Help and usage texts of the command tree, and the forms in which arguments are shown in help
// and in the parser's errors.
//
//   std::vector<const CommandNode*> path{&root, root.find_subcommand("issue")};
//   std::string text = cli::help_text(path, cli::help_width(STDOUT_FILENO));
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "cli/define.hpp"

namespace skiv::cli {

// How an argument is named in errors: "--state <STATE>", "--web", "--json [<FIELDS>]",
// "<NUMBER>", "<GIT_FLAGS>...".
std::string display(const Arg& arg);

// "skiv issue list [OPTIONS]", "skiv issue [OPTIONS] <COMMAND>", from the root down.
std::string usage(std::span<const CommandNode* const> path);

// The whole help of the last command of the path, ending in a line feed.
std::string help_text(std::span<const CommandNode* const> path, std::size_t width);

// The width help is wrapped to: COLUMNS, else the terminal of `fd`, else 100; never above 100.
std::size_t help_width(int fd);

}  // namespace skiv::cli

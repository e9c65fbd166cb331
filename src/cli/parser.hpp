// The command-line parser: checks an argument list against a finished command tree and leaves
// the matches; words its own errors, help and version texts; and turns a parse error into the
// program's outcome.
//
//   cli::CommandNode tree = cli::Cli::command_tree();     // finished
//   auto matches = cli::parse(tree, args);                // args[0] is the program's name
//   if (!matches) return cli::parse_error_outcome(matches.error());
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/define.hpp"
#include "error.hpp"

namespace skiv::cli {

// Completes a tree once it is built: passes the global options and the version down to every
// command, and adds -h/--help and -V/--version to every command and the `help` subcommand to
// every group. Parsing, help and completion all work on a finished tree. Idempotent.
void finish(CommandNode& root);

// Parses `args` (the program's name first) against the finished tree.
std::expected<Matches, ParseError> parse(const CommandNode& root, std::span<const std::string> args);

// The help of the command at `path` (names from the root down), wrapped to `width` columns
// (never more than 100).
std::string render_help(const CommandNode& root, std::span<const std::string> path,
                        std::size_t width);

// Help and version: printed on stdout, success. A group given nothing: its help on stderr, a
// quiet usage error. Anything else: a usage error whose message is the headline, the tip in
// brackets and " See --help.".
Status parse_error_outcome(const ParseError& error);

// The one-line message of step 3 above, from a parser error text.
std::string one_line_message(std::string_view text);

// What main writes on stderr for an error: "skiv: {message}\n" with the message's trailing
// Unicode white space removed; nothing for a quiet error or an empty message.
std::string error_line(const Error& error);

}  // namespace skiv::cli

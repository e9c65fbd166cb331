// Command aliases: before parsing, a first word that names an alias in the configuration is
// replaced by the alias's words (placeholders $1, $2... filled from the arguments after it).
// An expansion starting with "!" is a shell alias: it runs through sh and ends the run.
//
//   SKIV_TRY_ASSIGN(auto outcome, alias::expand(std::move(args)));
//   if (auto* shell = std::get_if<alias::ShellExit>(&outcome)) return shell->code == 0 ? 0 : 1;
//   auto& argv = std::get<std::vector<std::string>>(outcome);
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"

namespace skiv::alias {

// A shell alias ran; its exit code (1 when a signal ended the shell).
struct ShellExit {
  int code = 0;
};

// The arguments to parse (unchanged or rewritten), or the exit of a shell alias.
using Outcome = std::variant<std::vector<std::string>, ShellExit>;

// `args` starts with the program's path. The configuration is read only when the first word
// does not start with "-" and is not a built-in command; its errors end the run.
Result<Outcome> expand(std::vector<std::string> args);

// A top-level command name of the command tree, or "help".
bool is_builtin_command(std::string_view word);

// Splits a word alias like a shell would, without expanding anything: quotes, backslashes,
// "" as an empty word. Fails (Usage) with "Unclosed quote in `{}`."
Result<std::vector<std::string>> split_words(std::string_view expansion);

// Puts the arguments into $n, $n-1 ... $1 of each word (textually, no quoting), then appends
// the arguments no placeholder used.
std::vector<std::string> fill_placeholders(const std::vector<std::string>& words,
                                           const std::vector<std::string>& rest);

// What runs for a shell alias: the script for `sh -c` and its positional parameters. The
// arguments stay data: "$1"... become the shell's own parameters ("${12}" for two digits), and
// an argument no placeholder names is appended as one quoted word.
struct ShellCommand {
  std::string script;
  std::vector<std::string> args;  // $1, $2 ...
};
ShellCommand shell_command(std::string_view text, const std::vector<std::string>& rest);

}  // namespace skiv::alias

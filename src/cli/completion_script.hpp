// Completion scripts for bash, elvish, fish, powershell and zsh, written from a finished command
// tree (help, version and the global options already passed down), so that a shell offers
// exactly what the parser accepts.
//
//   std::string text = cli::completion::zsh_script(finished_root);
//
// Every script registers its completions under the root's name, offers the commands,
// subcommands, options (long and short) and enum value names of the whole tree (aliases and
// hidden commands never), and shows help texts as descriptions where the shell can. Nothing
// of the environment reaches a script: neither option defaults nor values read from
// environment variables are written into it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/define.hpp"

namespace skiv::cli::completion {

std::string bash_script(const CommandNode& root);
std::string elvish_script(const CommandNode& root);
std::string fish_script(const CommandNode& root);
std::string powershell_script(const CommandNode& root);
std::string zsh_script(const CommandNode& root);

// ---- What the generators share: the tree flattened into the nodes a shell can reach. ----

enum class ValueKind {
  none,    // a flag
  text,    // any text: nothing to offer
  path,    // a file or directory
  choice,  // one of `choices`
};

struct Value {
  ValueKind kind = ValueKind::none;
  std::vector<const PossibleValue*> choices;  // names and help lines, in order
};

struct Option {
  std::string long_name;   // "--state", or empty
  std::string short_name;  // "-s", or empty
  std::string help;        // on one line
  Value value;
  bool value_optional = false;  // given bare it takes no value (`--json`)
};

struct Positional {
  std::string value_name;
  std::string help;
  Value value;
  bool repeatable = false;  // takes every remaining word
};

struct Subcommand {
  std::string name;
  std::string about;  // on one line
};

struct Node {
  std::vector<std::string> path;  // names from the root: {"skiv", "issue", "list"}
  std::string key;                // the path joined by single spaces
  std::vector<Subcommand> subcommands;  // the visible ones
  std::vector<Option> options;          // its own and the global ones above it
  std::vector<Positional> positionals;
};

// The root and every command below it that is not hidden, parents before children.
std::vector<Node> reachable_nodes(const CommandNode& root);

// A help text on one line: line breaks and tabs become spaces.
std::string one_line(std::string_view text);

// A text in POSIX single quotes, as bash and zsh read it: 'it'\''s'.
std::string sh_quoted(std::string_view text);

// A name usable in a shell function's name: letters, digits and "_" kept, the rest "_".
std::string identifier(std::string_view name);

}  // namespace skiv::cli::completion

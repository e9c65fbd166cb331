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

// A candidate a script offers: a name with its help text on one line.
struct Entry {
  std::string name;
  std::string help;
};

// Where a value can be offered: an option's names ("--state", "-s") or a positional's "#N",
// with a value that is a choice or a path.
struct ValueSlot {
  std::vector<std::string> names;
  Value value;
};

struct Node {
  std::vector<std::string> path;  // names from the root: {"skiv", "issue", "list"}
  std::string key;                // the path joined by single spaces
  std::vector<Subcommand> subcommands;  // the visible ones
  std::vector<Option> options;          // its own and the global ones above it
  std::vector<Positional> positionals;

  // The same, laid out as every script's table of nodes holds it.
  std::vector<std::string> children;  // the subcommands' names
  std::vector<Entry> option_names;    // every long and short name, with its option's help
  std::vector<std::string> takes;     // names of the options that always take a value
  std::vector<std::string> optional;  // names of those that take one only when one follows
  std::vector<ValueSlot> value_slots;  // options first, then positionals
  bool repeat_last = false;            // the last positional takes every remaining word
};

// The root and every command below it that is not hidden, parents before children.
std::vector<Node> reachable_nodes(const CommandNode& root);

// A help text on one line: line breaks and tabs become spaces.
std::string one_line(std::string_view text);

// A text in POSIX single quotes, as bash and zsh read it: 'it'\''s'.
std::string sh_quoted(std::string_view text);

// The `case` pattern of a value slot in the bash and zsh scripts: "KEY|NAME", quoted, for each
// of the slot's names, joined by `separator`.
std::string sh_case_label(const Node& node, const ValueSlot& slot, std::string_view separator);

// A name usable in a shell function's name: letters, digits and "_" kept, the rest "_".
std::string identifier(std::string_view name);

// The loop that bash and zsh run over the words before the cursor, in the syntax both read: it
// moves `node` down through the subcommands named, calling `{fn}_node "$node"` at each, counts
// positionals in `index`, sets `dashdash` after "--", and sets `pending` to an option whose
// value is the word under the cursor. It reads the arrays `words`, and the variables `cur`,
// `takes` and `optional` that `{fn}_node` sets.
struct WordWalk {
  std::string_view fn;        // the script's function prefix: "_skiv"
  std::string_view first;     // index of the first word after the program's name
  std::string_view cursor;    // index of the word under the cursor
  std::string_view children;  // expands to the subcommand names, each between blanks: " a b "
};
std::string sh_word_walk(const WordWalk& walk);

}  // namespace skiv::cli::completion

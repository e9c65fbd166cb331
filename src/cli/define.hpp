// The declarative command tree: command nodes and argument nodes held as plain data. One tree
// drives parsing, help, completion and the alias built-in test. Records bind their fields to
// argument nodes through cli/record.hpp, which is how definitions are written:
//
//   void IssueListArgs::define(cli::Def<IssueListArgs>& d) {
//     d.option(&IssueListArgs::state, "state").short_name('s').value_name("STATE")
//         .default_value(cli::defaults::issue_state());
//     d.option(&IssueListArgs::label, "label").short_name('l').value_name("LABEL").help("...");
//     d.option(&IssueListArgs::limit, "limit").short_name('L').default_value(cli::defaults::limit_20());
//   }
//   void IssueViewArgs::define(cli::Def<IssueViewArgs>& d) {
//     d.positional(&IssueViewArgs::number, "number").value_name("NUMBER").required();
//   }
//   void IssueCreateArgs::define(cli::Def<IssueCreateArgs>& d) {
//     d.option(&IssueCreateArgs::title, "title").short_name('t');
//     d.include(&IssueCreateArgs::body_args);          // an embedded record, at its row
//   }
//   d.group("which", {"number", "title"}, cli::Pick::exactly_one);   // a constraining group
//   cli::CommandNode node = cli::command<IssueListArgs>("list", "List issues");
//
// The field's type decides the value check, so a record and its argument cannot disagree:
//   bool                                      flag
//   std::string, std::optional<std::string>   text (one value)
//   std::vector<std::string>                  text, repeatable
//   std::uint64_t, std::optional<uint64_t>    number (also counts: the same decimal form)
//   std::vector<std::uint64_t>                number, repeatable
//   std::optional<std::filesystem::path>      path
//   E, std::optional<E> (cli::EnumInfo<E>)    one of the enum's values (names, aliases, help)
// `.check(fn)` replaces the check with a parser of the same value type
// (cli::parse_claim_ttl, the chunk-size parser).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace skiv::cli {

enum class Action { one, repeatable, flag };

// Why a value was refused; the parser words the error around it.
struct ValueError {
  enum class Kind { invalid_value, validation, invalid_utf8 } kind = Kind::validation;
  std::string reason;  // validation: the reason text of the check
};

// A checked value as the parser stores it: text (and paths, as typed), a number or count, a
// flag's truth, or an enum value's position in its list.
using Value = std::variant<std::string, std::uint64_t, bool>;

// Checks one value and turns it into the stored form.
using ValueParser = std::function<std::expected<Value, ValueError>(std::string_view)>;

struct PossibleValue {
  std::string name;
  std::vector<std::string> aliases;  // accepted, never listed or completed
  std::string help;                  // may be empty
};

struct Arg {
  std::string id;
  std::string long_name;  // empty: a positional (or a short-only option)
  char short_name = 0;
  std::string value_name;
  std::string help;
  Action action = Action::one;
  ValueParser parse;                    // null: any text
  std::vector<PossibleValue> possible;  // a value enum's values, in order
  bool hide_possible_values = false;
  bool is_path = false;
  std::optional<std::string> default_value;
  std::optional<std::string> bare_value;  // an option that takes zero or one value
  bool required = false;
  bool global = false;
  std::string env;                       // environment variable bound to it
  std::optional<std::string> env_value;  // its value, read when the tree is built
  std::vector<std::string> conflicts;    // ids of the same command
  std::vector<std::string> requires_;    // ids of the same command
  bool last = false;                     // takes the values after "--"
  std::size_t max_values = 0;            // repeatable: the most values it takes (0: no limit)
  std::string heading;                   // help heading, instead of "Options"
  // Set by finish(): the built-in help and version options, and the copies of global options
  // passed down from the command that defines them.
  enum class Builtin { none, help, version } builtin = Builtin::none;
  bool propagated = false;

  bool positional() const { return long_name.empty() && short_name == 0; }
  bool takes_value() const { return action != Action::flag; }
};

// A named set of arguments. A record's own group (named after it) constrains nothing; a few
// commands declare groups that demand one or at least one of their members.
struct ArgGroup {
  std::string id;
  std::vector<std::string> members;
  bool required = false;
  bool multiple = true;
};

// The parsed values of one command level, stored under argument ids (flags always stored,
// false when absent), and the chosen subcommand with its own level.
struct Matches {
  std::vector<std::pair<std::string, std::vector<Value>>> values;  // id -> values, in order
  std::string subcommand;                                          // empty: none
  std::vector<Matches> sub;  // the chosen subcommand's level: empty or one element

  // The values stored under `id`, or null.
  std::vector<Value>* find(std::string_view id);
  const std::vector<Value>* find(std::string_view id) const;
  // Takes the values stored under `id` out (empty when there are none).
  std::vector<Value> take(std::string_view id);

  bool operator==(const Matches&) const = default;
};

struct CommandNode {
  std::string name;
  std::string about;
  std::string after_help;
  bool group = false;   // needs a subcommand
  bool hidden = false;  // left out of its parent's help list
  std::string version;  // set on every node by finish()
  std::vector<Arg> args;
  std::vector<ArgGroup> groups;
  std::vector<CommandNode> subcommands;
  bool finished = false;
  bool help_command = false;  // the `help` subcommand finish() adds to every group

  const CommandNode* find_subcommand(std::string_view wanted) const;
  const Arg* find_arg(std::string_view id) const;

  // Chainable settings for the places that build nodes.
  CommandNode&& with_after_help(std::string text) && {
    after_help = std::move(text);
    return std::move(*this);
  }
  CommandNode&& with_hidden() && {
    hidden = true;
    return std::move(*this);
  }
};

// An error of the command-line parser or of reading its result into records. `text` is the
// parser's whole error text ("error: ...", an optional "tip: ..." line, a usage line and a
// closing hint); for help and version it is the text to print.
struct ParseError {
  enum class Kind {
    display_help,         // asked for: printed on stdout, status 0
    display_version,      // asked for: printed on stdout, status 0
    help_on_missing,      // a group given nothing: help on stderr, status 2, no error line
    missing_subcommand,
    invalid_subcommand,
    missing_argument,
    unknown_argument,
    invalid_value,
    validation,
    invalid_utf8,
    too_many_values,   // an option of one value given twice
    missing_value,     // an option at the end of the line without its value
    conflict,
    unexpected_value,  // a flag given a value, a positional too many
  } kind;
  std::string text;
};

}  // namespace skiv::cli

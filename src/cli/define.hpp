// The declarative command tree: command nodes and argument nodes held as plain data, and the
// typed binding of each argument to a field of its record. One tree drives parsing, help,
// completion and the alias built-in test.
//
//   void IssueListArgs::define(cli::Def<IssueListArgs>& d) {
//     d.option(&IssueListArgs::state, "state").short_name('s').value_name("STATE")
//         .help("Which issues: open, closed or all").default_value(defaults::open_state());
//     d.option(&IssueListArgs::label, "label").short_name('l').value_name("LABEL").help("...");
//     d.positional(&IssueViewArgs::number, "number").value_name("NUMBER").required();
//     d.include(&IssueCreateArgs::body_args);          // an embedded record, at its row
//   }
//   cli::Command node = cli::command<IssueListArgs>("list", "List issues");
//
// The field's type decides the value check, so a record and its argument cannot disagree:
//   bool                                     flag
//   std::string, std::optional<std::string>  text (one value)
//   std::vector<std::string>                 text, repeatable
//   std::uint64_t, std::optional<uint64_t>   number (also counts: the same decimal form)
//   std::vector<std::uint64_t>               number, repeatable
//   std::optional<std::filesystem::path>     path
//   an enum E with cli::EnumInfo<E>          one of the enum's values (names, aliases, help)
// `.check(fn)` replaces the check with a parser of the same value type
// (parse_claim_ttl, the chunk-size parser).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skiv::cli {

enum class Action { one, repeatable, flag };

// Why a value was refused; the parser words the error around it.
struct ValueError {
  enum class Kind { invalid_value, validation, invalid_utf8 } kind = Kind::validation;
  std::string reason;  // validation: the reason text of the check
};

struct PossibleValue {
  std::string name;
  std::vector<std::string> aliases;  // accepted, never listed or completed
  std::string help;                  // may be empty
};

struct Arg {
  std::string id;
  std::string long_name;  // empty: a positional
  char short_name = 0;
  std::string value_name;
  std::string help;
  Action action = Action::one;
  // Checks one value; nothing when it is good. Null: any text.
  std::function<std::optional<ValueError>(std::string_view)> check;
  std::vector<PossibleValue> possible;  // a value enum's values, in order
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
  std::string heading;                   // help heading, instead of "Options"

  bool positional() const { return long_name.empty() && short_name == 0; }
};

struct ArgGroup {
  std::string id;
  std::vector<std::string> members;
  bool required = false;
  bool multiple = true;
};

// The parsed values of one command level, stored under argument ids, and the chosen
// subcommand with its own level.
struct Matches {
  std::vector<std::pair<std::string, std::vector<std::string>>> values;  // id -> texts
  std::string subcommand;                                                 // empty: none
  std::unique_ptr<Matches> sub;
};

struct Command {
  std::string name;
  std::string about;
  std::string after_help;
  bool group = false;   // needs a subcommand
  bool hidden = false;  // left out of its parent's help list
  std::string version;  // set on every node by finish()
  std::vector<Arg> args;
  std::vector<ArgGroup> groups;
  std::vector<Command> subcommands;
  bool finished = false;

  const Command* find_subcommand(std::string_view name) const;
};

}  // namespace skiv::cli

/*
 * Turns command-line words into nested Matches for a tree of CommandNodes. finish walks the tree
 * once: it copies global arguments into descendants, adds --help and --version, and gives each
 * group a help subcommand. parse depends on finish having run, because those built-ins exist only
 * afterwards. A Parser holds one Level per chosen command; each word goes to long, short,
 * positional or subcommand handling, and store and put record it at the level that owns the
 * argument. At the end, a group with no subcommand shows help or fails; otherwise every level gets
 * defaults and required checks, and the levels are nested.
 */
#include "cli/parser.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "cli/help.hpp"
#include "textutil.hpp"

namespace skiv::cli {

namespace {

// Words closer than this (Jaro-Winkler) are offered as "a similar ... exists".
constexpr double kSimilarEnough = 0.7;

// Returns the name with the highest score strictly above kSimilarEnough, or nothing. Ties keep the
// earlier name, so scores 0.65, 0.8, 0.8 pick the second name. An empty list gives nothing.
std::optional<std::string> closest(std::string_view word, const std::vector<std::string>& names) {
  std::optional<std::string> best;
  double best_score = kSimilarEnough;
  for (auto& name : names) {
    double score = textutil::similarity(word, name);
    if (score > best_score) {
      best_score = score;
      best = name;
    }
  }
  return best;
}

// The tip for a word that looks like an option but may be meant as a value.
std::string as_value_tip(std::string_view shown) {
  // For shown "-x" this gives "to pass '-x' as a value, use '-- -x'".
  std::string word(shown);
  return "to pass '" + word + "' as a value, use '-- " + word + "'";
}

// True when `word` names the help option (`-h`, `--help`) of `command`.
bool is_help_option(const CommandNode& command, std::string_view word) {
  // Only arguments marked Builtin::help count. The short form must be exactly two characters, and
  // the long form must match the whole rest of the word, so "--help=x" is not a match here.
  return std::any_of(command.args.begin(), command.args.end(), [&](const Arg& a) {
    if (a.builtin != Arg::Builtin::help) return false;
    bool is_short =
        a.short_name != 0 && word.size() == 2 && word[0] == '-' && word[1] == a.short_name;
    return is_short || (word.starts_with("--") && word.substr(2) == a.long_name);
  });
}

bool has_long(const CommandNode& node, std::string_view name) {
  return std::any_of(node.args.begin(), node.args.end(),
                     [&](const Arg& a) { return a.long_name == name; });
}
bool has_short(const CommandNode& node, char c) {
  return std::any_of(node.args.begin(), node.args.end(),
                     [&](const Arg& a) { return a.short_name == c; });
}

// The built-in flag every node has (--help, --version), unless the node names its own; the
// short name only when the node leaves it free.
void add_builtin(CommandNode& node, std::string_view name, char short_name, std::string_view help,
                 Arg::Builtin builtin) {
  // A node that declares its own long name keeps it, and no built-in is added.
  if (has_long(node, name)) return;
  Arg arg;
  arg.id = name;
  arg.long_name = name;
  // A short name of 0 means the built-in has no short form, so a node's own "-h" or "-V" keeps
  // working.
  arg.short_name = has_short(node, short_name) ? 0 : short_name;
  arg.help = help;
  arg.action = Action::flag;
  arg.builtin = builtin;
  node.args.push_back(std::move(arg));
}

void finish_node(CommandNode& node, const std::vector<const Arg*>& inherited,
                 const std::string& version) {
  // The finished flag makes repeat calls and shared subtrees no-ops.
  if (node.finished) return;
  node.finished = true;
  node.version = version;
  node.args.reserve(node.args.size() + inherited.size() + 2);
  for (const Arg* global : inherited) {
    // An argument the node declares itself wins over a global with the same id.
    if (node.find_arg(global->id) != nullptr) continue;
    node.args.push_back(*global);
    // The propagated mark lets origin_of store the value at the level that declared the argument,
    // and lets positional and finish_level skip the copy.
    node.args.back().propagated = true;
  }
  add_builtin(node, "help", 'h', "Print help", Arg::Builtin::help);
  add_builtin(node, "version", 'V', "Print version", Arg::Builtin::version);

  // The node's own globals join those passed to it; its args no longer grow from here on, so
  // pointers into them stay valid while the subtree is finished.
  std::vector<const Arg*> passed = inherited;
  for (auto& arg : node.args) {
    // Only the node's own globals are added, because the copies it received are already in
    // inherited.
    if (arg.global && !arg.propagated) passed.push_back(&arg);
  }
  // The help subcommand is added after this recursion and marked finished by hand, so it gets no
  // copied globals and no --help or --version.
  for (auto& sub : node.subcommands) finish_node(sub, passed, version);
  if (node.group && node.find_subcommand("help") == nullptr) {
    CommandNode help_cmd;
    help_cmd.name = "help";
    help_cmd.about = "Print this message or the help of the given subcommand(s)";
    help_cmd.help_command = true;
    help_cmd.finished = true;
    help_cmd.version = version;
    Arg names;
    names.id = "subcommand";
    names.value_name = "COMMAND";
    names.action = Action::repeatable;
    names.help = "Print help for the subcommand(s)";
    help_cmd.args.push_back(std::move(names));
    node.subcommands.push_back(std::move(help_cmd));
  }
}

// One per command on the chosen path, root first; holds the values stored for that command's
// arguments.
struct Level {
  const CommandNode* node;
  Matches matches;
  std::vector<std::string> given;  // ids given on the command line, stored at this level
  // Index into the node's ordinary positional slots; it stays put on a repeatable slot, so that
  // slot takes every later positional.
  std::size_t next_positional = 0;
  bool any_word = false;  // a word of the command line was taken at this level
};

class Parser {
 public:
  // The root is always level 0. Reading starts at args_[1], so args_[0] is never parsed.
  Parser(const CommandNode& root, std::span<const std::string> args) : args_(args) {
    levels_.push_back({&root, {}, {}, 0, false});
  }

  std::expected<Matches, ParseError> run();

 private:
  using Failure = std::optional<ParseError>;

  std::vector<const CommandNode*> path() const {
    std::vector<const CommandNode*> out;
    for (auto& level : levels_) out.push_back(level.node);
    return out;
  }
  const CommandNode& node() const { return *levels_.back().node; }

  // Builds "error: <headline>", then the detail, an indented tip, the usage of the current path
  // and a pointer to --help. one_line_message relies on this layout.
  ParseError error(ParseError::Kind kind, const std::string& headline,
                   const std::string& tip = {}, const std::string& detail = {}) const {
    std::string text = "error: " + headline + "\n";
    if (!detail.empty()) text += detail;
    if (!tip.empty()) text += "\n  tip: " + tip + "\n";
    text += "\nUsage: " + usage(path()) + "\n\nFor more information, try '--help'.\n";
    return {kind, std::move(text)};
  }

  ParseError show_help(std::vector<const CommandNode*> at, ParseError::Kind kind) const {
    // Help shown because a group got nothing is wrapped to the width of stderr, where it is
    // written; help that was asked for uses stdout.
    int fd = kind == ParseError::Kind::help_on_missing ? STDERR_FILENO : STDOUT_FILENO;
    return {kind, help_text(at, help_width(fd))};
  }

  // What --help or --version given at the current level shows; nothing for other options.
  Failure builtin_outcome(const Arg& arg) const {
    if (arg.builtin == Arg::Builtin::help) return show_help(path(), ParseError::Kind::display_help);
    if (arg.builtin == Arg::Builtin::version) {
      // The version text is always prefixed "skiv ", whichever node was reached.
      return ParseError{ParseError::Kind::display_version, "skiv " + node().version + "\n"};
    }
    return std::nullopt;
  }

  // A word that names no subcommand of `names`, with the nearest one as a tip.
  ParseError unknown_subcommand(const std::string& shown,
                                const std::vector<std::string>& names) const {
    std::string tip;
    if (auto near = closest(shown, names)) tip = "a similar subcommand exists: '" + *near + "'";
    return error(ParseError::Kind::invalid_subcommand, "unrecognized subcommand '" + shown + "'",
                 tip);
  }

  Failure long_option(std::string_view word);
  Failure short_options(std::string_view word);
  Failure positional(std::string_view word);
  Failure help_command();
  Failure take_value(const Arg& arg, std::optional<std::string_view> attached);
  // A value from the command line, checked against the arguments given before it.
  Failure store(const Arg& arg, std::string_view text);
  // Checks a value and adds it to the matches of a level.
  Failure put(std::size_t index, const Arg& arg, std::string_view text);
  Failure value_error(const Arg& arg, std::string_view text, const ValueError& e) const;
  Failure finish_level(std::size_t index);
  Failure check_groups(std::size_t index);
  std::size_t origin_of(const Arg& arg) const;

  bool more() const { return next_ < args_.size(); }

  // A view only: the caller's strings must outlive the parser.
  std::span<const std::string> args_;
  std::size_t next_ = 1;
  bool trailing_ = false;  // after "--"
  std::vector<Level> levels_;
  // Depth of the command level current when each global was last given, used by store to tell a
  // repeat at one depth from a repeat deeper down.
  std::map<std::string, std::size_t, std::less<>> global_depth_;  // where a global was given
};

// Own arguments belong to the deepest level. A propagated copy belongs to the first level that
// declares the argument itself. For a --repo declared on the root and given after "issue list",
// levels are root, issue and list, and the origin is 0.
std::size_t Parser::origin_of(const Arg& arg) const {
  if (!arg.propagated) return levels_.size() - 1;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    const Arg* own = levels_[i].node->find_arg(arg.id);
    if (own != nullptr && !own->propagated) return i;
  }
  return levels_.size() - 1;
}

std::optional<ParseError> Parser::value_error(const Arg& arg, std::string_view text,
                                              const ValueError& e) const {
  // Shown text is made valid UTF-8 for the message, so the raw value never goes into the error
  // text.
  std::string shown = textutil::utf8_lossy(text);
  switch (e.kind) {
    case ValueError::Kind::invalid_value: {
      // The possible values stay in the headline: it is the one line that reaches the user.
      std::string headline = "invalid value '" + shown + "' for '" + display(arg) + "'";
      std::vector<std::string> names;
      for (auto& v : arg.possible) names.push_back(v.name);
      if (!names.empty()) {
        headline += " [possible values: ";
        for (std::size_t i = 0; i < names.size(); ++i) headline += (i ? ", " : "") + names[i];
        headline += "]";
      }
      std::string tip;
      // Compares the typed value with the possible names; with no possible values there is no tip.
      if (auto near = closest(shown, names)) tip = "a similar value exists: '" + *near + "'";
      return error(ParseError::Kind::invalid_value, headline, tip);
    }
    case ValueError::Kind::validation:
      return error(ParseError::Kind::validation,
                   "invalid value '" + shown + "' for '" + display(arg) + "': " + e.reason);
    case ValueError::Kind::invalid_utf8:
      break;
  }
  // Reached for invalid_utf8 and for any kind the switch does not return on.
  return error(ParseError::Kind::invalid_utf8, "invalid UTF-8 was detected in one or more arguments");
}

std::optional<ParseError> Parser::store(const Arg& arg, std::string_view text) {
  // Repeat, cap and conflict checks all use the origin level, so a global given at two depths is
  // seen as one argument.
  std::size_t origin = origin_of(arg);
  Level& level = levels_[origin];
  bool seen = std::find(level.given.begin(), level.given.end(), arg.id) != level.given.end();
  if (seen && arg.action != Action::repeatable) {
    // A global given again deeper down replaces the earlier value; twice at one depth is an error.
    auto depth = global_depth_.find(arg.id);
    // Example: "skiv --repo a issue --repo b". The first value is recorded at depth 0. At depth 1
    // the id is seen, 0 < 1, so "a" is taken out and "b" replaces it; "--repo a --repo b" at one
    // depth fails instead.
    if (arg.global && depth != global_depth_.end() && depth->second < levels_.size() - 1) {
      level.matches.take(arg.id);
    } else {
      return error(ParseError::Kind::too_many_values,
                   "the argument '" + display(arg) + "' cannot be used multiple times");
    }
  }
  // Caps how many values a repeatable argument may collect. After a global is replaced, find may
  // return null and the cap does not apply.
  if (seen && arg.max_values > 0) {
    const auto* stored = level.matches.find(arg.id);
    if (stored != nullptr && stored->size() >= arg.max_values) {
      return error(ParseError::Kind::too_many_values,
                   "unexpected value '" + textutil::utf8_lossy(text) + "' for '" + display(arg) +
                       "' found; no more were expected");
    }
  }
  // A conflict counts if either argument lists the other, and only among ids given at the same
  // origin level.
  for (auto& other_id : level.given) {
    const Arg* other = level.node->find_arg(other_id);
    if (other == nullptr || other_id == arg.id) continue;
    auto names = [](const Arg& a, const std::string& id) {
      return std::find(a.conflicts.begin(), a.conflicts.end(), id) != a.conflicts.end();
    };
    if (names(arg, other_id) || names(*other, arg.id)) {
      return error(ParseError::Kind::conflict, "the argument '" + display(arg) +
                                                   "' cannot be used with '" + display(*other) + "'");
    }
  }
  // The id is recorded once even for repeatable arguments, and only for values from the command
  // line.
  if (!seen) level.given.push_back(arg.id);
  if (arg.global) global_depth_[arg.id] = levels_.size() - 1;
  return put(origin, arg, text);
}

// Converts one text and appends it under the argument's id, keeping the order given. finish_level
// calls this directly for defaults, so fallback values skip the repeat, conflict and given
// bookkeeping in store.
std::optional<ParseError> Parser::put(std::size_t index, const Arg& arg, std::string_view text) {
  Value value;
  if (arg.action == Action::flag) {
    // A flag's text is ignored; every occurrence stores true.
    value = true;
  } else if (arg.parse) {
    auto parsed = arg.parse(text);
    if (!parsed) return value_error(arg, text, parsed.error());
    value = std::move(*parsed);
  } else if (!arg.is_path && !textutil::is_utf8(text)) {
    return value_error(arg, text, {ValueError::Kind::invalid_utf8, {}});
  } else {
    value = std::string(text);
  }
  Matches& matches = levels_[index].matches;
  auto* list = matches.find(arg.id);
  if (list == nullptr) {
    matches.values.emplace_back(arg.id, std::vector<Value>{});
    list = &matches.values.back().second;
  }
  list->push_back(std::move(value));
  return std::nullopt;
}

std::optional<ParseError> Parser::take_value(const Arg& arg, std::optional<std::string_view> attached) {
  // An attached value is used as is, even when empty or starting with '-'.
  if (attached) return store(arg, *attached);
  // A word that looks like an option is not taken as a value ("-" alone is a value).
  bool next_is_value = more() && (args_[next_].empty() || args_[next_][0] != '-' || args_[next_] == "-");
  // With a bare_value the value is optional: "--json --web" stores the bare value and leaves
  // "--web" to be read next, while "--json number" takes "number".
  if (arg.bare_value) {
    if (next_is_value) return store(arg, args_[next_++]);
    return store(arg, *arg.bare_value);
  }
  if (!next_is_value) {
    return error(ParseError::Kind::missing_value,
                 "a value is required for '" + display(arg) + "' but none was supplied");
  }
  return store(arg, args_[next_++]);
}

std::optional<ParseError> Parser::long_option(std::string_view word) {
  std::string_view body = word.substr(2);
  std::optional<std::string_view> attached;
  // Splits at the first '=': "--state=open" gives body "state" and value "open", and "--state="
  // gives an empty value.
  if (auto eq = body.find('='); eq != std::string_view::npos) {
    attached = body.substr(eq + 1);
    body = body.substr(0, eq);
  }
  const Arg* arg = nullptr;
  for (auto& a : node().args) {
    // No break: if two arguments share a long name, the later one is used.
    if (!a.long_name.empty() && a.long_name == body) arg = &a;
  }
  if (arg == nullptr) {
    std::vector<std::string> names;
    for (auto& a : node().args) {
      if (!a.long_name.empty()) names.push_back(a.long_name);
    }
    std::string shown = textutil::utf8_lossy(word);
    std::string tip;
    // Suggestions compare only the name part, without "--" or an attached value.
    if (auto near = closest(textutil::utf8_lossy(body), names)) {
      tip = "a similar argument exists: '--" + *near + "'";
    } else if (std::any_of(node().args.begin(), node().args.end(),
                           [](const Arg& a) { return a.positional(); })) {
      // The as-a-value tip is offered only when no similar name exists and the node takes
      // positionals.
      tip = as_value_tip(shown);
    }
    return error(ParseError::Kind::unknown_argument, "unexpected argument '" + shown + "' found", tip);
  }
  // --help and --version end parsing here, before any attached value is checked.
  if (auto shown = builtin_outcome(*arg)) return shown;
  if (arg->action == Action::flag) {
    if (attached) {
      return error(ParseError::Kind::unexpected_value,
                   "unexpected value '" + textutil::utf8_lossy(*attached) + "' for '" +
                       display(*arg) + "' found; no more were expected");
    }
    return store(*arg, {});
  }
  return take_value(*arg, attached);
}

std::optional<ParseError> Parser::short_options(std::string_view word) {
  // Walks a cluster: in "-ab" each flag is stored in turn. The first option that takes a value
  // consumes the rest of the word, or the next word when it is last.
  for (std::size_t j = 1; j < word.size(); ++j) {
    char c = word[j];
    const Arg* arg = nullptr;
    for (auto& a : node().args) {
      if (a.short_name != 0 && a.short_name == c) arg = &a;
    }
    if (arg == nullptr) {
      // An ASCII letter is shown as "-c". A non-ASCII byte cannot be shown on its own, so the
      // whole word is shown.
      std::string shown =
          static_cast<unsigned char>(c) < 0x80 ? std::string("-") + c : textutil::utf8_lossy(word);
      std::string tip;
      if (std::any_of(node().args.begin(), node().args.end(),
                      [](const Arg& a) { return a.positional(); })) {
        tip = as_value_tip(textutil::utf8_lossy(word));
      }
      return error(ParseError::Kind::unknown_argument, "unexpected argument '" + shown + "' found", tip);
    }
    if (auto shown = builtin_outcome(*arg)) return shown;
    if (arg->action == Action::flag) {
      if (auto failure = store(*arg, {})) return failure;
      continue;
    }
    std::string_view rest = word.substr(j + 1);
    if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    // "-sopen" and "-s=open" both store "open". "-s=" leaves rest empty with j+1 inside the word,
    // so an empty value is stored rather than reading the next word.
    if (!rest.empty() || j + 1 < word.size()) return take_value(*arg, rest);
    return take_value(*arg, std::nullopt);
  }
  return std::nullopt;
}

std::optional<ParseError> Parser::positional(std::string_view word) {
  Level& level = levels_.back();
  std::vector<const Arg*> slots;
  const Arg* last = nullptr;
  // Slots are the node's own positionals in declaration order; an argument marked last is kept
  // apart and filled only after "--".
  for (auto& a : node().args) {
    if (!a.positional() || a.propagated) continue;
    if (a.last) {
      last = &a;
    } else {
      slots.push_back(&a);
    }
  }
  // After "--", an argument marked last takes every word. Without one, words keep filling the
  // ordinary slots.
  if (trailing_ && last != nullptr) return store(*last, word);
  if (level.next_positional < slots.size()) {
    const Arg& slot = *slots[level.next_positional];
    if (slot.action != Action::repeatable) ++level.next_positional;
    return store(slot, word);
  }
  std::string shown = textutil::utf8_lossy(word);
  // A command with subcommands reports an extra word as an unknown subcommand, suggesting only
  // visible ones.
  if (!node().subcommands.empty()) {
    std::vector<std::string> names;
    for (auto& sub : node().subcommands) {
      if (!sub.hidden) names.push_back(sub.name);
    }
    return unknown_subcommand(shown, names);
  }
  std::string tip;
  // The "-- word" tip is given only before "--" and only when a last argument could receive it.
  if (!trailing_ && last != nullptr) tip = as_value_tip(shown);
  return error(ParseError::Kind::unexpected_value, "unexpected argument '" + shown + "' found", tip);
}

// `help [COMMAND]...` names the command whose help to show, from the group it stands in. The
// help option among the names reads as it does after any command: `skiv help -h` shows what
// `skiv --help` shows, `skiv help issue -h` what `skiv issue -h` does.
std::optional<ParseError> Parser::help_command() {
  // Starts at the group that holds "help" and descends one word at a time. A help option stops the
  // walk, and any words after it are left unread.
  std::vector<const CommandNode*> at = path();
  while (more()) {
    std::string_view word = args_[next_++];
    if (is_help_option(*at.back(), word)) break;
    const CommandNode* sub = at.back()->find_subcommand(word);
    // Naming "help" again is rejected like an unknown name, and it is left out of the suggestions.
    if (sub == nullptr || sub->help_command) {
      std::vector<std::string> names;
      for (auto& s : at.back()->subcommands) {
        if (!s.hidden && !s.help_command) names.push_back(s.name);
      }
      return unknown_subcommand(textutil::utf8_lossy(word), names);
    }
    at.push_back(sub);
  }
  return show_help(at, ParseError::Kind::display_help);
}

std::optional<ParseError> Parser::check_groups(std::size_t index) {
  Level& level = levels_[index];
  auto is_given = [&](std::string_view id) {
    return std::find(level.given.begin(), level.given.end(), id) != level.given.end();
  };
  for (auto& group : level.node->groups) {
    // Optional groups that allow several members have nothing to check.
    if (!group.required && group.multiple) continue;
    std::vector<const Arg*> present;
    std::string names;
    for (auto& id : group.members) {
      const Arg* member = level.node->find_arg(id);
      if (member == nullptr) continue;
      if (!names.empty()) names += "|";
      // Members are joined with "|": positionals by value name, options in their displayed form.
      names += member->positional() ? member->value_name : display(*member);
      if (is_given(id)) present.push_back(member);
    }
    if (group.required && present.empty()) {
      return error(ParseError::Kind::missing_argument,
                   "the following required argument was not provided: <" + names + ">");
    }
    if (!group.multiple && present.size() > 1) {
      // Names the second and first given members in the group's member order, not command-line
      // order.
      return error(ParseError::Kind::conflict, "the argument '" + display(*present[1]) +
                                                   "' cannot be used with '" + display(*present[0]) + "'");
    }
  }
  return std::nullopt;
}

// Defaults and environment values of absent arguments, then what must be present.
std::optional<ParseError> Parser::finish_level(std::size_t index) {
  Level& level = levels_[index];
  auto is_given = [&](std::string_view id) {
    return std::find(level.given.begin(), level.given.end(), id) != level.given.end();
  };
  std::vector<std::string> missing;
  for (auto& arg : level.node->args) {
    // Built-ins and propagated copies are skipped; a copy is finished at the level that declared
    // it.
    if (arg.propagated || arg.builtin != Arg::Builtin::none || is_given(arg.id)) continue;
    if (arg.action == Action::flag) {
      // An absent flag always reads as false.
      level.matches.values.emplace_back(arg.id, std::vector<Value>{false});
      continue;
    }
    // The environment value is preferred over the default; either one counts as present for
    // required.
    std::optional<std::string> fallback = arg.env_value ? arg.env_value : arg.default_value;
    if (fallback) {
      if (auto failure = put(index, arg, *fallback)) return failure;
      continue;
    }
    if (arg.required) missing.push_back(display(arg));
  }
  if (!missing.empty()) {
    std::string list;
    // Every missing argument is listed in one error, in declaration order, with singular or plural
    // wording.
    for (auto& m : missing) list += (list.empty() ? "" : ", ") + m;
    return error(ParseError::Kind::missing_argument,
                 std::string(missing.size() == 1 ? "the following required argument was not provided: "
                                                 : "the following required arguments were not provided: ") +
                     list);
  }
  if (auto failure = check_groups(index)) return failure;
  // requires_ is checked only for arguments given on the command line, not for defaults or
  // environment values.
  for (auto& id : level.given) {
    const Arg* arg = level.node->find_arg(id);
    if (arg == nullptr) continue;
    for (auto& needed : arg->requires_) {
      if (is_given(needed)) continue;
      const Arg* other = level.node->find_arg(needed);
      return error(ParseError::Kind::missing_argument,
                   "the following required argument was not provided: " +
                       (other != nullptr ? display(*other) : needed));
    }
  }
  return std::nullopt;
}

std::expected<Matches, ParseError> Parser::run() {
  while (more()) {
    std::string_view word = args_[next_++];
    // Marks the level current before the word is handled, so a subcommand word marks its parent,
    // not the new level.
    levels_.back().any_word = true;
    Failure failure;
    if (trailing_) {
      failure = positional(word);
    } else if (word == "--") {
      trailing_ = true;
    } else if (word.starts_with("--")) {
      failure = long_option(word);
    } else if (word.size() > 1 && word[0] == '-') {
      failure = short_options(word);
    } else if (const CommandNode* sub = node().find_subcommand(word)) {
      if (sub->help_command) {
        failure = help_command();
      } else {
        // Options after a subcommand word are looked up on the new node; earlier levels are no
        // longer searched directly.
        levels_.push_back({sub, {}, {}, 0, false});
      }
    } else {
      failure = positional(word);
    }
    if (failure) return std::unexpected(std::move(*failure));
  }

  if (node().group) {
    // A group given nothing at all shows its help; given something else, it is an error.
    if (!levels_.back().any_word) {
      return std::unexpected(show_help(path(), ParseError::Kind::help_on_missing));
    }
    std::string names;
    for (auto& sub : node().subcommands) {
      if (!sub.hidden) names += (names.empty() ? "" : ", ") + sub.name;
    }
    std::string who;
    for (auto* n : path()) who += (who.empty() ? "" : " ") + n->name;
    return std::unexpected(error(ParseError::Kind::missing_subcommand,
                                 "'" + who + "' requires a subcommand but one was not provided",
                                 {}, "  [subcommands: " + names + "]\n"));
  }
  // Levels are finished root first, so a problem at a shallower level is reported first.
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (auto failure = finish_level(i)) return std::unexpected(std::move(*failure));
  }
  // Nest the levels: each holds its chosen subcommand's level.
  Matches nested = std::move(levels_.back().matches);
  for (std::size_t i = levels_.size() - 1; i > 0; --i) {
    Matches parent = std::move(levels_[i - 1].matches);
    parent.subcommand = levels_[i].node->name;
    parent.sub.clear();
    parent.sub.push_back(std::move(nested));
    nested = std::move(parent);
  }
  return nested;
}

bool write_all(std::FILE* stream, std::string_view text) {
  // True only if every byte was written and the flush succeeded.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

// Every node in the tree gets the root's version.
void finish(CommandNode& root) { finish_node(root, {}, root.version); }

std::expected<Matches, ParseError> parse(const CommandNode& root, std::span<const std::string> args) {
  Parser parser(root, args);
  return parser.run();
}

std::string render_help(const CommandNode& root, std::span<const std::string> names,
                        std::size_t width) {
  std::vector<const CommandNode*> at{&root};
  // A name that matches no subcommand stops the descent, so the deepest command found has its help
  // shown.
  for (auto& name : names) {
    const CommandNode* sub = at.back()->find_subcommand(name);
    if (sub == nullptr) break;
    at.push_back(sub);
  }
  return help_text(at, width);
}

// Reduces text in error()'s layout to one line. "error: unexpected argument '--x' found", a blank
// line and "  tip: a similar argument exists: '--web'" become "unexpected argument '--x' found (a
// similar argument exists: '--web') See --help."
std::string one_line_message(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Trailing carriage returns are dropped, so CRLF text splits the same way.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  std::string headline;
  for (auto line : lines) {
    // The headline is the first non-blank line, with any repeated "error: " prefixes removed. With
    // no such line it is empty and the result starts with " See --help.".
    if (textutil::trim(line).empty()) continue;
    while (line.starts_with("error: ")) line.remove_prefix(7);
    headline = std::string(textutil::trim(line));
    break;
  }
  std::string tip_part;
  for (auto line : lines) {
    std::string_view rest = textutil::trim_start(line);
    // The tip is the first line that begins with "tip:" after leading spaces; without one, no
    // parenthesis is added.
    if (!rest.starts_with("tip:")) continue;
    rest = textutil::trim(rest);
    while (rest.starts_with("tip: ")) rest.remove_prefix(5);
    tip_part = " (" + std::string(rest) + ")";
    break;
  }
  return headline + tip_part + " See --help.";
}

std::string error_line(const Error& error) {
  // Quiet errors and empty messages print nothing. Otherwise trailing whitespace is trimmed, and
  // the message gets the "skiv: " prefix and exactly one newline.
  if (error.quiet || error.message.empty()) return {};
  return "skiv: " + std::string(textutil::trim_end(error.message)) + "\n";
}

// Help and version that were asked for are written to stdout and count as success. Help shown for
// a group given nothing goes to stderr and gives a quiet usage error. Every other kind becomes a
// usage error with a one-line message.
Status parse_error_outcome(const ParseError& error) {
  switch (error.kind) {
    case ParseError::Kind::display_help:
    case ParseError::Kind::display_version:
      // Asked for: a reader that went away does not make it a failure.
      write_all(stdout, error.text);
      return {};
    case ParseError::Kind::help_on_missing:
      write_all(stderr, error.text);
      return std::unexpected(Error::quiet_error(ErrorKind::Usage));
    default:
      return std::unexpected(Error::usage(one_line_message(error.text)));
  }
}

}  // namespace skiv::cli

/*
 * Flattens the parsed command tree into Node records, one for each command reachable by name, for
 * the shell script writers to read. collect walks the tree depth first, parent before children. It
 * gives each node its path, key, options and positionals, and passes global options down to
 * descendants. A help command instead gets a mirror of the commands beside it. reachable_nodes
 * then runs lay_out on every node to derive the name lists and value slots the scripts index.
 * String quoting helpers and a templated word walk, shared by the script writers, sit alongside.
 */
#include <algorithm>
#include <utility>

#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

// A flag returns the default-constructed Value. Choices are pointers into arg.possible, so a Value
// must not outlive the CommandNode tree it came from.
Value value_of(const Arg& arg) {
  Value value;
  if (arg.action == Action::flag) return value;
  if (!arg.possible.empty()) {
    value.kind = ValueKind::choice;
    for (const auto& possible : arg.possible) value.choices.push_back(&possible);
  } else {
    value.kind = arg.is_path ? ValueKind::path : ValueKind::text;
  }
  return value;
}

// The dashes are added here, so "state" and 's' become "--state" and "-s". An empty long name or a
// zero short name leaves that spelling empty, and lay_out skips empty spellings. value_optional
// means the option may be given bare, with no value.
Option option_of(const Arg& arg) {
  Option option;
  if (!arg.long_name.empty()) option.long_name = "--" + arg.long_name;
  if (arg.short_name != 0) option.short_name = std::string{'-', arg.short_name};
  option.help = one_line(arg.help);
  option.value = value_of(arg);
  option.value_optional = arg.bare_value.has_value();
  return option;
}

// Two options match only through a spelling that is non-empty; two options that both lack a long
// name are not equal on that account.
bool same_option(const Option& a, const Option& b) {
  return (!a.long_name.empty() && a.long_name == b.long_name) ||
         (!a.short_name.empty() && a.short_name == b.short_name);
}

void add_option(std::vector<Option>& options, Option option) {
  // The finished tree may already hold copies of the global options; one entry is enough.
  bool known = std::ranges::any_of(options, [&](const Option& o) { return same_option(o, option); });
  // The first entry wins, so the option added earlier keeps its help and value.
  if (!known) options.push_back(std::move(option));
}

// Joins with single spaces: {"skiv", "issue", "list"} becomes "skiv issue list".
std::string joined(const std::vector<std::string>& path) {
  std::string key;
  for (const auto& name : path) key += (key.empty() ? "" : " ") + name;
  return key;
}

// With with_help false, help commands are left out, so the listings under help do not offer help
// again.
std::vector<Subcommand> visible_subcommands(const CommandNode& command, bool with_help) {
  std::vector<Subcommand> subs;
  for (const auto& sub : command.subcommands) {
    if (!sub.hidden && (with_help || !sub.help_command)) {
      subs.push_back({sub.name, one_line(sub.about)});
    }
  }
  return subs;
}

// Below `help` the parser reads nothing but command names and the help option of the command
// named so far, so that option is all there is to offer besides the names.
std::vector<Option> help_options(const CommandNode& command) {
  std::vector<Option> options;
  for (const auto& arg : command.args) {
    if (arg.builtin == Arg::Builtin::help) add_option(options, option_of(arg));
  }
  return options;
}

// `skiv help issue list` names a command to show the help of: below `help` the words are the
// names of the commands beside it, and of theirs.
void collect_help_names(const CommandNode& command, std::vector<std::string> path,
                        std::vector<Node>& nodes) {
  // path is passed by value, so each recursion extends its own copy. The keys come out as, for
  // example, "skiv help issue".
  path.push_back(command.name);
  nodes.push_back({.path = path,
                   .key = joined(path),
                   .subcommands = visible_subcommands(command, false),
                   .options = help_options(command)});
  for (const auto& sub : command.subcommands) {
    if (!sub.hidden && !sub.help_command) collect_help_names(sub, path, nodes);
  }
}

void collect(const CommandNode& command, const CommandNode* parent, std::vector<std::string> path,
             const std::vector<const Arg*>& inherited_globals, std::vector<Node>& nodes) {
  path.push_back(command.name);
  Node node;
  node.path = path;
  node.key = joined(path);
  // globals gains this command's global args only for its descendants. This command already has
  // those args through its own options.
  std::vector<const Arg*> globals = inherited_globals;
  for (const auto& arg : command.args) {
    if (arg.positional()) {
      node.positionals.push_back({.value_name = arg.value_name,
                                  .help = one_line(arg.help),
                                  .value = value_of(arg),
                                  .repeatable = arg.action == Action::repeatable || arg.last});
    } else {
      add_option(node.options, option_of(arg));
      if (arg.global) globals.push_back(&arg);
    }
  }
  // A help command with a parent becomes a node offering the parent's non-help subcommands and the
  // parent's help option. These replace the options collected above. The parent's other
  // subcommands are then mirrored under the help path, so "skiv help" leads to "skiv help issue".
  if (command.help_command && parent != nullptr) {
    node.options = help_options(*parent);
    node.subcommands = visible_subcommands(*parent, false);
    nodes.push_back(std::move(node));
    for (const auto& sub : parent->subcommands) {
      if (!sub.hidden && !sub.help_command) collect_help_names(sub, path, nodes);
    }
    return;
  }
  // Inherited globals are added after the command's own options, so an own option with the same
  // spelling wins.
  for (const Arg* arg : inherited_globals) add_option(node.options, option_of(*arg));
  node.subcommands = visible_subcommands(command, true);
  nodes.push_back(std::move(node));
  for (const auto& sub : command.subcommands) {
    // Hidden subcommands are skipped along with their whole subtrees. Help commands are kept and
    // handled by the branch above.
    if (!sub.hidden) collect(sub, &command, path, globals, nodes);
  }
}

// Only choice and path values have candidates. Text values get no slot, so the scripts offer
// nothing for them.
bool offers_values(const Value& value) {
  return value.kind == ValueKind::choice || value.kind == ValueKind::path;
}

// For each non-empty spelling, lay_out adds an option_names entry. If the option takes a value,
// the spelling also goes into takes, or into optional when a bare use is allowed. For example,
// --state/-s with choices gives one slot named {"--state", "-s"}, and both spellings go into
// takes. Positionals with candidates get slots named by their index among the positionals: "#0",
// "#1".
void lay_out(Node& node) {
  for (const auto& sub : node.subcommands) node.children.push_back(sub.name);
  for (const auto& option : node.options) {
    ValueSlot slot{.names = {}, .value = option.value};
    for (const auto* name : {&option.long_name, &option.short_name}) {
      if (name->empty()) continue;
      slot.names.push_back(*name);
      node.option_names.push_back({*name, option.help});
      if (option.value.kind == ValueKind::none) continue;
      (option.value_optional ? node.optional : node.takes).push_back(*name);
    }
    if (offers_values(option.value)) node.value_slots.push_back(std::move(slot));
  }
  for (std::size_t i = 0; i < node.positionals.size(); ++i) {
    const Value& value = node.positionals[i].value;
    if (offers_values(value)) node.value_slots.push_back({{"#" + std::to_string(i)}, value});
  }
  // Set only when the last positional is repeatable; the scripts then map every later word onto
  // that positional.
  node.repeat_last = !node.positionals.empty() && node.positionals.back().repeatable;
}

}  // namespace

std::vector<Node> reachable_nodes(const CommandNode& root) {
  std::vector<Node> nodes;
  // The root is first in the result, and each parent comes before its children.
  collect(root, nullptr, {}, {}, nodes);
  for (auto& node : nodes) lay_out(node);
  return nodes;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each newline, carriage return and tab becomes one space, so the length is unchanged. A help
  // text then stays on one line and inside one tab-separated field.
  for (char c : text) out += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  return out;
}

std::string sh_quoted(std::string_view text) {
  std::string out = "'";
  // Each ' closes the quote, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Any byte that is not an ASCII letter or digit becomes _, so "my-tool" gives my_tool, and a
    // multibyte character gives one _ per byte.
    out += keep ? c : '_';
  }
  return out;
}

std::string sh_case_label(const Node& node, const ValueSlot& slot, std::string_view separator) {
  std::string label;
  for (const auto& name : slot.names) {
    if (!label.empty()) label += separator;
    // Each spelling gets its own quoted "key|name" label. With "|" as the separator the result
    // reads 'skiv issue|--state'|'skiv issue|-s'.
    label += sh_quoted(node.key + "|" + name);
  }
  return label;
}

std::string sh_word_walk(const WordWalk& walk) {
  // In the template, i + 1 == {cursor} means the next word is the one under the cursor, so a
  // value-taking option there is left pending rather than skipping that word.
  std::string out = R"(    for (( i = {first}; i < {cursor}; i++ )); do
        w=${words[i]}
        if (( dashdash )); then
            (( index++ ))
            continue
        fi
        case $w in
            (--) dashdash=1 ;;
            (--*=*) ;;
            (-?*)
                if [[ $takes == *" $w "* ]]; then
                    if (( i + 1 == {cursor} )); then pending=$w; else (( i++ )); fi
                elif [[ $optional == *" $w "* ]]; then
                    # Given bare, the option takes the next word unless that is an option.
                    if (( i + 1 == {cursor} )); then
                        [[ $cur == -* ]] || pending=$w
                    elif [[ ${words[i+1]} != -* ]]; then
                        (( i++ ))
                    fi
                fi ;;
            (*)
                if [[ {children} == *" $w "* ]]; then
                    node+=" $w"
                    index=0
                    {fn}_node "$node"
                else
                    (( index++ ))
                fi ;;
        esac
    done
)";
  const std::pair<std::string_view, std::string_view> fills[] = {
      {"{first}", walk.first}, {"{cursor}", walk.cursor}, {"{children}", walk.children},
      {"{fn}", walk.fn}};
  for (auto [mark, text] : fills) {
    // The search resumes after the inserted text, so a mark appearing inside a fill is not
    // replaced again.
    for (auto at = out.find(mark); at != std::string::npos; at = out.find(mark, at + text.size())) {
      out.replace(at, mark.size(), text);
    }
  }
  return out;
}

}  // namespace skiv::cli::completion

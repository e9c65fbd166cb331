// The fish script: fish's own `complete` declarations, one for each subcommand, option and
// positional of every command, each guarded by a condition naming the command. One function
// walks the words before the cursor (once per command line: the result is kept) to find the
// command being typed, skipping option values.
//
// Quoting: every argument sits in single quotes (where only \ and ' are escaped). A -d text is
// shown as it is; an -a text is expanded again when completing, so each word in it is escaped
// once more for fish's command-line syntax, and a value's help (if any) follows it after a tab.
#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// A word as fish's command line reads it back unchanged.
std::string fish_word(std::string_view text) {
  static constexpr std::string_view kSpecial = " $*?~%#(){}[]<>^&|;\"'\\";
  std::string out;
  for (char c : text) {
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      if (kSpecial.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string choices(const Value& value) {
  std::string out;
  for (const auto* choice : value.choices) {
    if (!out.empty()) out += ' ';
    // A tab, even with nothing after it, keeps the option's own help off every value.
    out += fish_word(choice->name) + "\\t" + fish_word(one_line(choice->help));
  }
  return out;
}

std::string condition(const std::string& fn, const Node& node, const std::string& where = "") {
  std::string code = fn + "_at " + fish_quoted(node.key);
  if (!where.empty()) code += " " + where;
  return fish_quoted(code);
}

// The arguments that make fish offer a value of this kind (or nothing).
std::string value_args(const Value& value) {
  switch (value.kind) {
    case ValueKind::none:
      return "";
    case ValueKind::text:
      return " -x";
    case ValueKind::path:
      return " -r -F";
    case ValueKind::choice:
      return " -x -a " + fish_quoted(choices(value));
  }
  return "";
}

void write_table(std::string& out, const Node& node) {
  auto list = [](const std::vector<std::string>& names) {
    std::string s = "printf '%s\\n'";
    for (const auto& name : names) s += " " + fish_quoted(name);
    return s;
  };
  std::vector<std::string> children, takes, optional;
  for (const auto& sub : node.subcommands) children.push_back(sub.name);
  for (const auto& option : node.options) {
    for (const auto* name : {&option.long_name, &option.short_name}) {
      if (name->empty() || option.value.kind == ValueKind::none) continue;
      (option.value_optional ? optional : takes).push_back(*name);
    }
  }
  out += "        case " + fish_quoted(node.key) + "\n";
  out += "            switch $argv[2]\n";
  if (!children.empty()) out += "                case children\n                    " + list(children) + "\n";
  if (!takes.empty()) out += "                case takes\n                    " + list(takes) + "\n";
  if (!optional.empty()) out += "                case optional\n                    " + list(optional) + "\n";
  out += "            end\n";
}

void write_completions(std::string& out, const std::string& fn, const std::string& name,
                       const Node& node) {
  const std::string start = "complete -c " + fish_quoted(name) + " -n " + condition(fn, node);
  for (const auto& sub : node.subcommands) {
    out += start + " -f -a " + fish_quoted(fish_word(sub.name));
    if (!sub.about.empty()) out += " -d " + fish_quoted(sub.about);
    out += "\n";
  }
  for (const auto& option : node.options) {
    out += start;
    if (!option.long_name.empty()) out += " -l " + fish_quoted(option.long_name.substr(2));
    if (!option.short_name.empty()) out += " -s " + fish_quoted(option.short_name.substr(1));
    // An option that takes a value only when given one ("--json=id") is offered as a flag.
    if (!option.value_optional) out += value_args(option.value);
    if (!option.help.empty()) out += " -d " + fish_quoted(option.help);
    out += "\n";
  }
  for (size_t i = 0; i < node.positionals.size(); ++i) {
    const auto& positional = node.positionals[i];
    if (positional.value.kind != ValueKind::choice && positional.value.kind != ValueKind::path) {
      continue;
    }
    bool last = i + 1 == node.positionals.size();
    std::string where = std::to_string(i) + (last && positional.repeatable ? "+" : "");
    out += "complete -c " + fish_quoted(name) + " -n " + condition(fn, node, where);
    out += positional.value.kind == ValueKind::path
               ? " -F"
               : " -f -a " + fish_quoted(choices(positional.value));
    if (!positional.help.empty()) out += " -d " + fish_quoted(positional.help);
    out += "\n";
  }
}

}  // namespace

std::string fish_script(const CommandNode& root) {
  const std::string fn = "__fish_" + identifier(root.name);
  const auto nodes = reachable_nodes(root);
  std::string out;
  out += "# fish completion for " + root.name + "\n\n";

  out += "# The subcommands (children) and the options taking a value (takes: always; optional:\n";
  out += "# only when one follows) of the command named by $argv[1].\n";
  out += "function " + fn + "_table\n    switch $argv[1]\n";
  for (const auto& node : nodes) write_table(out, node);
  out += "    end\nend\n\n";

  out += "# Walks the words before the cursor once per command line: the command being typed,\n";
  out += "# the place of the next positional, whether \"--\" has been given, and whether the word\n";
  out += "# under the cursor is the value of an option that takes one only when one follows.\n";
  out += "function " + fn + "_walk\n";
  out += R"(    set -l line (commandline -cp)
    if set -q )" + fn + R"(_walked; and test "$line" = ")" + "$" + fn + R"(_walked"
        return
    end
    set -g )" + fn + R"(_walked $line
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l node )" + fish_quoted(root.name) + R"(
    set -l children ()" + fn + R"(_table $node children)
    set -l takes ()" + fn + R"(_table $node takes)
    set -l optional ()" + fn + R"(_table $node optional)
    set -l n (count $tokens)
    set -l index 0
    set -l dashdash 0
    set -l fields 0
    set -l skip 0
    for i in (seq 2 $n)
        set -l w $tokens[$i]
        if test $skip = 1
            set skip 0
        else if test $dashdash = 1
            set index (math $index + 1)
        else
            switch $w
                case '--'
                    set dashdash 1
                case '--*=*'
                case '-?*'
                    if contains -- $w $takes
                        test $i -lt $n; and set skip 1
                    else if contains -- $w $optional
                        # Given bare, the option takes the next word unless that is an option.
                        if test $i -eq $n
                            string match -q -- '-*' $current; or set fields 1
                        else if not string match -q -- '-*' $tokens[(math $i + 1)]
                            set skip 1
                        end
                    end
                case '*'
                    if contains -- $w $children
                        set node "$node $w"
                        set index 0
                        set children ()" + fn + R"(_table $node children)
                        set takes ()" + fn + R"(_table $node takes)
                        set optional ()" + fn + R"(_table $node optional)
                    else
                        set index (math $index + 1)
                    end
            end
        end
    end
    set -g )" + fn + R"(_node $node
    set -g )" + fn + R"(_index $index
    set -g )" + fn + R"(_dashdash $dashdash
    set -g )" + fn + R"(_fields $fields
end

# Whether the command being typed is $argv[1]; with $argv[2], whether the word under the cursor
# is its positional of that place ("N", or "N+" for the last one, which takes all the rest).
function )" + fn + R"(_at
    )" + fn + R"(_walk
    test ")" + "$" + fn + R"(_node" = "$argv[1]"; and test $)" + fn + R"(_fields = 0; or return 1
    if not set -q argv[2]
        test $)" + fn + R"(_dashdash = 0
        return
    end
    set -l place (string trim -r -c + -- $argv[2])
    if string match -q -- '*+' $argv[2]
        test $)" + fn + R"(_index -ge $place
    else
        test $)" + fn + R"(_index -eq $place
    end
end

)";
  out += "complete -c " + fish_quoted(root.name) + " -f\n";
  for (const auto& node : nodes) write_completions(out, fn, root.name, node);
  return out;
}

}  // namespace skiv::cli::completion

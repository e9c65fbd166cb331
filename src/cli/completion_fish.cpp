// The fish script: one completion function that walks the words before the cursor through a
// table of nodes (one `switch` branch per command) and prints "word<TAB>description" lines.
// One walk per completion keeps a TAB quick; a condition on each of a thousand `complete`
// declarations would walk the line a few hundred times.
//
// Quoting: the table prints each candidate as a fish word, with every character that fish's
// command line would read as syntax escaped, and the tab before its description written \t.
#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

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

// A candidate: its word and, after a tab, its description. A tab with nothing after it still
// keeps fish from showing a description of its own.
std::string candidate(std::string_view word, std::string_view description) {
  return fish_word(std::string(word) + "\t" + std::string(description));
}

// Builds one printf call that prints each already-escaped word on its own line. Fish expands the
// escapes when it evaluates the call.
std::string printed(const std::vector<std::string>& words) {
  std::string out = "printf '%s\\n'";
  for (const auto& word : words) out += " " + word;
  return out;
}

std::vector<std::string> fish_words(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(fish_word(text));
  return out;
}

// Writes this node's branch of the _table function: an inner switch on the requested field. An
// empty list gets no branch, so asking for it prints nothing and `set -l x (...)` gets an empty
// list. npos and repeat_last always get a branch.
void write_table(std::string& out, const Node& node) {
  std::vector<std::string> subs, opts;
  for (const auto& sub : node.subcommands) subs.push_back(candidate(sub.name, sub.about));
  for (const auto& option : node.option_names) opts.push_back(candidate(option.name, option.help));
  const auto children = fish_words(node.children);
  const auto takes = fish_words(node.takes);
  const auto optional = fish_words(node.optional);
  // The key holds spaces, for example "skiv issue", and fish_word escapes them. The pattern
  // therefore matches the single argument "$node".
  out += "        case " + fish_word(node.key) + "\n";
  out += "            switch $argv[2]\n";
  // The lists are held by pointer, and the loop writes them in this fixed order.
  const std::pair<const char*, const std::vector<std::string>*> kLists[] = {
      {"subs", &subs}, {"opts", &opts}, {"children", &children}, {"takes", &takes},
      {"optional", &optional}};
  for (const auto& [what, list] : kLists) {
    if (!list->empty()) out += "                case " + std::string(what) + "\n                    " + printed(*list) + "\n";
  }
  out += "                case npos\n                    echo " + std::to_string(node.positionals.size()) + "\n";
  out += "                case repeat_last\n                    echo " +
         std::string(node.repeat_last ? "1" : "0") + "\n";
  out += "            end\n";
}

// Writes one branch of the _value function, with one pattern per label. A path value prints the
// marker @path, which _offer compares against. A choice value prints its candidates with their
// one-line help.
void write_value(std::string& out, const std::vector<std::string>& labels, const Value& value) {
  out += "        case";
  for (const auto& label : labels) out += " " + fish_word(label);
  out += "\n            ";
  if (value.kind == ValueKind::path) {
    out += "echo @path\n";
    return;
  }
  std::vector<std::string> words;
  for (const auto* choice : value.choices) words.push_back(candidate(choice->name, one_line(choice->help)));
  out += printed(words) + "\n";
}

void write_values(std::string& out, const Node& node) {
  for (const auto& slot : node.value_slots) {
    std::vector<std::string> labels;
    // A label is the node key and one spelling joined by |, for example "skiv issue|--state". This
    // matches the "$argv[1]|$argv[2]" switch, and fish_word escapes the | so the pattern reads it
    // literally.
    for (const auto& name : slot.names) labels.push_back(node.key + "|" + name);
    write_value(out, labels, slot.value);
  }
}

}  // namespace

std::string fish_script(const CommandNode& root) {
  // The name prefix of every generated function. identifier turns a root such as "my-tool" into
  // __fish_my_tool, which is usable in a function name.
  const std::string fn = "__fish_" + identifier(root.name);
  // The node list is computed once and used for both the _table and the _value functions.
  const auto nodes = reachable_nodes(root);
  std::string out;
  out += "# fish completion for " + root.name + "\n\n";

  out += "# What the command named by $argv[1] has: subs and opts (candidates), children (the\n";
  out += "# subcommands' names), the options that take a value (takes: always; optional: only\n";
  out += "# when one follows), npos (how many positionals) and repeat_last (1: the last takes\n";
  out += "# the rest).\n";
  out += "function " + fn + "_table\n    switch $argv[1]\n";
  for (const auto& node : nodes) write_table(out, node);
  out += "    end\nend\n\n";

  out += "# The values of the option (or \"#N\" positional) $argv[2] of the command $argv[1]:\n";
  out += "# candidates, or @path for files.\n";
  out += "function " + fn + "_value\n    switch \"$argv[1]|$argv[2]\"\n";
  for (const auto& node : nodes) write_values(out, node);
  out += "    end\nend\n\n";

  out += "# Prints the values of the option (or positional) $argv[2] of the command $argv[1] that\n";
  out += "# follow $argv[4], each after the prefix $argv[3] (\"--state=\").\n";
  out += "function " + fn + "_offer\n";
  // commandline -opc gives the tokens before the cursor, without the one being typed, and -ct
  // gives that token. The loop increments i before reading, so tokens 2 to n are walked and the
  // command itself is skipped. Because the current token is not in $tokens, "the word before the
  // cursor" is i = n here, where the other shells test i + 1 against the cursor. On each step into
  // a child, the children, takes and optional lists are fetched again for the new node.
  out += R"(    set -l values ()" + fn + R"(_value $argv[1] $argv[2])
    if test "$values" = @path
        for path in (__fish_complete_path $argv[4])
            echo $argv[3]$path
        end
    else
        for value in $values
            echo $argv[3]$value
        end
    end
end

function )" + fn + R"(_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l node )" + fish_word(root.name) + R"(
    set -l children ()" + fn + R"(_table $node children)
    set -l takes ()" + fn + R"(_table $node takes)
    set -l optional ()" + fn + R"(_table $node optional)
    set -l n (count $tokens)
    set -l index 0
    set -l dashdash 0
    set -l pending
    set -l i 1
    while test $i -lt $n
        set i (math $i + 1)
        set -l w $tokens[$i]
        if test $dashdash = 1
            set index (math $index + 1)
            continue
        end
        switch $w
            case '--'
                set dashdash 1
            case '--*=*'
            case '-?*'
                if contains -- $w $takes
                    if test $i -eq $n
                        set pending $w
                    else
                        set i (math $i + 1)
                    end
                else if contains -- $w $optional
                    # Given bare, the option takes the next word unless that is an option.
                    if test $i -eq $n
                        string match -q -- '-*' $cur; or set pending $w
                    else if not string match -q -- '-*' $tokens[(math $i + 1)]
                        set i (math $i + 1)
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

    if test -n "$pending"
        )" + fn + R"(_offer $node $pending '' $cur
    else if test $dashdash = 0; and string match -q -- '--*=*' $cur
        set -l parts (string split -m 1 = -- $cur)
        if contains -- $parts[1] $takes $optional
            )" + fn + R"(_offer $node $parts[1] $parts[1]= $parts[2]
        end
    else if test $dashdash = 0; and string match -q -- '-*' $cur
        )" + fn + R"(_table $node opts
    else
        set -l npos ()" + fn + R"(_table $node npos)
        if test ()" + fn + R"(_table $node repeat_last) = 1; and test $index -ge $npos; and test $npos -gt 0
            set index (math $npos - 1)
        end
        )" + fn + R"(_offer $node "#$index" '' $cur
        test $dashdash = 0; and )" + fn + R"(_table $node subs
    end
    return 0
end

)";
  // -f turns off fish's own file completion, so files appear only through @path in _offer. -a runs
  // _complete on each completion.
  out += "complete -c " + fish_word(root.name) + " -f -a '(" + fn + "_complete)'\n";
  return out;
}

}  // namespace skiv::cli::completion

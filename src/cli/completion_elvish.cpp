// The elvish script: an arg-completer holding a map of nodes (one per command) that walks the
// words before the cursor to find the command being typed and whether the word under the
// cursor is an option's value. Candidates are complex candidates whose display shows the help
// text after the name. Every text is an elvish single-quoted string, where only ' is special
// (written twice).
#include <algorithm>

#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

// Wraps the text in single quotes and doubles each quote inside it, so it's becomes 'it''s'. Every
// other byte is copied unchanged.
std::string elvish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives the number of
// code points. For example, "é" is two bytes but counts as one, so help texts still line up after
// names with accented letters.
size_t code_points(std::string_view text) {
  return std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; });
}

// [name display] pairs, the help texts lined up after the longest name.
std::string candidates(const std::vector<Entry>& entries, const std::string& indent) {
  // The width is that of the longest name, in code points. Each help text starts two columns past
  // it: with the names "add" and "remove" the width is 6, so "add" gets 6 - 3 + 2 = 5 spaces
  // before its help.
  size_t width = 0;
  for (const auto& e : entries) width = std::max(width, code_points(e.name));
  std::string out = "[";
  for (const auto& e : entries) {
    std::string display = e.name;
    // An entry without help shows its bare name, with no trailing padding.
    if (!e.help.empty()) display += std::string(width - code_points(e.name) + 2, ' ') + e.help;
    out += "\n" + indent + "  [" + elvish_quoted(e.name) + " " + elvish_quoted(display) + "]";
  }
  // An empty list closes on the same line, as "[]". Otherwise the closing bracket sits on its own
  // line at the caller's indent.
  return out + (entries.empty() ? "]" : "\n" + indent + "]");
}

// Builds an elvish map used as a set: each name maps to $true, so the script tests membership with
// has-key. An empty list is written "[&]", the empty map, because "[]" would be an empty list
// instead.
std::string names_map(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const auto& name : names) out += "&" + elvish_quoted(name) + "=$true ";
  return out + (names.empty() ? "&]" : "]");
}

// A path value carries only its kind, and the script asks elvish for file names at completion
// time. A choice value carries [name display] pairs built by candidates. lay_out gives slots only
// to choice and path values.
std::string value_entry(const Value& value, const std::string& indent) {
  if (value.kind == ValueKind::path) return "[&kind=path]";
  std::vector<Entry> entries;
  for (const auto* choice : value.choices) entries.push_back({choice->name, one_line(choice->help)});
  return "[&kind=choice &choices=" + candidates(entries, indent + "  ") + "]";
}

void write_elvish_node(std::string& out, const Node& node) {
  const std::string in = "        ";
  std::vector<Entry> subs;
  std::string values;
  for (const auto& sub : node.subcommands) subs.push_back({sub.name, sub.about});
  for (const auto& slot : node.value_slots) {
    for (const auto& name : slot.names) {
      // Each spelling of a slot (long name, short name, or "#N" for a positional) gets its own key
      // with a copy of the same entry. Whichever spelling the user typed can then be looked up
      // directly.
      values += "\n" + in + "  &" + elvish_quoted(name) + "=" + value_entry(slot.value, in + "  ");
    }
  }
  out += "    &" + elvish_quoted(node.key) + "=[\n";
  out += in + "&subs=" + candidates(subs, in) + "\n";
  out += in + "&opts=" + candidates(node.option_names, in) + "\n";
  out += in + "&children=" + names_map(node.children) + "\n";
  out += in + "&takes=" + names_map(node.takes) + "\n";
  out += in + "&optional=" + names_map(node.optional) + "\n";
  // With no slots this writes "[&]", so $data[values] is still a map that has-key can test.
  out += in + "&values=[" + (values.empty() ? "&" : values + "\n" + in) + "]\n";
  // Wrapping the count in (num ...) keeps it a number, so it compares and subtracts with $index,
  // which also starts as a num.
  out += in + "&npos=(num " + std::to_string(node.positionals.size()) + ")\n";
  out += in + "&repeat-last=$" + (node.repeat_last ? "true" : "false") + "\n";
  out += "    ]\n";
}

}  // namespace

std::string elvish_script(const CommandNode& root) {
  std::string out;
  out += "# elvish completion for " + root.name + "\n";
  out += "use str\n\n";
  // Built once, when the script is loaded, not on every completion.
  out += "# The subcommands, options and option values of each command.\n";
  out += "var completion-nodes = [\n";
  // Node keys are the space-joined command paths. These are the same strings the completer builds
  // by appending ' '$w, so each step down finds its node by lookup.
  for (const auto& node : reachable_nodes(root)) write_elvish_node(out, node);
  out += "]\n\n";
  out += "set edit:completion:arg-completer[" + elvish_quoted(root.name) + "] = {|@words|\n";
  out += "    var nodes = $completion-nodes\n";
  // The walk starts at the root's key, which is the root name alone because collect starts the
  // path with it.
  out += "    var node = " + elvish_quoted(root.name) + "\n";
  // The walk skips $words[0] (the command) and stops before the last word, which is the one being
  // completed. $index counts the positionals since the last subcommand, and a --name=value word is
  // skipped whole. An option that takes a value swallows the next word, unless that next word is
  // under the cursor; then $pending names the option whose values are offered. After --, every
  // word is positional and no option or subcommand names are offered. With repeat-last set, npos 2
  // and index 5, the index is clamped to 1, so "#1" is offered.
  out += R"(    var data = $nodes[$node]
    var n = (count $words)
    var cur = $words[-1]
    var pending = ''
    var dashdash = $false
    var index = (num 0)
    var i = (num 1)
    while (< $i (- $n 1)) {
        var w = $words[$i]
        if $dashdash {
            set index = (+ $index 1)
        } elif (eq $w '--') {
            set dashdash = $true
        } elif (and (str:has-prefix $w '--') (str:contains $w '=')) {
        } elif (and (str:has-prefix $w '-') (not-eq $w '-')) {
            if (has-key $data[takes] $w) {
                if (== (+ $i 1) (- $n 1)) { set pending = $w } else { set i = (+ $i 1) }
            } elif (has-key $data[optional] $w) {
                # Given bare, the option takes the next word unless that is an option.
                if (== (+ $i 1) (- $n 1)) {
                    if (not (str:has-prefix $cur '-')) { set pending = $w }
                } elif (not (str:has-prefix $words[(+ $i 1)] '-')) {
                    set i = (+ $i 1)
                }
            }
        } elif (has-key $data[children] $w) {
            set node = $node' '$w
            set data = $nodes[$node]
            set index = (num 0)
        } else {
            set index = (+ $index 1)
        }
        set i = (+ $i 1)
    }

    # The candidates for the value of $key (an option, or "#N" for a positional), each
    # after `prefix` ("--state=" when the value is written in the same word).
    fn offer {|key prefix seed|
        if (not (has-key $data[values] $key)) {
            return
        }
        var value = $data[values][$key]
        if (eq $value[kind] path) {
            for c [(edit:complete-filename $seed)] {
                edit:complex-candidate $prefix$c[stem] &code-suffix=$c[code-suffix] &display=$prefix$c[stem]
            }
        } else {
            for c $value[choices] {
                edit:complex-candidate $prefix$c[0] &display=$prefix$c[1]
            }
        }
    }

    if (not-eq $pending '') {
        offer $pending '' $cur
    } elif (and (not $dashdash) (str:has-prefix $cur '--') (str:contains $cur '=')) {
        var at = (str:index $cur '=')
        var name = $cur[..$at]
        if (or (has-key $data[takes] $name) (has-key $data[optional] $name)) {
            offer $name $name'=' $cur[(+ $at 1)..]
        }
    } elif (and (not $dashdash) (str:has-prefix $cur '-')) {
        for c $data[opts] {
            edit:complex-candidate $c[0] &display=$c[1]
        }
    } else {
        if (and $data[repeat-last] (>= $index $data[npos]) (> $data[npos] 0)) {
            set index = (- $data[npos] 1)
        }
        offer '#'(to-string $index) '' $cur
        if (not $dashdash) {
            for c $data[subs] {
                edit:complex-candidate $c[0] &display=$c[1]
            }
        }
    }
}
)";
  return out;
}

}  // namespace skiv::cli::completion

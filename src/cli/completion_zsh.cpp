// The zsh script: one completion function that walks the words before the cursor through a
// table of nodes (one `case` branch per command) and offers the candidates with `_describe`,
// so that help texts show beside them. Every text sits in single quotes; in a `_describe`
// entry "name:description" a backslash anywhere and a colon in the name take a backslash.
#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

// Builds one `_describe` entry "name:description" in single quotes. In the name, colons and
// backslashes each get a backslash, because `_describe` splits the entry at the first unescaped
// colon. In the description, only backslashes get one. An empty description writes no colon, so an
// option "--json" with no help becomes '--json'. As an example, name "a:b" with help "x" becomes
// 'a\:b:x'.
std::string entry(std::string_view name, std::string_view description) {
  std::string out;
  for (char c : name) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  if (!description.empty()) {
    out += ':';
    for (char c : description) {
      if (c == '\\') out += '\\';
      out += c;
    }
  }
  return sh_quoted(out);
}

// Puts a blank on each side of every name, so {"a", "b"} gives " a b " and an empty list gives "
// ". The script can then test membership with *" $w "* without matching part of a longer name.
std::string spaced(const std::vector<std::string>& names) {
  std::string out = " ";
  for (const auto& name : names) out += name + " ";
  return out;
}

// Writes one branch of the `_node` case, selected by the node's quoted key. It sets the entry
// arrays that `_describe` shows, the blank-padded name lists the word walk reads, and the
// positional count with the repeat flag.
void write_zsh_node(std::string& out, const Node& node) {
  std::string subs, opts;
  for (const auto& sub : node.subcommands) {
    subs += "\n                " + entry(sub.name, sub.about);
  }
  for (const auto& option : node.option_names) {
    opts += "\n                " + entry(option.name, option.help);
  }
  out += "        (" + sh_quoted(node.key) + ")\n";
  out += "            subs=(" + subs + "\n            )\n";
  out += "            opts=(" + opts + "\n            )\n";
  out += "            children=" + sh_quoted(spaced(node.children)) + "\n";
  out += "            takes=" + sh_quoted(spaced(node.takes)) + "\n";
  out += "            optional=" + sh_quoted(spaced(node.optional)) + "\n";
  out += "            npos=" + std::to_string(node.positionals.size()) +
         " repeat_last=" + (node.repeat_last ? "1" : "0") + "\n";
  out += "            ;;\n";
}

// Writes one branch of the `_values` case. Any kind other than path is written as a choice list,
// and each value's help is flattened to one line so the entry stays on its line.
void write_value(std::string& out, const std::string& label, const Value& value) {
  out += "        (" + label + ")\n";
  if (value.kind == ValueKind::path) {
    out += "            kind=path ;;\n";
    return;
  }
  out += "            kind=choice\n            values=(";
  for (const auto* choice : value.choices) {
    out += "\n                " + entry(choice->name, one_line(choice->help));
  }
  out += "\n            ) ;;\n";
}

void write_zsh_values(std::string& out, const Node& node) {
  for (const auto& slot : node.value_slots) {
    // The label joins key and option name with "|", matching the "$1|$2" subject of the `_values`
    // case.
    write_value(out, sh_case_label(node, slot, "|"), slot.value);
  }
}

}  // namespace

std::string zsh_script(const CommandNode& root) {
  // The function prefix passes the root's name through identifier, so a root named "skiv" gives
  // "_skiv", "_skiv_node", "_skiv_values" and "_skiv_offer".
  const std::string fn = "_" + identifier(root.name);
  const auto nodes = reachable_nodes(root);
  std::string out;
  out += "#compdef " + root.name + "\n\n";

  out += "# The subcommands, options and positionals of the command named by $1.\n";
  out += fn + "_node() {\n    case $1 in\n";
  for (const auto& node : nodes) write_zsh_node(out, node);
  // The fallback resets every variable the walk reads. A key missing from the table then offers
  // nothing, instead of keeping the previous node's lists.
  out += "        (*) subs=() opts=() children=' ' takes=' ' optional=' ' npos=0 repeat_last=0 ;;\n";
  out += "    esac\n}\n\n";

  out += "# What the option $2 (or the positional \"#N\") of the command $1 takes.\n";
  out += fn + "_values() {\n    values=()\n    case \"$1|$2\" in\n";
  for (const auto& node : nodes) write_zsh_values(out, node);
  // Slots that are neither path nor choice get kind text, and `_offer` then returns 1 without
  // offering anything.
  out += "        (*) kind=text ;;\n";
  out += "    esac\n}\n\n";

  out += fn + "_offer() {\n";
  out += R"(    case $kind in
        (path) _files ;;
        (choice) _describe -t values 'value' values ;;
        (*) return 1 ;;
    esac
}

)";

  // After the walk, exactly one branch runs. A pending option completes its value. A
  // "--name=value" word strips everything up to "=" with compset, so only the value is completed,
  // but only when the name is in takes or optional. A word starting with "-" offers options.
  // Otherwise positional values and subcommands are offered together. Extra words past the last
  // repeatable positional are clamped to its index, e.g. npos 2 with index 5 becomes 1.
  out += fn + "() {\n";
  // No `emulate -L zsh` here: the completion system has set its own options, and the helpers
  // called below (_describe) need them, extended globbing among them.
  out += R"(    local -a subs opts values
    local children takes optional npos repeat_last kind w
    local node=)" + sh_quoted(root.name) + R"( pending= cur=${words[CURRENT]}
    local -i i dashdash=0 index=0 ret=1
    )" + fn + R"(_node $node
)" + sh_word_walk({.fn = fn, .first = "2", .cursor = "CURRENT", .children = "$children"}) +
         R"(
    if [[ -n $pending ]]; then
        )" + fn + R"(_values $node $pending
        )" + fn + R"(_offer
    elif (( ! dashdash )) && [[ $cur == --*=* ]]; then
        w=${cur%%=*}
        [[ $takes$optional == *" $w "* ]] || return 1
        compset -P '*='
        )" + fn + R"(_values $node $w
        )" + fn + R"(_offer
    elif (( ! dashdash )) && [[ $cur == -* ]]; then
        _describe -t options 'option' opts
    else
        if (( index >= npos && repeat_last && npos > 0 )); then index=$(( npos - 1 )); fi
        kind=text
        (( index < npos )) && )" + fn + R"(_values $node "#$index"
        )" + fn + R"(_offer && ret=0
        if (( ! dashdash && $#subs )); then
            _describe -t commands 'command' subs && ret=0
        fi
        return ret
    fi
}

)";
  // If the file is running as the autoloaded `_skiv` function itself, it completes at once. If the
  // file is sourced any other way, it only registers the function with compdef for the root's
  // name.
  out += "if [[ $funcstack[1] == " + fn + " ]]; then\n";
  out += "    " + fn + " \"$@\"\n";
  out += "else\n";
  out += "    compdef " + fn + " " + sh_quoted(root.name) + "\n";
  out += "fi\n";
  return out;
}

}  // namespace skiv::cli::completion

// The bash script. Bash shows no descriptions, so no help text reaches it: only names, each in
// single quotes. The completion function walks the words before the cursor through a table of
// nodes (one `case` branch per command) to find the command being typed and whether the word
// under the cursor is an option's value.
#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

// Each item is single-quoted by sh_quoted and preceded by a space; callers close with ' )', so an
// empty list yields '( )', an empty bash array.
std::string words(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += " " + sh_quoted(item);
  return out;
}

// " --state -s " for a membership test with [[ $takes == *" $w "* ]].
std::string spaced(const std::vector<std::string>& names) {
  // Starting and ending with a space lets every name, the first and last included, match *" $w "*;
  // an empty list gives ' ', the same as the default branch's takes.
  std::string out = " ";
  for (const auto& name : names) out += name + " ";
  return out;
}

void write_node(std::string& out, const Node& node) {
  std::vector<std::string> opts;
  for (const auto& option : node.option_names) opts.push_back(option.name);
  // One case branch per node, keyed by node.key; only option names are kept, never help text.
  out += "        " + sh_quoted(node.key) + ")\n";
  out += "            subs=(" + words(node.children) + " )\n";
  out += "            opts=(" + words(opts) + " )\n";
  out += "            takes=" + sh_quoted(spaced(node.takes)) + "\n";
  out += "            optional=" + sh_quoted(spaced(node.optional)) + "\n";
  // npos counts the positionals; repeat_last=1 lets words past the last positional keep completing
  // as that last one.
  out += "            npos=" + std::to_string(node.positionals.size()) +
         " repeat_last=" + (node.repeat_last ? "1" : "0") + "\n";
  out += "            ;;\n";
}

void write_value(std::string& out, const std::string& label, const Value& value) {
  out += "        " + label + ")\n";
  // A path value sets kind=path and nothing else; otherwise the choice names become the values
  // array.
  if (value.kind == ValueKind::path) {
    out += "            kind=path ;;\n";
    return;
  }
  std::vector<std::string> names;
  for (const auto* choice : value.choices) names.push_back(choice->name);
  out += "            kind=choice values=(" + words(names) + " ) ;;\n";
}

void write_values(std::string& out, const Node& node) {
  for (const auto& slot : node.value_slots) {
    // Labels come from sh_case_label joined with ' | ', to match the "$1|$2" subject of the
    // _values function.
    write_value(out, sh_case_label(node, slot, " | "), slot.value);
  }
}

}  // namespace

std::string bash_script(const CommandNode& root) {
  const std::string fn = "_" + identifier(root.name);
  const auto nodes = reachable_nodes(root);
  std::string out;
  out += "# bash completion for " + root.name + "\n\n";

  out += "# The subcommands, options and positionals of the command named by $1.\n";
  out += fn + "_node() {\n    case \"$1\" in\n";
  for (const auto& node : nodes) write_node(out, node);
  // The fallback sets every variable, so a name with no branch offers nothing and no set left from
  // the previous node carries over.
  out += "        *) subs=() opts=() takes=' ' optional=' ' npos=0 repeat_last=0 ;;\n";
  out += "    esac\n}\n\n";

  out += "# What the option $2 (or the positional \"#N\") of the command $1 takes.\n";
  out += fn + "_values() {\n    values=()\n    case \"$1|$2\" in\n";
  for (const auto& node : nodes) write_values(out, node);
  // text is a kind _offer has no branch for, so an option or positional with no declared values
  // offers nothing.
  out += "        *) kind=text ;;\n";
  out += "    esac\n}\n\n";

  out += "# Offers the values (or options) in $values that start with $1, each after the prefix $2.\n";
  out += fn + "_offer() {\n";
  out += R"(    local c
    case $kind in
        path)
            compopt -o filenames 2>/dev/null
            while IFS= read -r c; do
                COMPREPLY+=("$2$c")
            done < <(compgen -f -- "$1") ;;
        choice)
            for c in "${values[@]}"; do
                [[ $c == "$1"* ]] && COMPREPLY+=("$2$c")
            done ;;
    esac
    return 0
}

)";

  // Bash splits --state=open into --state, = and open: the = word holds only separators, so it is
  // appended to --state and sets joined, and open is appended as well, giving one word.
  out += fn + "() {\n";
  // After the walk, four cases: a pending option's value; --opt=value, where the prefix depends on
  // COMP_WORDBREAKS; an option name; otherwise a positional's values, with the subcommands ahead
  // of them unless the value is a path. With repeat_last, an index past the end is clamped to the
  // last positional, so npos=2 and index 5 becomes 1.
  out += R"(    local i w joined=0
    # Bash splits "--state=open" and "host:port" into several words; join them again.
    local -a words=()
    for ((i = 0; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if ((i > 0)) && [[ -n $w && -z ${w//[=:]/} ]]; then
            words[${#words[@]}-1]+=$w
            joined=1
        elif ((joined)); then
            words[${#words[@]}-1]+=$w
            joined=0
        else
            words+=("$w")
        fi
    done
    local n=${#words[@]}
    local cur=${words[n-1]}
    local node=)" + sh_quoted(root.name) + R"( pending= dashdash=0 index=0
    local -a subs opts values
    local takes optional npos repeat_last kind
    )" + fn + R"(_node "$node"
)" + sh_word_walk({.fn = fn, .first = "1", .cursor = "n - 1", .children = R"(" ${subs[*]} ")"}) +
         R"(
    COMPREPLY=()
    if [[ -n $pending ]]; then
        )" + fn + R"(_values "$node" "$pending"
        )" + fn + R"(_offer "$cur"
    elif ((!dashdash)) && [[ $cur == --*=* ]]; then
        w=${cur%%=*}
        if [[ $takes$optional == *" $w "* ]]; then
            )" + fn + R"(_values "$node" "$w"
            # Where "=" does not break words, the whole "--state=..." is replaced.
            if [[ $COMP_WORDBREAKS == *=* ]]; then
                )" + fn + R"(_offer "${cur#*=}" ''
            else
                )" + fn + R"(_offer "${cur#*=}" "$w="
            fi
        fi
    elif ((!dashdash)) && [[ $cur == -* ]]; then
        kind=choice
        values=("${opts[@]}")
        )" + fn + R"(_offer "$cur"
    else
        if ((index >= npos && repeat_last && npos > 0)); then index=$((npos - 1)); fi
        kind=text
        if ((index < npos)); then )" + fn + R"(_values "$node" "#$index"; fi
        if ((!dashdash)) && [[ $kind != path ]]; then
            values=("${subs[@]}" "${values[@]}")
            kind=choice
        fi
        )" + fn + R"(_offer "$cur"
    fi
}

)";
  // complete -F binds the generated function to the command's name.
  out += "complete -F " + fn + " " + sh_quoted(root.name) + "\n";
  return out;
}

}  // namespace skiv::cli::completion

// The PowerShell script: a native argument completer holding a table of nodes (one per
// command) that walks the words before the cursor to find the command being typed and whether
// the word under the cursor is an option's value. Names are looked up case-sensitively (the
// parser is), so lists are searched with -ccontains and the table is an ordinal dictionary.
// Every text is a single-quoted string, in which PowerShell takes the curly single quotes
// (U+2018 to U+201B) for quotes too: each of those is written twice, like '.
#include "cli/completion_script.hpp"

namespace skiv::cli::completion {
namespace {

// Doubles the ASCII quote and each of the four curly quotes, matched as UTF-8 byte sequences. For
// example, it’s becomes 'it’’s'.
std::string ps_quoted(std::string_view text) {
  static constexpr std::string_view kCurlyQuotes[] = {"\u2018", "\u2019", "\u201A", "\u201B"};
  std::string out = "'";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') {
      out += "''";
      continue;
    }
    bool curly = false;
    for (auto quote : kCurlyQuotes) {
      if (text.substr(i).starts_with(quote)) {
        out += std::string(quote) + std::string(quote);
        // Skips the rest of the matched sequence's bytes; the -1 allows for the loop's ++i.
        i += quote.size() - 1;
        curly = true;
        break;
      }
    }
    if (!curly) out += text[i];
  }
  return out + "'";
}

std::string list(const std::vector<std::string>& names) {
  std::string out = "@(";
  // Always an @() array, even for no names or one name, so -ccontains tests membership in a list.
  // For example: @('--state', '-s').
  for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + ps_quoted(names[i]);
  return out + ")";
}

// Hashtables, which (unlike nested arrays) never flatten into the list holding them.
std::string entries(const std::vector<Entry>& items, const std::string& indent) {
  // Each item is @{ N = name; D = help }; an empty list is written "@()".
  std::string out = "@(";
  for (const auto& item : items) {
    out += "\n" + indent + "    @{ N = " + ps_quoted(item.name) + "; D = " + ps_quoted(item.help) +
           " }";
  }
  return out + (items.empty() ? ")" : "\n" + indent + ")");
}

// One spec per value slot. Names holds every spelling. A path spec has no Choices, and Add-Values
// returns without candidates for any kind other than 'choice'.
std::string spec(const std::vector<std::string>& names, const Value& value,
                 const std::string& indent) {
  std::string out = "@{ Names = " + list(names) + "; Kind = ";
  if (value.kind == ValueKind::path) return out + "'path' }";
  std::vector<Entry> choices;
  for (const auto* choice : value.choices) choices.push_back({choice->name, one_line(choice->help)});
  return out + "'choice'; Choices = " + entries(choices, indent) + " }";
}

void write_node(std::string& out, const Node& node) {
  const std::string in = "        ";
  std::vector<Entry> subs;
  std::vector<std::string> specs;
  for (const auto& sub : node.subcommands) subs.push_back({sub.name, sub.about});
  for (const auto& slot : node.value_slots) {
    specs.push_back(spec(slot.names, slot.value, in + "    "));
  }
  // Each node is an assignment into the ordinal $nodes dictionary, keyed by the space-joined
  // command path.
  out += "    $nodes[" + ps_quoted(node.key) + "] = @{\n";
  out += in + "Subs = " + entries(subs, in) + "\n";
  out += in + "Opts = " + entries(node.option_names, in) + "\n";
  out += in + "Children = " + list(node.children) + "\n";
  out += in + "Takes = " + list(node.takes) + "\n";
  out += in + "Optional = " + list(node.optional) + "\n";
  out += in + "Specs = @(";
  for (const auto& s : specs) out += "\n" + in + "    " + s;
  // An empty Specs closes on the same line, as "@()".
  out += (specs.empty() ? ")" : "\n" + in + ")") + std::string("\n");
  out += in + "NPos = " + std::to_string(node.positionals.size()) + "\n";
  out += in + "RepeatLast = $" + (node.repeat_last ? "true" : "false") + "\n";
  out += "    }\n";
}

}  // namespace

std::string powershell_script(const CommandNode& root) {
  std::string out;
  out += "# PowerShell completion for " + root.name + "\n";
  out += "using namespace System.Management.Automation\n\n";
  out += "Register-ArgumentCompleter -Native -CommandName " + ps_quoted(root.name) +
         " -ScriptBlock {\n";
  out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  out += "    # The subcommands, options and option values of each command.\n";
  // The dictionary is built inside the script block, so it is rebuilt on every completion.
  out += "    $nodes = [System.Collections.Generic.Dictionary[string, object]]::new("
         "[System.StringComparer]::Ordinal)\n";
  for (const auto& node : reachable_nodes(root)) write_node(out, node);
  out += "\n    $node = " + ps_quoted(root.name) + "\n";
  // The words are the command elements that end at or before the cursor, as typed. When a new word
  // is being started, $wordToComplete is '' and no element covers it, so an empty word is
  // appended; $words[$n - 1] is therefore always the word being completed. Add-Candidate drops any
  // text that does not start with that word, compared ordinally. In the --name= case,
  // $wordToComplete is the whole "--state=op" word, which is why each choice gets the "--state="
  // prefix. The tooltip falls back to the text when there is no help.
  out += R"(    $data = $nodes[$node]
    $words = @($commandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -le $cursorPosition } |
        ForEach-Object { $_.Extent.Text })
    if ($wordToComplete -eq '') { $words += '' }
    $n = $words.Count
    $cur = [string]$words[$n - 1]
    $pending = $null
    $dashdash = $false
    $index = 0
    for ($i = 1; $i -lt $n - 1; $i++) {
        $w = [string]$words[$i]
        if ($dashdash) { $index++; continue }
        if ($w -ceq '--') { $dashdash = $true; continue }
        if ($w.StartsWith('--') -and $w.Contains('=')) { continue }
        if ($w.StartsWith('-') -and $w.Length -gt 1) {
            if ($data.Takes -ccontains $w) {
                if ($i + 1 -eq $n - 1) { $pending = $w } else { $i++ }
            } elseif ($data.Optional -ccontains $w) {
                # Given bare, the option takes the next word unless that is an option.
                if ($i + 1 -eq $n - 1) {
                    if (-not $cur.StartsWith('-')) { $pending = $w }
                } elseif (-not ([string]$words[$i + 1]).StartsWith('-')) {
                    $i++
                }
            }
            continue
        }
        if ($data.Children -ccontains $w) {
            $node = "$node $w"
            $data = $nodes[$node]
            $index = 0
        } else {
            $index++
        }
    }

    $results = [System.Collections.Generic.List[CompletionResult]]::new()
    function Add-Candidate([string]$text, [string]$help, [CompletionResultType]$type) {
        if ($text.StartsWith($wordToComplete, [System.StringComparison]::Ordinal)) {
            $tip = if ($help) { $help } else { $text }
            $results.Add([CompletionResult]::new($text, $text, $type, $tip))
        }
    }
    # The values of the option (or "#N" positional) $key, after $prefix ("--state=").
    # A path adds nothing, so that PowerShell offers files.
    function Add-Values([string]$key, [string]$prefix) {
        $spec = @($data.Specs | Where-Object { $_.Names -ccontains $key })
        if ($spec.Count -eq 0 -or $spec[0].Kind -ne 'choice') { return }
        foreach ($c in $spec[0].Choices) {
            Add-Candidate ($prefix + $c.N) $c.D ([CompletionResultType]::ParameterValue)
        }
    }

    if ($null -ne $pending) {
        Add-Values $pending ''
    } elseif (-not $dashdash -and $cur.StartsWith('--') -and $cur.Contains('=')) {
        $name = $cur.Substring(0, $cur.IndexOf('='))
        if ($data.Takes -ccontains $name -or $data.Optional -ccontains $name) {
            Add-Values $name "$name="
        }
    } elseif (-not $dashdash -and $cur.StartsWith('-')) {
        foreach ($c in $data.Opts) {
            Add-Candidate $c.N $c.D ([CompletionResultType]::ParameterName)
        }
    } else {
        if ($data.RepeatLast -and $index -ge $data.NPos -and $data.NPos -gt 0) {
            $index = $data.NPos - 1
        }
        Add-Values "#$index" ''
        if (-not $dashdash) {
            foreach ($c in $data.Subs) {
                Add-Candidate $c.N $c.D ([CompletionResultType]::ParameterValue)
            }
        }
    }
    $results
}
)";
  return out;
}

}  // namespace skiv::cli::completion

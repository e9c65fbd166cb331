/*
 * Formats a command's help text: an about line, a usage line, then sections of commands,
 * arguments, options and headed options, all wrapped to one width. help_text gathers entries from
 * the last node of the path and works out one help column shared by all argument sections, while
 * commands get their own column. Each entry writes its spec, then its wrapped text at that column.
 * An argument whose values carry help lines is written instead as a block beneath its name.
 * help_width chooses the width from COLUMNS, else the terminal, capped at 100, and help_text
 * clamps it into 40 to 100.
 */
#include "cli/help.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "env.hpp"
#include "textutil.hpp"

namespace skiv::cli {

namespace {

constexpr std::size_t kMaxWidth = 100;
// Below this the layout cannot hold a name and a few words of help.
constexpr std::size_t kMinWidth = 40;
// Where the text of an entry with a list of values starts, below its name.
constexpr std::size_t kBlockIndent = 10;

// Used for both indentation and column padding.
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Appends `text` starting at column `col`, breaking at spaces so no line passes `width`;
// continuation lines start at `indent`. A word wider than a whole line is cut.
void append_wrapped(std::string& out, std::string_view text, std::size_t col, std::size_t indent,
                    std::size_t width) {
  // Columns are counted in code points via char_count, not bytes. Before a word that would pass
  // the width, the line breaks, unless the word is first and the column is already at the indent,
  // where breaking gains nothing. Example: width 20, col 15, a five-letter word that is not first
  // needs 6 columns, and 21 > 20, so it moves to a new line at the indent.
  bool first_word = true;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find(' ', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end + 1;
    // Runs of spaces yield empty words that are skipped, so inner spacing collapses to single
    // blanks.
    if (word.empty()) continue;
    std::size_t len = textutil::char_count(word);
    std::size_t need = first_word ? len : len + 1;
    if (col + need > width && (!first_word || col > indent)) {
      out += '\n';
      out += spaces(indent);
      col = indent;
      first_word = true;
      need = len;
    }
    if (!first_word) {
      out += ' ';
      ++col;
    }
    // A word that cannot fit on any line is cut at the width, code point by code point.
    while (col + textutil::char_count(word) > width && width > col) {
      std::size_t room = width - col;
      std::size_t cut = 0;
      for (std::size_t n = 0; n < room && cut < word.size(); ++n) {
        ++cut;
        while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) ++cut;
      }
      out.append(word.substr(0, cut));
      word.remove_prefix(cut);
      out += '\n';
      out += spaces(indent);
      col = indent;
    }
    out.append(word);
    col += textutil::char_count(word);
    first_word = false;
  }
}

// A paragraph of lines kept as written, each wrapped on its own with its own leading indent.
void append_block(std::string& out, std::string_view text, std::size_t width) {
  std::size_t start = 0;
  // The test is <= so an empty last line is still handled. Text ending in "\n" therefore gets one
  // extra blank line before the loop stops.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (textutil::char_count(line) <= width) {
      out.append(line);  // inner runs of spaces line up columns: keep them
    } else {
      // A "NAME    text" line continues under its text; any other under its first word.
      std::size_t lead = 0;
      while (lead < line.size() && line[lead] == ' ') ++lead;
      // Example: for "  NAME    does x", lead is 2, the double space is found at 6 and the text
      // starts at 10, so wrapped lines continue at column 10. If that column lies past half the
      // width, continuations fall back to the leading indent.
      std::size_t gap = line.find("  ", lead);
      std::size_t text_at = lead;
      if (gap != std::string_view::npos) {
        text_at = line.find_first_not_of(' ', gap);
        if (text_at == std::string_view::npos ||
            textutil::char_count(line.substr(0, text_at)) > width / 2) {
          text_at = lead;
        }
      }
      std::string_view prefix = line.substr(0, text_at);
      out.append(prefix);
      std::size_t col = textutil::char_count(prefix);
      append_wrapped(out, line.substr(text_at), col, col, width);
    }
    out += '\n';
    if (end == text.size()) break;
    start = end + 1;
  }
}

// Gives "-s, --state <STATE>". Options with no short name get four spaces, so their "--" lines up
// with the others. An option taking an optional value shows it in brackets.
std::string option_spec(const Arg& arg) {
  std::string spec;
  if (arg.short_name != 0) {
    spec += '-';
    spec += arg.short_name;
    if (!arg.long_name.empty()) spec += ", ";
  } else {
    spec += "    ";
  }
  if (!arg.long_name.empty()) spec += "--" + arg.long_name;
  if (arg.takes_value()) {
    spec += arg.bare_value ? " [<" + arg.value_name + ">]" : " <" + arg.value_name + ">";
  }
  return spec;
}

std::string positional_spec(const Arg& arg) {
  // A required positional prints as <N> and an optional one as [N]. A repeatable one adds "...".
  std::string spec = arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
  if (arg.action == Action::repeatable) spec += "...";
  return spec;
}

// Only when a visible value has its own help text does the entry switch to the block layout.
bool values_have_help(const Arg& arg) {
  if (arg.hide_possible_values) return false;
  return std::any_of(arg.possible.begin(), arg.possible.end(),
                     [](const PossibleValue& v) { return !v.help.empty(); });
}

// "[env: X=v] [default: open] [possible values: a, b]" after the help text.
std::string trailer(const Arg& arg, bool with_values) {
  std::vector<std::string> parts;
  // The environment variable is shown with the value read when the tree was built. When none was
  // read it shows as "X=" with nothing after it.
  if (!arg.env.empty()) parts.push_back("[env: " + arg.env + "=" + arg.env_value.value_or("") + "]");
  if (arg.default_value) parts.push_back("[default: " + *arg.default_value + "]");
  if (with_values && !arg.possible.empty() && !arg.hide_possible_values) {
    std::string list = "[possible values: ";
    for (std::size_t i = 0; i < arg.possible.size(); ++i) {
      if (i > 0) list += ", ";
      list += arg.possible[i].name;
    }
    parts.push_back(list + "]");
  }
  std::string out;
  for (auto& p : parts) {
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

struct Entry {
  std::string spec;
  const Arg* arg = nullptr;  // null: a command
  std::string about;         // commands
};

// Every entry starts two spaces in. When the spec ends within two columns of the help column, the
// text starts on the next line instead. Example: with column 20, a 17-column spec ends at 19, and
// 21 > 20 breaks the line.
void append_entry(std::string& out, const Entry& e, std::size_t column, std::size_t width) {
  out += "  " + e.spec;
  std::size_t col = 2 + textutil::char_count(e.spec);
  bool block = e.arg != nullptr && values_have_help(*e.arg);
  std::string text = e.arg == nullptr ? e.about : e.arg->help;
  if (e.arg != nullptr && !block) {
    std::string t = trailer(*e.arg, true);
    if (!t.empty()) text = text.empty() ? t : text + " " + t;
  }
  if (!block) {
    if (!text.empty()) {
      if (col + 2 > column) {
        out += '\n';
        out += spaces(column);
      } else {
        out += spaces(column - col);
      }
      append_wrapped(out, text, column, column, width);
    }
    out += '\n';
    return;
  }
  // Values with help lines: the help, the trailer and one line per value, below the name.
  const Arg& arg = *e.arg;
  // In block layout, the help, the trailer and the value list are each indented by kBlockIndent
  // below the name. Blank lines separate the parts that are present.
  out += '\n';
  bool any = false;
  if (!arg.help.empty()) {
    out += spaces(kBlockIndent);
    append_wrapped(out, arg.help, kBlockIndent, kBlockIndent, width);
    out += '\n';
    any = true;
  }
  std::string t = trailer(arg, false);
  if (!t.empty()) {
    if (any) out += '\n';
    out += spaces(kBlockIndent);
    append_wrapped(out, t, kBlockIndent, kBlockIndent, width);
    out += '\n';
    any = true;
  }
  if (any) out += '\n';
  out += spaces(kBlockIndent) + "Possible values:\n";
  for (auto& v : arg.possible) {
    out += spaces(kBlockIndent) + "- " + v.name;
    if (!v.help.empty()) {
      out += ": ";
      // The first line starts after "- name: ", which is kBlockIndent + 4 + the name's width.
      // Continuation lines sit under the name, at kBlockIndent + 2.
      append_wrapped(out, v.help, kBlockIndent + 4 + textutil::char_count(v.name), kBlockIndent + 2,
                     width);
    }
    out += '\n';
  }
}

void append_section(std::string& out, std::string_view title, const std::vector<Entry>& entries,
                    std::size_t column, std::size_t width) {
  if (entries.empty()) return;
  out += '\n';
  out += title;
  out += ":\n";
  for (auto& e : entries) append_entry(out, e, column, width);
}

// The help column: two spaces after the widest name, but never past half the width (wider
// names put their help on the next line).
std::size_t column_for(const std::vector<Entry>& entries, std::size_t width) {
  // Block entries are skipped because their text sits below the name. Example: widest spec 12
  // gives column 16. At width 40, a widest spec of 30 would give 34, but the column is capped at
  // 20.
  std::size_t widest = 0;
  for (auto& e : entries) {
    if (e.arg != nullptr && values_have_help(*e.arg)) continue;
    widest = std::max(widest, textutil::char_count(e.spec));
  }
  return std::min(2 + widest + 2, std::max<std::size_t>(width / 2, 10));
}

}  // namespace

// The bracket-free form used for required options in the usage line. A short-only option is shown
// as "-x".
std::string display(const Arg& arg) {
  if (arg.positional()) {
    std::string spec = "<" + arg.value_name + ">";
    if (arg.action == Action::repeatable) spec += "...";
    return spec;
  }
  std::string spec = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.takes_value()) {
    spec += arg.bare_value ? " [<" + arg.value_name + ">]" : " <" + arg.value_name + ">";
  }
  return spec;
}

// Joins the command names of the path, then adds, in this order, "[OPTIONS]" if any option is not
// required, the required options in full, the positionals, the after-"--" argument, and
// "<COMMAND>" for a group. Example: "skiv issue list [OPTIONS]".
std::string usage(std::span<const CommandNode* const> path) {
  std::string out;
  for (auto* node : path) {
    if (!out.empty()) out += ' ';
    out += node->name;
  }
  const CommandNode& node = *path.back();
  bool optional_options = false;
  std::string required_options;
  std::string positionals;
  std::string last;
  for (auto& arg : node.args) {
    if (arg.positional()) {
      if (arg.last) {
        last = " [-- <" + arg.value_name + ">...]";
      } else {
        positionals += " " + positional_spec(arg);
      }
    } else if (arg.required) {
      required_options += " " + display(arg);
    } else {
      optional_options = true;
    }
  }
  if (optional_options) out += " [OPTIONS]";
  out += required_options + positionals + last;
  if (node.group) out += " <COMMAND>";
  return out;
}

std::string help_text(std::span<const CommandNode* const> path, std::size_t width) {
  width = std::clamp(width, kMinWidth, kMaxWidth);
  const CommandNode& node = *path.back();
  std::string out;
  if (!node.about.empty()) {
    append_wrapped(out, node.about, 0, 0, width);
    out += "\n\n";
  }
  out += "Usage: ";
  // "Usage: " is seven columns wide, so wrapped usage lines continue aligned under the command
  // name.
  append_wrapped(out, usage(path), 7, 7, width);
  out += '\n';

  std::vector<Entry> commands;
  for (auto& sub : node.subcommands) {
    if (!sub.hidden) commands.push_back({sub.name, nullptr, sub.about});
  }
  std::vector<Entry> positionals;
  std::vector<Entry> options;
  // Headed sections keep the order in which each heading first appears among the args.
  std::vector<std::pair<std::string, std::vector<Entry>>> headed;
  auto add_option = [&](const Arg& arg) {
    Entry e{option_spec(arg), &arg, {}};
    if (arg.heading.empty()) {
      options.push_back(std::move(e));
      return;
    }
    for (auto& [title, list] : headed) {
      if (title == arg.heading) {
        list.push_back(std::move(e));
        return;
      }
    }
    headed.push_back({arg.heading, {std::move(e)}});
  };
  for (auto& arg : node.args) {
    if (arg.positional()) {
      positionals.push_back({positional_spec(arg), &arg, {}});
    } else if (arg.builtin == Arg::Builtin::none) {
      add_option(arg);
    }
  }
  // Help and version close the common list of options.
  for (auto& arg : node.args) {
    if (arg.builtin != Arg::Builtin::none) options.push_back({option_spec(arg), &arg, {}});
  }

  std::vector<Entry> all_args = positionals;
  all_args.insert(all_args.end(), options.begin(), options.end());
  for (auto& [title, list] : headed) all_args.insert(all_args.end(), list.begin(), list.end());
  // A single column for arguments, options and every headed section keeps their help texts aligned
  // with each other.
  std::size_t arg_column = column_for(all_args, width);

  append_section(out, "Commands", commands, column_for(commands, width), width);
  append_section(out, "Arguments", positionals, arg_column, width);
  append_section(out, "Options", options, arg_column, width);
  for (auto& [title, list] : headed) append_section(out, title, list, arg_column, width);
  if (!node.after_help.empty()) {
    out += '\n';
    append_block(out, node.after_help, width);
  }
  return out;
}

std::size_t help_width(int fd) {
  // COLUMNS counts only when the whole value is a decimal greater than 0, so "80x" and "0" fall
  // through to the terminal. It is capped at 100 but not raised to 40 here.
  if (auto columns = env::get("COLUMNS")) {
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(columns->data(), columns->data() + columns->size(), n);
    if (ec == std::errc() && end == columns->data() + columns->size() && n > 0) {
      return std::min(n, kMaxWidth);
    }
  }
  winsize size{};
  // The terminal size is asked for only when fd is a terminal. Otherwise, for example when output
  // is piped, the full width of 100 is used.
  if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return std::min<std::size_t>(size.ws_col, kMaxWidth);
  }
  return kMaxWidth;
}

}  // namespace skiv::cli

/*
 * Rewrites the argument list before parsing when the word after the program path names a
 * configured alias. A word alias is split like shell words by split_words, its $n placeholders are
 * filled as plain text by fill_placeholders, and the result takes the place of the alias word and
 * its arguments. An alias starting with "!" runs through sh via run_shell instead, with a script
 * built by shell_command and the arguments passed as positional parameters, and its exit code ends
 * the run. Words starting with "-" and built-in command names never cause the configuration to be
 * read.
 */
#include "alias.hpp"

#include "cli/commands.hpp"
#include "config.hpp"
#include "process.hpp"
#include "textutil.hpp"

namespace skiv::alias {
namespace {

// The code point at `pos`, advancing past it; bytes that are not UTF-8 read as U+FFFD, so
// the scan always moves on.
char32_t next_char(std::string_view text, std::size_t& pos) {
  textutil::CodePoint c = textutil::code_point_at(text, pos);
  pos += c.length;
  return c.valid ? c.code : 0xFFFD;
}

// Each search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop always ends.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Wraps the word in single quotes and writes each quote inside it as '\'' (close, escaped quote,
// reopen): it's becomes 'it'\''s'.
std::string shell_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

Result<ShellExit> run_shell(std::string_view word, std::string_view text,
                            const std::vector<std::string>& rest) {
  ShellCommand command = shell_command(text, rest);
  // "skiv" is $0 of the script; the arguments follow as $1, $2 ...
  std::vector<std::string> argv{"sh", "-c", std::move(command.script), "skiv"};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto outcome = process::run(argv, {.output = process::Output::inherit});
  if (!outcome) {
    std::string reason = outcome.error().message;
    // Keeps only what follows the first ": " of the run error, so the message ends with that cause
    // after "in sh: ".
    if (auto colon = reason.find(": "); colon != std::string::npos) reason.erase(0, colon + 2);
    return fail("Could not run the alias " + std::string(word) + " in sh: " + reason);
  }
  return ShellExit{outcome->signal != 0 ? 1 : outcome->exit_code};
}

}  // namespace

bool is_builtin_command(std::string_view word) {
  if (word == "help") return true;
  for (const cli::TopCommand& top : cli::top_commands()) {
    if (word == top.name) return true;
  }
  return false;
}

Result<std::vector<std::string>> split_words(std::string_view expansion) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  std::size_t pos = 0;
  // Takes the character at `pos` (one code point, whatever its length) into the word.
  auto take = [&] {
    std::size_t start = pos;
    next_char(expansion, pos);
    word.append(expansion.substr(start, pos - start));
  };
  while (pos < expansion.size()) {
    char c = expansion[pos];
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
        ++pos;
      } else {
        take();
      }
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
        ++pos;
      } else if (c == '\\') {
        ++pos;
        if (pos < expansion.size()) take();
      } else {
        take();
      }
    } else if (c == '\'' || c == '"') {
      // An opening quote marks a word even when nothing is taken before it closes, which is how ""
      // yields an empty word.
      quote = c;
      in_word = true;
      ++pos;
    } else if (c == '\\') {
      ++pos;
      // A backslash at the very end is dropped and takes no character.
      if (pos < expansion.size()) {
        take();
        in_word = true;
      }
    } else {
      std::size_t start = pos;
      // Unquoted white space is judged per code point, so multi-byte spaces also split words; a
      // run of several gives one break.
      if (textutil::is_white_space(next_char(expansion, pos))) {
        if (in_word) words.push_back(std::move(word));
        word.clear();
        in_word = false;
      } else {
        word.append(expansion.substr(start, pos - start));
        in_word = true;
      }
    }
  }
  if (quote != 0) return usage("Unclosed quote in `" + std::string(expansion) + "`.");
  if (in_word) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> fill_placeholders(const std::vector<std::string>& words,
                                           const std::vector<std::string>& rest) {
  // Records which arguments some placeholder took; the rest are appended after the words in their
  // order. Words {"issue","view","$1"} with rest {"12","--web"} give
  // {"issue","view","12","--web"}.
  std::vector<bool> used(rest.size(), false);
  std::vector<std::string> out;
  out.reserve(words.size() + rest.size());
  for (const auto& word : words) {
    std::string text = word;
    // From the highest down, so that $12 is taken before $1 can claim its first digit.
    for (std::size_t i = rest.size(); i >= 1; --i) {
      std::string placeholder = "$" + std::to_string(i);
      if (text.find(placeholder) == std::string::npos) continue;
      replace_all(text, placeholder, rest[i - 1]);
      used[i - 1] = true;
    }
    out.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!used[i]) out.push_back(rest[i]);
  }
  return out;
}

ShellCommand shell_command(std::string_view text, const std::vector<std::string>& rest) {
  // The arguments never become part of the script: the placeholders turn into the shell's own
  // positional parameters ("${12}", since sh reads $12 as $1 and a 2), so an argument such as
  // "x; rm -rf ~" stays one word of data.
  ShellCommand command{std::string(text), rest};
  std::vector<bool> used(rest.size(), false);
  // The same highest-first order as fill_placeholders; a $n whose n exceeds the argument count is
  // not looked for and stays in the script as written.
  for (std::size_t i = rest.size(); i >= 1; --i) {
    std::string placeholder = "$" + std::to_string(i);
    if (command.script.find(placeholder) == std::string::npos) continue;
    replace_all(command.script, placeholder, "${" + std::to_string(i) + "}");
    used[i - 1] = true;
  }
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!used[i]) command.script += " " + shell_quote(rest[i]);
  }
  return command;
}

Result<Outcome> expand(std::vector<std::string> args) {
  // With no word after the program path there is nothing to expand, and the list is returned as it
  // came.
  if (args.size() < 2) return args;
  const std::string& word = args[1];
  // Options and built-in commands return before Config::load, so a broken configuration cannot
  // stop them.
  if ((!word.empty() && word[0] == '-') || is_builtin_command(word)) return args;

  SKIV_TRY_ASSIGN(Config config, Config::load());
  auto found = config.aliases.find(word);
  if (found == config.aliases.end()) return args;
  const std::string& expansion = found->second;
  std::vector<std::string> rest(args.begin() + 2, args.end());

  // The text after "!" is the script and the remaining arguments are its parameters; the run ends
  // with the shell's exit.
  if (expansion.starts_with('!')) {
    SKIV_TRY_ASSIGN(ShellExit exit, run_shell(word, std::string_view(expansion).substr(1), rest));
    return exit;
  }
  SKIV_TRY_ASSIGN(auto words, split_words(expansion));
  // The program path stays first; the alias word is dropped and the filled words take its place.
  std::vector<std::string> expanded{std::move(args[0])};
  for (auto& filled : fill_placeholders(words, rest)) expanded.push_back(std::move(filled));
  return expanded;
}

}  // namespace skiv::alias

/*
 * Parses command lines written as one string each against a single shared command tree, and
 * reduces each outcome to a short string a test can compare. `words` splits a line, `parse`
 * prepends the program name, and `parsed` either names the refusal's error kind or walks the
 * matched subcommands down to the leaf and prints the arguments stored there in tree order.
 * `check`, `check_refusals` and `command_of` run cases through these helpers and name the line on
 * each failure.
 */
#include "support/cli_cases.hpp"

#include <gtest/gtest.h>

#include "cli/cli.hpp"
#include "cli/parser.hpp"

namespace skiv::cli_test {
namespace {

std::string kind_name(cli::ParseError::Kind kind) {
  using K = cli::ParseError::Kind;
  switch (kind) {
    case K::display_help:
      return "display_help";
    case K::display_version:
      return "display_version";
    case K::help_on_missing:
      return "help_on_missing";
    case K::missing_subcommand:
      return "missing_subcommand";
    case K::invalid_subcommand:
      return "invalid_subcommand";
    case K::missing_argument:
      return "missing_argument";
    case K::unknown_argument:
      return "unknown_argument";
    case K::invalid_value:
      return "invalid_value";
    case K::validation:
      return "validation";
    case K::invalid_utf8:
      return "invalid_utf8";
    case K::too_many_values:
      return "too_many_values";
    case K::missing_value:
      return "missing_value";
    case K::conflict:
      return "conflict";
    case K::unexpected_value:
      return "unexpected_value";
  }
  return "?";
}

// Text prints as is and a flag as true or false; any other value is an unsigned number. When the
// argument lists possible values, that number is an index into them: with possible {open, closed},
// 1 prints closed and 7 prints ?7.
std::string show(const cli::Arg& arg, const cli::Value& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  auto n = std::get<std::uint64_t>(value);
  if (!arg.possible.empty()) {
    return n < arg.possible.size() ? arg.possible[n].name : "?" + std::to_string(n);
  }
  return std::to_string(n);
}

std::expected<cli::Matches, cli::ParseError> parse(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"skiv"};
  argv.insert(argv.end(), args.begin(), args.end());
  return cli::parse(tree(), argv);
}

}  // namespace

const cli::CommandNode& tree() {
  static const cli::CommandNode kTree = cli::Cli::command_tree();
  return kTree;
}

std::string parsed(const std::vector<std::string>& args) {
  auto matches = parse(args);
  if (!matches) {
    auto outcome = cli::parse_error_outcome(matches.error());
    EXPECT_FALSE(outcome.has_value());
    if (!outcome) {
      EXPECT_EQ(outcome.error().exit_status(), 2);
      EXPECT_EQ(outcome.error().message.find('\n'), std::string::npos) << outcome.error().message;
    }
    return "error: " + kind_name(matches.error().kind);
  }
  // Every accepted line is also read into the typed record, so a line the parser accepts but the
  // reader rejects still fails the test.
  auto record = cli::Cli::read(*matches);
  EXPECT_TRUE(record.has_value()) << (record ? "" : record.error().text);

  const cli::CommandNode* node = &tree();
  const cli::Matches* level = &*matches;
  // Descends one level per named subcommand while a nested match exists, keeping the tree node and
  // the match level in step. It stops at the first level with no subcommand, which is the leaf
  // whose arguments are printed.
  while (!level->subcommand.empty() && !level->sub.empty()) {
    node = node->find_subcommand(level->subcommand);
    level = &level->sub.front();
  }
  std::string out;
  for (const cli::Arg& arg : node->args) {
    if (arg.builtin != cli::Arg::Builtin::none || arg.global || arg.propagated) continue;
    const std::vector<cli::Value>* values = level->find(arg.id);
    if (values == nullptr || values->empty()) continue;
    std::string item;
    if (arg.action == cli::Action::flag) {
      // A flag is listed by its id only when its last stored value is true, so a flag that was set
      // and then turned off prints nothing.
      if (values->back() != cli::Value{true}) continue;
      item = arg.id;
    } else {
      item = arg.id + "=";
      for (std::size_t i = 0; i < values->size(); ++i) {
        item += (i ? "," : "") + show(arg, (*values)[i]);
      }
    }
    out += (out.empty() ? "" : " ") + item;
  }
  return out;
}

std::string refusal(const std::vector<std::string>& args) {
  auto matches = parse(args);
  if (matches) return "";
  return cli::one_line_message(matches.error().text);
}

// Each single quote toggles quoting, is dropped, and marks a word as started. So '' yields one
// empty word, a 'b c' yields {a, b c}, and runs of blanks yield no empty words.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) out.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) out.push_back(word);
  return out;
}

void check(std::initializer_list<Case> cases) {
  for (auto [line, want] : cases) {
    EXPECT_EQ(parsed(words(std::string(line))), want) << "skiv " << line;
  }
}

void check_refusals(std::initializer_list<Refusal> cases) {
  for (auto [line, holds] : cases) {
    std::string message = refusal(words(std::string(line)));
    EXPECT_NE(message.find(holds), std::string::npos) << "skiv " << line << "\n" << message;
  }
}

// On a parse or read failure it records a non-fatal failure and returns a default-constructed
// command, so the test goes on.
cli::Command command_of(std::string_view line) {
  auto matches = parse(words(std::string(line)));
  if (!matches) {
    ADD_FAILURE() << "skiv " << line << ": " << matches.error().text;
    return {};
  }
  auto read = cli::Cli::read(*matches);
  if (!read) {
    ADD_FAILURE() << "skiv " << line << ": " << read.error().text;
    return {};
  }
  return std::move(read->command);
}

}  // namespace skiv::cli_test

/*
 * Tests the alias layer as the expectations show it: split_words turns alias text into words by
 * shell quoting without expanding anything, fill_placeholders puts arguments in place of $N,
 * shell_command builds a script for `!` aliases that names its arguments by position rather than
 * holding them, and expand rewrites the command line from aliases in the config file. The expand
 * fixture points SKIV_CONFIG_DIR at a fresh temporary directory, so each test writes and reads
 * only its own config. Results are flattened into one string each, so a word list and an error
 * compare alike.
 */
#include "alias.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "config.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

using test::ScopedEnv;
using test::TempDir;
using Words = std::vector<std::string>;

// Brackets keep empty words visible: {"a", ""} gives "[a][]", while an empty list gives "".
std::string join(const Words& words) {
  std::string out;
  for (auto& w : words) out += "[" + w + "]";
  return out;
}

// A failure becomes "error: " plus its message, so one expected string can hold either outcome.
std::string describe(const Result<Words>& r) { return r ? join(*r) : "error: " + r.error().message; }

// Single quotes keep backslashes as they are, while inside double quotes a backslash is dropped
// before any character ("a\b\\" gives ab\). Outside quotes a backslash keeps the next character,
// and a trailing one vanishes, so "\" alone gives no words. Dollar signs stay as text.
TEST(AliasSplitWords, SplitsLikeAShellWithoutExpanding) {
  const struct {
    std::string_view in;
    std::string_view want;
  } kCases[] = {
      {"pr checkout", "[pr][checkout]"},
      {"  pr \t checkout\n", "[pr][checkout]"},
      {"", ""},
      {" \xE2\x80\x83 ", ""},
      {"a\xE2\x80\x83" "b", "[a][b]"},
      {"issue create --title 'A bug' --body \"it \\\"breaks\\\"\"", "[issue][create][--title][A bug][--body][it \"breaks\"]"},
      {"a '' b", "[a][][b]"},
      {"a \"\"", "[a][]"},
      {"x'y'\"z\"w", "[xyzw]"},
      {"'a\\b'", "[a\\b]"},
      {"\"a\\b\\\\\"", "[ab\\]"},
      {"a\\ b", "[a b]"},
      {"a\\", "[a]"},
      {"\\", ""},
      {"\\\xC3\xA9x", "[\xC3\xA9x]"},
      {"$1 \"$2\"", "[$1][$2]"},
      {"it's", "error: Unclosed quote in `it's`."},
      {"say \"hi", "error: Unclosed quote in `say \"hi`."},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(describe(alias::split_words(in)), want) << in;
  // An unclosed quote is the user's mistake, so it counts as a usage error.
  EXPECT_EQ(alias::split_words("'").error().kind, ErrorKind::Usage);
}

// In {"$12"} with one argument there is no twelfth, so $1 is filled and "2" stays: "a2". With
// twelve arguments $12 takes the last. Arguments that no placeholder names are appended in order,
// and $0, a $N past the last argument, a bare $ and $x stay as they are.
TEST(AliasFillPlaceholders, FillsFromTheHighestAndAppendsTheRest) {
  const struct {
    Words words;
    Words rest;
    std::string_view want;
  } kCases[] = {
      {{"pr", "checkout"}, {"12"}, "[pr][checkout][12]"},
      {{"issue", "view", "$1", "--web"}, {"7"}, "[issue][view][7][--web]"},
      {{"$2"}, {"a", "b"}, "[b][a]"},
      {{"$1-$1"}, {"x y"}, "[x y-x y]"},
      {{"$12"}, {"a"}, "[a2]"},
      {{"$12", "$1"}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "twelve"},
       "[twelve][1][2][3][4][5][6][7][8][9][10][11]"},
      {{"$0", "$3", "$", "$x"}, {"a"}, "[$0][$3][$][$x][a]"},
      // A $1 brought in by the second argument is filled in turn.
      {{"$2"}, {"one", "$1"}, "[one]"},
      {{}, {"a", "b"}, "[a][b]"},
      {{"a"}, {}, "[a]"},
  };
  for (auto& c : kCases) {
    EXPECT_EQ(join(alias::fill_placeholders(c.words, c.rest)), c.want) << join(c.words) << join(c.rest);
  }
}

// Placeholders become ${N} references, and command.args always equals the arguments given, so
// their text reaches the shell only as positional values. Unnamed arguments are appended in single
// quotes, with an inner ' written as '\''.
TEST(AliasShellCommand, ArgumentsStayDataOutsideTheScript) {
  const struct {
    std::string_view text;
    Words rest;
    std::string_view script;
  } kCases[] = {
      {"echo $1", {"x", "y"}, "echo ${1} 'y'"},
      {"echo", {"a b", "it's"}, "echo 'a b' 'it'\\''s'"},
      {"echo \"$2\" $1", {"a", "b"}, "echo \"${2}\" ${1}"},
      {"echo $12", {"a"}, "echo ${1}2"},
      {"echo $3", {}, "echo $3"},
      {"echo $0", {"x; touch pwned"}, "echo $0 'x; touch pwned'"},
  };
  for (auto& c : kCases) {
    auto command = alias::shell_command(c.text, c.rest);
    EXPECT_EQ(command.script, c.script) << c.text;
    EXPECT_EQ(command.args, c.rest) << c.text;
  }
  Words twelve{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
  EXPECT_EQ(alias::shell_command("echo $12 $1", twelve).script, "echo ${12} ${1} '2' '3' '4' '5' '6' '7' '8' '9' '10' '11'");
}

// Matching is exact and case-sensitive: subcommands such as "list", flags, and words with spaces
// do not count.
TEST(AliasBuiltin, KnowsTheTopLevelCommandsAndHelp) {
  for (std::string_view word : {"auth", "repo", "issue", "pr", "run", "workflow", "secret", "cache",
                                "deploy", "logs", "status", "session", "work", "why", "api",
                                "browse", "alias", "completion", "push", "help"}) {
    EXPECT_TRUE(alias::is_builtin_command(word)) << word;
  }
  for (std::string_view word : {"", "co", "Issue", "list", "issue ", "--help", "-R"}) {
    EXPECT_FALSE(alias::is_builtin_command(word)) << word;
  }
}

// dir is declared before env, so the directory already exists when env reads its path.
class AliasExpand : public testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env{{{"SKIV_CONFIG_DIR", dir.path()}}};

  // A failed save stops the test, since every later case depends on the file.
  void aliases(std::map<std::string, std::string> map) {
    Config c;
    c.aliases = std::move(map);
    ASSERT_TRUE(c.save());
  }
  // The outcome of a shell alias is its exit code, printed as "exit N"; any other outcome is the
  // rewritten word list.
  static std::string describe(const Result<alias::Outcome>& r) {
    if (!r) return "error: " + r.error().message;
    if (auto* exit = std::get_if<alias::ShellExit>(&*r)) return "exit " + std::to_string(exit->code);
    return join(std::get<Words>(*r));
  }
};

// Only the first word after the program name is looked up, and only once: "again" expands to "co",
// which is not expanded further. A flag first ("-x", "--repo") stops the lookup. An alias named
// like a built-in ("issue") is never used.
TEST_F(AliasExpand, RewritesTheFirstWordOnly) {
  aliases({{"co", "pr checkout"},
           {"iv", "issue view $1 --web"},
           {"two", "$2"},
           {"bad", "say 'hi"},
           {"again", "co"},
           {"-x", "issue list"},
           {"issue", "pr list"}});
  const struct {
    Words args;
    std::string_view want;
  } kCases[] = {
      {{"skiv", "co", "12"}, "[skiv][pr][checkout][12]"},
      {{"skiv", "iv", "7"}, "[skiv][issue][view][7][--web]"},
      {{"skiv", "two", "a", "b"}, "[skiv][b][a]"},
      {{"skiv", "again"}, "[skiv][co]"},
      {{"skiv", "nothing", "x"}, "[skiv][nothing][x]"},
      {{"skiv", "-x"}, "[skiv][-x]"},
      {{"skiv", "--repo", "o/n", "co"}, "[skiv][--repo][o/n][co]"},
      {{"skiv", "issue", "list"}, "[skiv][issue][list]"},
      {{"skiv", "pr", "co"}, "[skiv][pr][co]"},
      {{"skiv"}, "[skiv]"},
      {{"skiv", ""}, "[skiv][]"},
      {{"skiv", "bad"}, "error: Unclosed quote in `say 'hi`."},
  };
  for (auto& c : kCases) EXPECT_EQ(describe(alias::expand(c.args)), c.want) << join(c.args);
}

// Built-in commands and flags go through without the file being read, but an unknown first word
// needs the aliases and reports the parse error with the file's path.
TEST_F(AliasExpand, BrokenFileFailsAliasWordsButNotBuiltInCommands) {
  test::write_file(dir / "config.json", "{");
  EXPECT_EQ(describe(alias::expand({"skiv", "issue", "list"})), "[skiv][issue][list]");
  EXPECT_EQ(describe(alias::expand({"skiv", "--help"})), "[skiv][--help]");
  EXPECT_EQ(describe(alias::expand({"skiv", "co"})),
            "error: " + (dir / "config.json") + " is not valid: EOF while parsing an object at line 1 column 2");
}

// The first printf records $1 and the second records "$@": both hold the argument text exactly,
// and the script never runs it. A shell killed by a signal is reported as exit 1.
TEST_F(AliasExpand, ShellAliasRunsWithArgumentsAsDataAndGivesItsExitCode) {
  std::string out = dir / "out";
  aliases({{"show", "!printf '%s|' \"$1\" > " + out + "; printf '%s|' \"$@\" >> " + out},
           {"fail", "!exit 3"},
           {"killed", "!kill -9 $$"}});
  EXPECT_EQ(describe(alias::expand({"skiv", "show", "x; touch pwned", "$(touch pwned2)", "it's"})),
            "exit 0");
  // Arguments no placeholder names are appended to the script as quoted words.
  EXPECT_EQ(test::read_file(out), "x; touch pwned|x; touch pwned|$(touch pwned2)|it's|$(touch pwned2)|it's|");
  // These files would exist in the working directory only if argument text had run as commands.
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
  EXPECT_EQ(describe(alias::expand({"skiv", "fail"})), "exit 3");
  EXPECT_EQ(describe(alias::expand({"skiv", "killed"})), "exit 1");
}

}  // namespace
}  // namespace skiv

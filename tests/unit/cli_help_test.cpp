// Help texts of the command tree and the one-line rewrite of parser errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/record.hpp"
#include "textutil.hpp"

namespace skiv::cli {
namespace {

// A small record that exercises the help layout. It has a required positional, a short-named enum
// option with a default, an enum option with help, and an optional text long enough to wrap.
struct SortArgs {
  static constexpr std::string_view name = "SortArgs";
  CacheSort sort = CacheSort::last_accessed_at;
  Order order = Order::desc;
  std::uint64_t number = 0;
  std::optional<std::string> note;
  // define registers each field with the Def builder; the chained calls set the value name,
  // requirement, short form, default and help.
  static void define(Def<SortArgs>& d) {
    d.positional(&SortArgs::number, "number").value_name("NUMBER").required().help("The number");
    d.option(&SortArgs::sort, "sort").short_name('S').default_value(defaults::cache_sort());
    d.option(&SortArgs::order, "order").default_value(defaults::cache_order()).help("Which way");
    d.option(&SortArgs::note, "note").help(
        "A very long help text that goes on and on about what a note is for, so that it has to be "
        "wrapped across several lines even on the widest of terminals anyone would use");
  }
};

// Builds a minimal root with a cache group holding a record command, a plain node and a hidden
// node. finish runs after every field and subcommand is set.
CommandNode tree() {
  CommandNode root = cli::command<Global>("skiv", "Work with skiv from the command line.");
  root.subcommands.push_back(group("cache", "Cache entries",
                                   {cli::command<SortArgs>("list", "List entries"),
                                    node("usage", "Usage"), node("hidden", "Not shown").hidden()}));
  root.group = true;
  root.version = "0.3.3";
  root.after_help = "Docs: x";
  finish(root);
  return root;
}

std::string help_of(const CommandNode& root, std::vector<std::string> names, std::size_t width) {
  return render_help(root, names, width);
}

TEST(Help, LayoutOfACommandWithDefaultsAndPossibleValues) {
  auto root = tree();
  std::string want =
      "List entries\n"
      "\n"
      "Usage: skiv cache list [OPTIONS] <NUMBER>\n"
      "\n"
      "Arguments:\n"
      "  <NUMBER>                        The number\n"
      "\n"
      "Options:\n"
      "  -S, --sort <SORT>\n"
      "          [default: last-accessed-at]\n"
      "\n"
      "          Possible values:\n"
      "          - last-accessed-at: When it was last restored or looked up\n"
      "          - created-at\n"
      "          - size-in-bytes\n"
      "      --order <ORDER>             Which way [default: desc] [possible values: asc, desc]\n"
      "      --note <NOTE>               A very long help text that goes on and on about what a note is\n"
      "                                  for, so that it has to be wrapped across several lines even on the\n"
      "                                  widest of terminals anyone would use\n"
      "  -R, --repo <[HOST/]OWNER/NAME>  The repository, as [HOST/]OWNER/NAME, instead of the current\n"
      "                                  directory's [env: SKIV_REPO=";
  // Each value of sort carries a description, so the values are listed one per line under
  // "Possible values". order's bare values stay inline in brackets, and the wrapped note help
  // continues at the help column.
  std::string got = help_of(root, {"cache", "list"}, 100);
  // The environment value shown depends on the outer environment: compare up to it.
  ASSERT_GE(got.size(), want.size());
  // The global --repo follows the command's own options; help and the Output group are checked by
  // search instead.
  EXPECT_EQ(got.substr(0, want.size()), want);
  EXPECT_NE(got.find("\n  -h, --help "), std::string::npos);
  EXPECT_NE(got.find("\n\nOutput:\n      --json [<FIELDS>]"), std::string::npos);
}

TEST(Help, GroupListsVisibleCommandsAndHelp) {
  auto root = tree();
  std::string got = help_of(root, {"cache"}, 100);
  // The hidden node is left out of the command list, and help is listed last.
  EXPECT_NE(got.find("Usage: skiv cache [OPTIONS] <COMMAND>\n"), std::string::npos) << got;
  EXPECT_NE(got.find("Commands:\n  list   List entries\n  usage  Usage\n  help   Print this message"),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("hidden"), std::string::npos);
}

TEST(Help, NeverWiderThanTheWidthAndAtMost100Columns) {
  auto root = tree();
  // Each width is a wrap limit, yet no line passes 100 columns even at 250.
  for (std::size_t width : {40u, 60u, 100u, 250u}) {
    for (auto names : {std::vector<std::string>{}, {"cache"}, {"cache", "list"}}) {
      std::string got = help_of(root, names, width);
      std::size_t start = 0;
      while (start < got.size()) {
        std::size_t end = got.find('\n', start);
        std::string_view line(got.data() + start, end - start);
        EXPECT_LE(textutil::char_count(line), std::min<std::size_t>(width, 100)) << line;
        // trim_end must leave every line unchanged, so no line ends in blanks.
        EXPECT_EQ(textutil::trim_end(line), line) << "trailing blanks: '" << line << "'";
        start = end + 1;
      }
    }
  }
}

TEST(Help, RealRootListsCommandsInOrderAndOutputHeading) {
  CommandNode root = Cli::command_tree();
  std::string got = help_of(root, {}, 100);
  // Each name must come after the previous one, so each search resumes from the last match.
  const char* kOrder[] = {"auth", "repo", "issue", "pr", "run", "workflow", "secret", "cache",
                          "deploy", "logs", "status", "session", "work", "why", "api", "browse",
                          "alias", "completion", "push", "help"};
  std::size_t at = got.find("Commands:\n");
  ASSERT_NE(at, std::string::npos);
  for (const char* name : kOrder) {
    // The leading line feed, two blanks and trailing blank anchor the search to a command row, so
    // a name can't match inside a longer word.
    std::size_t next = got.find("\n  " + std::string(name) + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  EXPECT_NE(got.find("\nOutput:\n      --json [<FIELDS>]"), std::string::npos);
  EXPECT_NE(got.find("      --jq <EXPRESSION>"), std::string::npos);
  // The host and URL macros are string literals, pasted into the expected text at compile time.
  EXPECT_NE(got.find("The skiv host, such as " SKIV_DEFAULT_HOST " or " SKIV_EXAMPLE_HOST),
            std::string::npos);
  std::string tail =
      "\nExit codes: 0 done, 1 failed, 2 used wrongly, 4 sign-in needed, 8 checks pending.\n"
      "Docs: " SKIV_DOCS_URL "\n";
  ASSERT_GE(got.size(), tail.size());
  // The help ends with the exit-code line and then the docs line.
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  EXPECT_NE(got.find("Examples:\n  skiv auth login\n"), std::string::npos);
  EXPECT_NE(got.find("\n  SKIV_TOKEN    A token to use instead of the stored one\n"), std::string::npos);
}

TEST(Help, TreeBuiltTwiceUsesTheSameDefaultTexts) {
  CommandNode a = Cli::command_tree();
  CommandNode b = Cli::command_tree();
  EXPECT_EQ(a.subcommands.size(), 20u);  // 19 commands and help
  // defaults::limit_20 returns a reference to the same object on each call, so trees built twice
  // share their default texts.
  EXPECT_EQ(&defaults::limit_20(), &defaults::limit_20());
}

TEST(ErrorRewrite, HeadlineTipAndHint) {
  const struct {
    std::string_view text;
    std::string_view want;
  } kCases[] = {
      {"error: unexpected argument '--x' found\n\n  tip: to pass '--x' as a value, use '-- --x'\n\n"
       "Usage: skiv issue view <NUMBER>\n\nFor more information, try '--help'.\n",
       "unexpected argument '--x' found (to pass '--x' as a value, use '-- --x') See --help."},
      {"error: the argument '--web' cannot be used multiple times\n\nUsage: x\n",
       "the argument '--web' cannot be used multiple times See --help."},
      {"error: error: twice\r\n", "twice See --help."},
      {"\n   \nerror: late headline  \n", "late headline See --help."},
      {"  error: indented\n", "error: indented See --help."},
      {"plain\ntip: tip: twice tip \n", "plain (twice tip) See --help."},
      {"head\n\ttip:\n", "head (tip:) See --help."},
      {"", " See --help."},
      {"\n \n", " See --help."},
  };
  // The headline loses every leading "error: " prefix and any blank lines before it. A tip line is
  // appended in parentheses with its "tip: " prefixes removed, the rest is dropped, and " See
  // --help." is added. An indented headline keeps its "error: ", and empty input yields only the
  // suffix.
  for (auto [text, want] : kCases) EXPECT_EQ(one_line_message(text), want) << text;
}

TEST(ErrorRewrite, OutcomeByKind) {
  // An unknown argument becomes a usage error with exit status 2, carrying the one-line message.
  auto usage = parse_error_outcome({ParseError::Kind::unknown_argument, "error: bad\n"});
  ASSERT_FALSE(usage.has_value());
  EXPECT_EQ(usage.error().kind, ErrorKind::Usage);
  EXPECT_FALSE(usage.error().quiet);
  EXPECT_EQ(usage.error().message, "bad See --help.");
  EXPECT_EQ(usage.error().exit_status(), 2);

  testing::internal::CaptureStderr();
  // A help request on a missing argument prints the help to stderr and returns a quiet error,
  // still with status 2.
  auto missing = parse_error_outcome({ParseError::Kind::help_on_missing, "the help\n"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "the help\n");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().quiet);
  EXPECT_EQ(missing.error().exit_status(), 2);

  testing::internal::CaptureStdout();
  // A version request prints to stdout and counts as success.
  auto version = parse_error_outcome({ParseError::Kind::display_version, "skiv 0.3.3\n"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "skiv 0.3.3\n");
  EXPECT_TRUE(version.has_value());
}

TEST(ErrorLine, TrailingWhiteSpaceGoesQuietAndEmptyPrintNothing) {
  const struct {
    Error error;
    std::string_view want;
  } kCases[] = {
      {Error::failed("No such issue."), "skiv: No such issue.\n"},
      {Error::failed("ends in a line feed\n"), "skiv: ends in a line feed\n"},
      {Error::usage("two\nlines\r\n\t \u3000"), "skiv: two\nlines\n"},
      {Error::failed("  leading stays"), "skiv:   leading stays\n"},
      {Error::failed("   "), "skiv: \n"},
      {Error::failed(""), ""},
      {Error::quiet_error(ErrorKind::Pending), ""},
      {Error{"quiet wins", true, ErrorKind::Failed}, ""},
  };
  // error_line puts "skiv: " before the message, strips trailing white space (CR, tab and U+3000
  // included) and ends with one line feed. Leading blanks stay, and an all-blank message still
  // prints the prefix. An empty message or a quiet error prints nothing, and quiet wins even over
  // a message.
  for (auto& [error, want] : kCases) EXPECT_EQ(error_line(error), want) << error.message;
  // Pending exits with 8, as the root help's exit-code line states.
  EXPECT_EQ(Error::quiet_error(ErrorKind::Pending).exit_status(), 8);
}

}  // namespace
}  // namespace skiv::cli

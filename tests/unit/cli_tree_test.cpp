// The real command tree, parsed and read into records: the root's global options at any depth,
// the environment-bound repository, defaults through their checks, and the parser's limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/parser.hpp"

namespace skiv::cli {
namespace {

// parse takes the whole argument vector, so the program name is put first here, as in the other
// tests. Errors from both parsing and reading are reduced by one_line_message, and the table
// compares them as single-line strings.
std::expected<Cli, std::string> parse_cli(const CommandNode& tree, std::vector<std::string> words) {
  words.insert(words.begin(), "skiv");
  auto matches = parse(tree, words);
  if (!matches) return std::unexpected(one_line_message(matches.error().text));
  auto cli = Cli::read(*matches);
  if (!cli) return std::unexpected(one_line_message(cli.error().text));
  return std::move(*cli);
}

std::string describe_global(const Global& g) {
  // An absent value shows as - and a present one is quoted. This keeps --json with no value ('')
  // apart from no --json at all.
  auto opt = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : "-"; };
  return "repo=" + opt(g.repo) + " hostname=" + opt(g.hostname) + " json=" + opt(g.json) +
         " jq=" + opt(g.jq);
}

// The root's options are accepted before, between and after subcommand names and still land in
// Cli::global.
TEST(CommandTree, GlobalOptionsReadFromAnyDepth) {
  CommandNode tree = Cli::command_tree();
  const struct {
    std::vector<std::string> args;
    std::string want;
  } kCases[] = {
      {{"-R", "o/n", "issue", "list"}, "repo='o/n' hostname=- json=- jq=-"},
      {{"issue", "list", "-R", "o/n"}, "repo='o/n' hostname=- json=- jq=-"},
      {{"issue", "-R", "o/n", "list"}, "repo='o/n' hostname=- json=- jq=-"},
      {{"issue", "list", "--repo", "h/o/n", "--hostname", "skiv.dev"},
       "repo='h/o/n' hostname='skiv.dev' json=- jq=-"},
      {{"issue", "list", "--json"}, "repo=- hostname=- json='' jq=-"},
      {{"issue", "list", "--json", "-L", "3"}, "repo=- hostname=- json='' jq=-"},
      {{"issue", "list", "--json", "number,title"}, "repo=- hostname=- json='number,title' jq=-"},
      {{"--json=number", "issue", "list"}, "repo=- hostname=- json='number' jq=-"},
      {{"--jq", ".[]", "status"}, "repo=- hostname=- json=- jq='.[]'"},
  };
  for (auto& c : kCases) {
    auto cli = parse_cli(tree, c.args);
    ASSERT_TRUE(cli.has_value()) << cli.error();
    EXPECT_EQ(describe_global(cli->global), c.want);
  }
}

// Setting env_value on the root's repo argument stands in for the environment. A -R on the line
// takes precedence over it.
TEST(CommandTree, RepositoryVariableUnlessTheOptionIsGiven) {
  CommandNode tree = Cli::command_tree();
  // The variable is read when the tree is built; stand in for it on the root's option.
  for (auto& arg : tree.args) {
    if (arg.id == "repo") arg.env_value = "env/repo";
  }
  auto from_env = parse_cli(tree, {"issue", "list"});
  ASSERT_TRUE(from_env.has_value()) << from_env.error();
  EXPECT_EQ(from_env->global.repo, "env/repo");
  auto from_line = parse_cli(tree, {"issue", "list", "-R", "cli/repo"});
  ASSERT_TRUE(from_line.has_value()) << from_line.error();
  EXPECT_EQ(from_line->global.repo, "cli/repo");
}

TEST(CommandTree, DefaultsAndVariants) {
  CommandNode tree = Cli::command_tree();
  auto list = parse_cli(tree, {"issue", "list"});
  ASSERT_TRUE(list.has_value()) << list.error();
  // command is a variant of top-level Subs. The issue Sub's args is itself a variant whose list
  // alternative carries IssueListArgs.
  auto& issue = std::get<Sub<"issue", IssueCommand>>(list->command).args;
  auto& args = std::get<Sub<"list", IssueListArgs>>(issue).args;
  // Defaults come through the same value parsers as typed text: "open" for state and "20" for
  // limit, the texts defaults::issue_state and defaults::limit_20 give.
  EXPECT_EQ(args.state, IssueState::open);
  EXPECT_EQ(args.limit, 20u);
  EXPECT_EQ(args.milestone, std::nullopt);

  auto status = parse_cli(tree, {"status"});
  ASSERT_TRUE(status.has_value()) << status.error();
  using StatusSub = Sub<"status", StatusArgs>;
  EXPECT_TRUE(std::holds_alternative<StatusSub>(status->command));
}

TEST(CommandTree, ParserErrorsOnRealCommands) {
  CommandNode tree = Cli::command_tree();
  std::vector<std::string> ack{"session", "acknowledge", "--note", "n"};
  // One hundred update words are accepted. Adding the 101st, upd_100, must fail with "no more were
  // expected", so the positional holds at most 100.
  for (int i = 0; i < 100; ++i) ack.push_back("upd_" + std::to_string(i));
  auto hundred = parse_cli(tree, ack);
  ASSERT_TRUE(hundred.has_value()) << hundred.error();
  ack.push_back("upd_100");
  const struct {
    std::vector<std::string> args;
    std::string want;
  } kCases[] = {
      {ack, "unexpected value 'upd_100' for '<UPDATES>...' found; no more were expected See --help."},
      {{"issue", "list", "--state", "Open"},
       "invalid value 'Open' for '--state <STATE>' [possible values: open, closed, all] (a similar "
       "value exists: 'open') See --help."},
      {{"issue", "list", "--state", " open"},
       "invalid value ' open' for '--state <STATE>' [possible values: open, closed, all] (a similar "
       "value exists: 'open') See --help."},
      {{"completion", "PowerShell"},
       "invalid value 'PowerShell' for '<SHELL>' [possible values: bash, elvish, fish, powershell, "
       "zsh] (a similar value exists: 'powershell') See --help."},
      {{"issue", "list", "--limit", "1_000"},
       "invalid value '1_000' for '--limit <LIMIT>': invalid digit found in string See --help."},
      {{"issue", "view", "18446744073709551616"},
       "invalid value '18446744073709551616' for '<NUMBER>': number too large to fit in target type "
       "See --help."},
      {{"issue", "lst"}, "unrecognized subcommand 'lst' (a similar subcommand exists: 'list') See --help."},
      {{"--json", "issue", "list"}, "unrecognized subcommand 'list' See --help."},
  };
  for (auto& c : kCases) {
    auto cli = parse_cli(tree, c.args);
    ASSERT_FALSE(cli.has_value()) << c.args.back();
    EXPECT_EQ(cli.error(), c.want);
  }
}

// A run builds only the top-level commands its line names; the rest are their names and one-line
// help. Whatever the line, the parse must not tell the two trees apart.
TEST(CommandTree, TheTreeForALineParsesItAsTheWholeTreeDoes) {
  // The whole tree is built once. Each line below gets its own tree, built from that line, and
  // both are parsed with the same words.
  CommandNode whole = Cli::command_tree();
  const std::vector<std::string> kLines[] = {
      {},
      {"--version"},
      {"--help"},
      {"help"},
      {"help", "issue", "list"},
      {"help", "isue"},
      {"issue"},
      {"issue", "list", "-L", "3", "--state", "all"},
      {"-R", "o/n", "pr", "view", "7", "--json", "number"},
      {"isue", "list"},
      {"--bogus"},
      {"--json", "issue", "list"},
      {"issue", "create", "-t", "push", "-b", "b"},
      {"push", "--help"},
      {"completion", "bash"},
      {"api", "/user", "--jq", ".login"},
      {"work"},
      {"session", "end", "--bogus"},
      {"status", "--repo"},
  };
  // The lines cover help, typos, unknown options and a missing option value. Any suggestion or
  // help text must come out the same from both trees.
  for (const auto& line : kLines) {
    std::vector<std::string> words{"skiv"};
    words.insert(words.end(), line.begin(), line.end());
    CommandNode lazy = Cli::command_tree(words);
    auto from_whole = parse(whole, words);
    auto from_lazy = parse(lazy, words);
    std::string shown = testing::PrintToString(line);
    ASSERT_EQ(from_whole.has_value(), from_lazy.has_value()) << shown;
    if (from_whole) {
      // Successes must be equal Matches. Failures must agree in both kind and full text.
      EXPECT_TRUE(*from_whole == *from_lazy) << shown;
    } else {
      EXPECT_EQ(from_whole.error().kind, from_lazy.error().kind) << shown;
      EXPECT_EQ(from_whole.error().text, from_lazy.error().text) << shown;
    }
  }
}

TEST(CommandTree, TheTreeForALineBuildsOnlyTheCommandsItNames) {
  // Here "push" is only the value of -t, yet the test expects push built in full alongside issue.
  std::vector<std::string> words{"skiv", "issue", "create", "-t", "push"};
  CommandNode lazy = Cli::command_tree(words);
  CommandNode whole = Cli::command_tree();
  // Each top-level command is still present in the same order with the same name and about text,
  // so help listings and suggestions can use them.
  ASSERT_EQ(lazy.subcommands.size(), whole.subcommands.size());
  for (std::size_t i = 0; i < whole.subcommands.size(); ++i) {
    const CommandNode& got = lazy.subcommands[i];
    const CommandNode& full = whole.subcommands[i];
    EXPECT_EQ(got.name, full.name);
    EXPECT_EQ(got.about, full.about);
    // Help-command nodes are checked only by name and about.
    if (got.help_command) continue;
    if (got.name == "issue" || got.name == "push") {
      EXPECT_EQ(got.args.size(), full.args.size());
      EXPECT_EQ(got.subcommands.size(), full.subcommands.size());
      continue;
    }
    // Every other unnamed command has neither arguments nor subcommands.
    EXPECT_TRUE(got.subcommands.empty()) << got.name;
    EXPECT_TRUE(got.args.empty()) << got.name;
  }
}

}  // namespace
}  // namespace skiv::cli

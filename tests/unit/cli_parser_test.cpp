// The command-line parser on a small tree built like the real one: options and positionals,
// globals at any depth, bare values, defaults through their checks, constraints, and the
// parser's own errors as they reach the user (one line).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/help.hpp"
#include "cli/parser.hpp"
#include "cli/record.hpp"

namespace skiv::cli {
namespace {

// These test records are built like the real ones. Each field is registered in define under an id,
// and the parser reports values by that id. Enum fields are reported as numbers that match their
// place in the possible-values list: state closed shows as 1 and kind tool-call as 3.
struct ListArgs {
  static constexpr std::string_view name = "ListArgs";
  IssueState state = IssueState::open;
  std::optional<std::string> label;
  std::optional<std::uint64_t> milestone;
  std::uint64_t limit = 0;
  static void define(Def<ListArgs>& d) {
    // A default is filled in when the option is absent and goes through the same checks as typed
    // text, so `issue list` alone reports state=0 limit=20.
    d.option(&ListArgs::state, "state").short_name('s').default_value(defaults::issue_state());
    // With no default, the label is absent unless given, and giving it twice is refused.
    d.option(&ListArgs::label, "label").short_name('l').help("Only issues with this label");
    d.option(&ListArgs::milestone, "milestone").short_name('m');
    d.option(&ListArgs::limit, "limit").short_name('L').default_value(defaults::limit_20());
  }
};

// number is required. The bool fields are flags: each takes no attached value and may be given
// only once (`-w -w` and `--web=yes` are refused).
struct EditArgs {
  static constexpr std::string_view name = "EditArgs";
  std::uint64_t number = 0;
  std::vector<std::string> add_label;
  std::optional<std::uint64_t> milestone;
  bool remove_milestone = false;
  bool web = false;
  bool comments = false;
  std::optional<CloseReason> reason;
  static void define(Def<EditArgs>& d) {
    d.positional(&EditArgs::number, "number").value_name("NUMBER").required();
    // A vector option gathers every occurrence in order, duplicates kept.
    d.option(&EditArgs::add_label, "add_label").value_name("LABEL");
    d.option(&EditArgs::milestone, "milestone").short_name('m');
    // The later of the two is named as the argument that cannot be used, whichever order they come
    // in.
    d.option(&EditArgs::remove_milestone, "remove_milestone").conflicts_with("milestone");
    d.option(&EditArgs::web, "web").short_name('w');
    d.option(&EditArgs::comments, "comments").short_name('c');
    // This optional enum stays empty when absent. `not-planned` is accepted for not_planned and
    // reported as 1.
    d.option(&EditArgs::reason, "reason").short_name('r');
  }
};

// repository must come first and directory may follow. git_flags, marked last, takes only the
// words after `--`, so a third plain word is refused.
struct CloneArgs {
  static constexpr std::string_view name = "CloneArgs";
  std::string repository;
  std::optional<std::string> directory;
  std::vector<std::string> git_flags;
  static void define(Def<CloneArgs>& d) {
    d.positional(&CloneArgs::repository, "repository").value_name("REPOSITORY").required();
    d.positional(&CloneArgs::directory, "directory").value_name("DIRECTORY");
    d.positional(&CloneArgs::git_flags, "git_flags").value_name("GIT_FLAGS").last();
  }
};

// Exactly one of number and title must be given, and body needs title. ttl passes through
// parse_claim_ttl, which trims and converts: ' 2h ' becomes 120, so the stored unit is minutes,
// and 5h is refused for exceeding 4 hours.
struct ClaimArgs {
  static constexpr std::string_view name = "ClaimArgs";
  std::optional<std::uint64_t> number;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::uint64_t> ttl;
  static void define(Def<ClaimArgs>& d) {
    d.positional(&ClaimArgs::number, "number").value_name("NUMBER");
    d.option(&ClaimArgs::title, "title").short_name('t');
    d.option(&ClaimArgs::body, "body").requires_arg("title");
    d.option(&ClaimArgs::ttl, "ttl").check(parse_claim_ttl);
    // When neither member of the group is given, the error names it as <NUMBER|--title <TITLE>>.
    d.group("which", {"number", "title"}, Pick::exactly_one);
  }
};

struct ApiArgs {
  static constexpr std::string_view name = "ApiArgs";
  std::optional<std::string> endpoint;
  std::optional<std::string> list;
  static void define(Def<ApiArgs>& d) {
    d.positional(&ApiArgs::endpoint, "endpoint").value_name("ENDPOINT");
    // bare_value lets `--list` stand without a word and gives ''. `--` stops it from taking the
    // next word, so `api --list -- x` gives list='' and endpoint 'x'.
    d.option(&ApiArgs::list, "list").value_name("GROUP").bare_value("");
  }
};

struct LogArgs {
  static constexpr std::string_view name = "LogArgs";
  EventKind kind = EventKind::note;
  static void define(Def<LogArgs>& d) {
    // `log` alone reports kind=0 from this default.
    d.option(&LogArgs::kind, "kind").short_name('k').default_value(defaults::event_kind());
  }
};

using IssueChoice = std::variant<Sub<"list", ListArgs>, Sub<"edit", EditArgs>, Sub<"stats">>;
using TestCommand = std::variant<Sub<"issue", IssueChoice>, Sub<"clone", CloneArgs>,
                                 Sub<"claim", ClaimArgs>, Sub<"api", ApiArgs>, Sub<"log", LogArgs>>;

// This builds a root group with the Global options, an issue group with a hidden command, and four
// single commands. finish must run last: it copies the root options and version down to every
// level and adds help subcommands to groups.
CommandNode test_tree() {
  CommandNode root = cli::command<Global>("skiv", "Work with skiv from the command line.");
  // The hidden node still parses, as `issue secret` shows.
  root.subcommands.push_back(group("issue", "Issues",
                                   {cli::command<ListArgs>("list", "List issues"),
                                    cli::command<EditArgs>("edit", "Change an issue"),
                                    node("stats", "Counts"), node("secret", "Hidden").hidden()}));
  root.subcommands.push_back(cli::command<CloneArgs>("clone", "Clone a repository"));
  root.subcommands.push_back(cli::command<ClaimArgs>("claim", "Claim an issue"));
  root.subcommands.push_back(cli::command<ApiArgs>("api", "Call the API"));
  root.subcommands.push_back(cli::command<LogArgs>("log", "Record an event"));
  // As a group, the root shows help on stderr when given no words at all. Given only options, it
  // refuses for lacking a subcommand.
  root.group = true;
  // `-V` prints this version at every level as 'skiv 0.3.3' followed by a newline.
  root.version = "0.3.3";
  finish(root);
  return root;
}

// Quoting strings keeps an empty value visible as ''. Numbers print plain, and any other value is
// a bool.
std::string show(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return "'" + *s + "'";
  if (auto* n = std::get_if<std::uint64_t>(&v)) return std::to_string(*n);
  return std::get<bool>(v) ? "true" : "false";
}

// Every level's values (flags only when set), levels joined by " > ".
std::string describe(const Matches& m) {
  std::string out;
  // Ids come out in the order their values were recorded: typed ones first, in command-line order,
  // then defaults. That is why `--label ''` shows before state and limit.
  for (auto& [id, values] : m.values) {
    // Flags that were not given are recorded as a single false and skipped, so `issue edit 0`
    // shows only number=0.
    if (values.size() == 1 && values[0] == Value{false}) continue;
    if (!out.empty()) out += ' ';
    out += id + "=";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + show(values[i]);
  }
  if (!m.subcommand.empty()) {
    // With no values at this level the line starts with '> ', so a root without globals reads '>
    // issue > list ...'.
    out += (out.empty() ? "> " : " > ") + m.subcommand;
    // Only the first nested match is followed, and each level adds its own values after its name.
    if (!m.sub.empty()) {
      std::string inner = describe(m.sub.front());
      if (!inner.empty()) out += " " + inner;
    }
  }
  return out;
}

// The program name goes first because parse treats the first word as the program. Help and version
// outcomes become markers, and every other error gets the one-line form the user sees.
std::string run_parse(const CommandNode& tree, std::vector<std::string> words) {
  words.insert(words.begin(), "skiv");
  auto matches = parse(tree, words);
  if (matches) return describe(*matches);
  switch (matches.error().kind) {
    case ParseError::Kind::display_help: return "[help]";
    // The version text carries its trailing newline.
    case ParseError::Kind::display_version: return "[version] " + matches.error().text;
    case ParseError::Kind::help_on_missing: return "[help on stderr]";
    default: return "skiv: " + one_line_message(matches.error().text);
  }
}

struct Case {
  std::vector<std::string> args;
  std::string want;
};

// One tree serves all the cases of a call, and the joined words label a failing case.
void check_cases(const std::vector<Case>& cases) {
  CommandNode tree = test_tree();
  for (auto& c : cases) {
    std::string joined;
    for (auto& a : c.args) joined += " " + a;
    EXPECT_EQ(run_parse(tree, c.args), c.want) << "skiv" << joined;
  }
}

// Values may be attached (-sclosed, -s=closed, --state=all), written with a plus, empty, or a lone
// dash. Short flags combine (-cw), and a leading zero is dropped, so 007 gives 7.
TEST(Parser, OptionsPositionalsAndDefaults) {
  check_cases({
      {{"issue", "list"}, "> issue > list state=0 limit=20"},
      {{"issue", "list", "-s", "closed", "-L", "+5"}, "> issue > list state=1 limit=5"},
      {{"issue", "list", "--state=all", "--limit=0"}, "> issue > list state=2 limit=0"},
      {{"issue", "list", "-sclosed", "-l", "bug"}, "> issue > list state=1 label='bug' limit=20"},
      {{"issue", "list", "-s=closed"}, "> issue > list state=1 limit=20"},
      {{"issue", "list", "--label", ""}, "> issue > list label='' state=0 limit=20"},
      {{"issue", "list", "--label", "-"}, "> issue > list label='-' state=0 limit=20"},
      {{"issue", "edit", "5", "--remove-milestone"}, "> issue > edit number=5 remove_milestone=true"},
      {{"issue", "edit", "0"}, "> issue > edit number=0"},
      {{"issue", "edit", "007", "-cw"}, "> issue > edit number=7 comments=true web=true"},
      {{"issue", "edit", "1", "--add-label", "a", "--add-label", "a"},
       "> issue > edit number=1 add_label='a','a'"},
      {{"issue", "edit", "1", "-r", "not-planned"}, "> issue > edit number=1 reason=1"},
      {{"issue", "stats"}, "> issue > stats"},
      {{"issue", "secret"}, "> issue > secret"},
      {{"log"}, "> log kind=0"},
      {{"log", "--kind", "tool-call"}, "> log kind=3"},
      {{"clone", "o/n"}, "> clone repository='o/n'"},
      {{"clone", "o/n", "dir", "--", "--depth", "1"},
       "> clone repository='o/n' directory='dir' git_flags='--depth','1'"},
      {{"clone", "o/n", "--", "-q"}, "> clone repository='o/n' git_flags='-q'"},
      {{"claim", "12", "--ttl", " 2h "}, "> claim number=12 ttl=120"},
      {{"claim", "-t", "T", "--body", "B"}, "> claim title='T' body='B'"},
  });
}

// Globals may come before or after any subcommand. Repeating one at the same level is refused, but
// a deeper level's value replaces one given higher up.
TEST(Parser, GlobalOptionsAtAnyDepth) {
  check_cases({
      {{"-R", "o/n", "issue", "list"}, "repo='o/n' > issue > list state=0 limit=20"},
      {{"issue", "list", "-R", "o/n"}, "repo='o/n' > issue > list state=0 limit=20"},
      {{"issue", "-R", "o/n", "list"}, "repo='o/n' > issue > list state=0 limit=20"},
      {{"issue", "list", "--repo=o/n", "--hostname", "h"},
       "repo='o/n' hostname='h' > issue > list state=0 limit=20"},
      // Given again further down, the later (deeper) value wins.
      {{"-R", "a/b", "issue", "list", "-R", "c/d"}, "repo='c/d' > issue > list state=0 limit=20"},
      {{"-R", "a/b", "-R", "c/d", "issue", "list"},
       "skiv: the argument '--repo <[HOST/]OWNER/NAME>' cannot be used multiple times See --help."},
      {{"--jq", ".[]", "log"}, "jq='.[]' > log kind=0"},
  });
}

// A bare `--json` takes the next word unless that word starts with a dash, even when it is a
// subcommand name. So `--json log` leaves no subcommand, while `--json issue log` records
// json='issue' and runs log.
TEST(Parser, BareJsonTakesEmptyTextOrTheNextWord) {
  check_cases({
      {{"log", "--json"}, "json='' > log kind=0"},
      {{"log", "--json", "--kind", "note"}, "json='' > log kind=0"},
      {{"log", "--json", "a,b"}, "json='a,b' > log kind=0"},
      {{"log", "--json=a,b"}, "json='a,b' > log kind=0"},
      {{"log", "--json="}, "json='' > log kind=0"},
      {{"log"}, "> log kind=0"},
      // The word after a bare --json is its FIELDS, even a command's name.
      {{"--json", "log"}, "skiv: 'skiv' requires a subcommand but one was not provided See --help."},
      {{"--json", "issue", "log"}, "json='issue' > log kind=0"},
      {{"api", "--list"}, "> api list=''"},
      {{"api", "--list", "--", "x"}, "> api list='' endpoint='x'"},
  });
}

// No words, or a group with no subcommand, give help on stderr. -h and --help anywhere, and the
// help subcommand at any level, give help, and -V works at every depth. The help subcommand takes
// only subcommand names, so `-x` or `--version` after it is an unknown subcommand.
TEST(Parser, HelpVersionAndGroups) {
  check_cases({
      {{}, "[help on stderr]"},
      {{"issue"}, "[help on stderr]"},
      {{"--help"}, "[help]"},
      {{"-h"}, "[help]"},
      {{"issue", "list", "--help"}, "[help]"},
      {{"issue", "list", "-s", "closed", "-h"}, "[help]"},
      {{"help"}, "[help]"},
      {{"help", "issue"}, "[help]"},
      {{"help", "issue", "list"}, "[help]"},
      {{"issue", "help", "list"}, "[help]"},
      {{"-V"}, "[version] skiv 0.3.3\n"},
      {{"--version"}, "[version] skiv 0.3.3\n"},
      {{"issue", "list", "--version"}, "[version] skiv 0.3.3\n"},
      {{"issue", "-V"}, "[version] skiv 0.3.3\n"},
      {{"clone", "-V"}, "[version] skiv 0.3.3\n"},
      {{"help", "isue"},
       "skiv: unrecognized subcommand 'isue' (a similar subcommand exists: 'issue') See --help."},
      {{"help", "-x"}, "skiv: unrecognized subcommand '-x' See --help."},
      {{"help", "--version"}, "skiv: unrecognized subcommand '--version' See --help."},
      {{"-R", "o/n"}, "skiv: 'skiv' requires a subcommand but one was not provided See --help."},
      {{"issue", "-R", "o/n"},
       "skiv: 'skiv issue' requires a subcommand but one was not provided See --help."},
  });
}

// Every parser error ends up on one line ending in 'See --help.'. Close misspellings get a
// suggestion, and integer errors carry the reader's reason. Edit and clone, which take
// positionals, add a hint to pass an unknown word after `--`. Invalid UTF-8 is refused outright
// for a text option but shown with a replacement character for a choice.
TEST(Parser, ErrorsAsOneLine) {
  // An option that needs a value will not take the next word when it looks like an option, so
  // `--label --limit 3` is missing its value. `--web=yes` is refused because a flag takes no
  // value.
  check_cases({
      {{"isue"}, "skiv: unrecognized subcommand 'isue' (a similar subcommand exists: 'issue') See --help."},
      {{"xyzzy"}, "skiv: unrecognized subcommand 'xyzzy' See --help."},
      {{"issue", "lst"},
       "skiv: unrecognized subcommand 'lst' (a similar subcommand exists: 'list') See --help."},
      {{"issue", "list", "--stat", "open"},
       "skiv: unexpected argument '--stat' found (a similar argument exists: '--state') See --help."},
      {{"issue", "list", "--qqq"}, "skiv: unexpected argument '--qqq' found See --help."},
      {{"issue", "list", "-x"}, "skiv: unexpected argument '-x' found See --help."},
      {{"issue", "edit", "--x"},
       "skiv: unexpected argument '--x' found (to pass '--x' as a value, use '-- --x') See --help."},
      {{"issue", "list", "-s", "Open"},
       "skiv: invalid value 'Open' for '--state <STATE>' [possible values: open, closed, all] "
       "(a similar value exists: 'open') See --help."},
      {{"issue", "list", "-s", "merged"},
       "skiv: invalid value 'merged' for '--state <STATE>' [possible values: open, closed, all] "
       "See --help."},
      {{"log", "-k", "tool"},
       "skiv: invalid value 'tool' for '--kind <KIND>' [possible values: note, prompt, message, "
       "tool_call, skill] (a similar value exists: 'tool_call') See --help."},
      {{"issue", "list", "-L", "1_000"},
       "skiv: invalid value '1_000' for '--limit <LIMIT>': invalid digit found in string See --help."},
      {{"issue", "edit", "18446744073709551616"},
       "skiv: invalid value '18446744073709551616' for '<NUMBER>': number too large to fit in "
       "target type See --help."},
      {{"issue", "list", "-m", ""},
       "skiv: invalid value '' for '--milestone <MILESTONE>': cannot parse integer from empty "
       "string See --help."},
      {{"claim", "1", "--ttl", "5h"},
       "skiv: invalid value '5h' for '--ttl <TTL>': a claim lasts from 1 minute to 4 hours See --help."},
      {{"issue", "list", "--label", "a", "--label", "b"},
       "skiv: the argument '--label <LABEL>' cannot be used multiple times See --help."},
      {{"issue", "edit", "1", "-w", "-w"},
       "skiv: the argument '--web' cannot be used multiple times See --help."},
      {{"issue", "list", "--label"},
       "skiv: a value is required for '--label <LABEL>' but none was supplied See --help."},
      {{"issue", "list", "--label", "--limit", "3"},
       "skiv: a value is required for '--label <LABEL>' but none was supplied See --help."},
      {{"issue", "edit", "1", "--web=yes"},
       "skiv: unexpected value 'yes' for '--web' found; no more were expected See --help."},
      {{"issue", "edit"},
       "skiv: the following required argument was not provided: <NUMBER> See --help."},
      {{"issue", "edit", "1", "2"}, "skiv: unexpected argument '2' found See --help."},
      {{"issue", "edit", "1", "-m", "2", "--remove-milestone"},
       "skiv: the argument '--remove-milestone' cannot be used with '--milestone <MILESTONE>'"
       " See --help."},
      {{"issue", "edit", "1", "--remove-milestone", "-m", "2"},
       "skiv: the argument '--milestone <MILESTONE>' cannot be used with '--remove-milestone'"
       " See --help."},
      {{"clone", "o/n", "dir", "extra"},
       "skiv: unexpected argument 'extra' found (to pass 'extra' as a value, use '-- extra') See "
       "--help."},
      {{"clone", "--", "o/n"},
       "skiv: the following required argument was not provided: <REPOSITORY> See --help."},
      {{"claim"},
       "skiv: the following required argument was not provided: <NUMBER|--title <TITLE>> See "
       "--help."},
      {{"claim", "1", "-t", "T"},
       "skiv: the argument '--title <TITLE>' cannot be used with '<NUMBER>' See --help."},
      {{"claim", "12", "--body", "B"},
       "skiv: the following required argument was not provided: --title <TITLE> See --help."},
      {{"issue", "list", "--label", "\xff"},
       "skiv: invalid UTF-8 was detected in one or more arguments See --help."},
      {{"issue", "list", "-s", "\xff"},
       "skiv: invalid value '\xEF\xBF\xBD' for '--state <STATE>' [possible values: open, closed, all]"
       " See --help."},
      // A sequence cut short shows as one replacement character, not one per byte.
      {{"issue", "list", "-s", "o\xE2\x82"},
       "skiv: invalid value 'o\xEF\xBF\xBD' for '--state <STATE>' [possible values: open, closed, "
       "all] See --help."},
  });
}

// The help option among the names given to `help` shows the help of the command named so far,
// exactly as that command's own help option does.
TEST(Parser, HelpOptionAfterTheHelpCommand) {
  // outcome keeps the error kind and full text, so two lines match only if they would show the
  // very same help.
  CommandNode tree = test_tree();
  auto outcome = [&](std::vector<std::string> words) -> std::string {
    words.insert(words.begin(), "skiv");
    auto matches = parse(tree, words);
    if (matches) return "parsed";
    bool help = matches.error().kind == ParseError::Kind::display_help;
    return (help ? "[help] " : "[other] ") + matches.error().text;
  };
  auto joined = [](const std::vector<std::string>& words) {
    std::string out = "skiv";
    for (const auto& w : words) out += " " + w;
    return out;
  };
  const struct {
    std::vector<std::string> line, same_as;
  } kCases[] = {
      {{"help", "-h"}, {"--help"}},
      {{"help", "--help"}, {"-h"}},
      {{"issue", "help", "-h"}, {"issue", "--help"}},
      {{"help", "issue", "-h"}, {"issue", "-h"}},
      {{"help", "issue", "list", "--help"}, {"issue", "list", "-h"}},
      {{"help", "-h", "issue"}, {"--help"}},  // as `skiv -h issue`: the help of what came before
  };
  // Each line must be a help request and produce exactly the text of its counterpart. A help
  // option after `help` applies to the command named before it, so `help -h issue` shows the root
  // help.
  for (const auto& [line, same_as] : kCases) {
    std::string got = outcome(line);
    EXPECT_TRUE(got.starts_with("[help] ")) << joined(line) << "\n" << got;
    EXPECT_EQ(got, outcome(same_as)) << joined(line) << " differs from " << joined(same_as);
  }
}

// The repo option is bound to SKIV_REPO. Setting env_value on the root's repo option gives a value
// that applies when the line has none, and a value typed at any depth wins over it.
TEST(Parser, EnvironmentBoundOptionReadWhenTheTreeIsBuilt) {
  CommandNode tree = test_tree();
  // The loop finds the root's own repo option; the copies held by the subcommands are not touched.
  Arg* repo = nullptr;
  for (auto& a : tree.args) {
    if (a.id == "repo") repo = &a;
  }
  ASSERT_NE(repo, nullptr);
  EXPECT_EQ(repo->env, "SKIV_REPO");
  repo->env_value = "env/repo";
  // The value counts only at the level that defines the option; the copies passed down keep
  // their own (stale) value but are never applied.
  EXPECT_EQ(run_parse(tree, {"log"}), "repo='env/repo' > log kind=0");
  EXPECT_EQ(run_parse(tree, {"log", "-R", "cli/repo"}), "repo='cli/repo' > log kind=0");
  EXPECT_EQ(run_parse(tree, {"-R", "cli/repo", "log"}), "repo='cli/repo' > log kind=0");
  // An environment value alone is not an argument: a group still shows its help.
  EXPECT_EQ(run_parse(tree, {}), "[help on stderr]");
}

// A second finish must change nothing. list keeps its own ids, then the globals, then help and
// version once each, and the issue group still ends with exactly one help subcommand.
TEST(Parser, FinishIsIdempotentAndPassesGlobalsDown) {
  CommandNode tree = test_tree();
  finish(tree);
  const CommandNode* list = tree.find_subcommand("issue")->find_subcommand("list");
  ASSERT_NE(list, nullptr);
  std::vector<std::string> ids;
  for (auto& a : list->args) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"state", "label", "milestone", "limit", "repo",
                                           "hostname", "json", "jq", "help", "version"}));
  EXPECT_EQ(list->version, "0.3.3");
  auto& issue_subs = tree.find_subcommand("issue")->subcommands;
  EXPECT_EQ(issue_subs.back().name, "help");
  EXPECT_TRUE(issue_subs.back().help_command);
  EXPECT_EQ(std::count_if(issue_subs.begin(), issue_subs.end(),
                          [](const CommandNode& c) { return c.name == "help"; }),
            1);
  // Single commands get no help subcommand.
  EXPECT_EQ(tree.find_subcommand("clone")->find_subcommand("help"), nullptr);
}

// parse yields matches for every level. read_record fills Global from them, and read_choice
// follows the subcommand names into the TestCommand variant.
TEST(Parser, MatchesReadIntoRecords) {
  CommandNode tree = test_tree();
  std::vector<std::string> args{"skiv", "--json", "-R", "o/n", "issue", "edit", "5", "--remove-milestone"};
  auto matches = parse(tree, args);
  ASSERT_TRUE(matches.has_value()) << matches.error().text;
  // Both readers work on the same copy: the Global record first, then the command choice.
  Matches copy = *matches;
  auto global = read_record<Global>(copy);
  ASSERT_TRUE(global.has_value());
  // A bare --json gives a present empty string, unlike jq, which was not given and stays nullopt.
  EXPECT_EQ(global->json, "");
  EXPECT_EQ(global->repo, "o/n");
  EXPECT_EQ(global->jq, std::nullopt);
  auto command = read_choice<TestCommand>(copy);
  ASSERT_TRUE(command.has_value()) << command.error().text;
  // Alternatives are taken by position: 0 is issue in TestCommand, and 1 is edit in IssueChoice.
  auto& issue = std::get<0>(*command).args;
  auto& edit = std::get<1>(issue).args;
  EXPECT_EQ(edit.number, 5u);
  EXPECT_EQ(edit.milestone, std::nullopt);
  EXPECT_TRUE(edit.remove_milestone);
  // web was never given, so the false recorded for it becomes a false member.
  EXPECT_FALSE(edit.web);
}

}  // namespace
}  // namespace skiv::cli

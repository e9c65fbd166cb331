// The five completion scripts, written for a small hand-made tree whose help texts hold every
// character that a shell might read as code, loaded into the real shells.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/completion_script.hpp"
#include "cli/parser.hpp"
#include "support/sandbox.hpp"
#include "support/shell_completion.hpp"

namespace skiv {
namespace {

using cli::Action;
using cli::Arg;
using cli::CommandNode;

// Takes a copy and sorts it, so comparisons ignore the order in which a shell lists its
// candidates.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::ranges::sort(v);
  return v;
}

// The words of `want` that `have` lacks.
std::vector<std::string> missing(const std::vector<std::string>& have,
                                 const std::vector<std::string>& want) {
  // Keeps the order of `want`. An empty result means every wanted word was offered, so extra
  // candidates do not fail a test.
  std::vector<std::string> out;
  for (const auto& w : want) {
    if (std::ranges::find(have, w) == have.end()) out.push_back(w);
  }
  return out;
}

// Texts a careless script would run, end early or mangle.
const std::string kQuotes = R"(It's "quoted" and 'single', with `ls` and $1, $(id) and ${HOME})";
// Holds characters that split words, end commands or begin comments in the shells tested here.
const std::string kBrackets = "Brackets [x] (y) {z} <w>: colons: a:b, semi; amp & pipe | hash #";
// Backslashes, a percent sign, non-ASCII single and double quotes (which PowerShell also reads as
// quotes, see powershell_strings) and glob characters.
const std::string kOddities = R"(Backslash \ and \\, \n and \t, 100% "…" and ‘curly’ “quotes”, *?~!^=)";

// An option taking one value named VALUE, whose id is its long name. Callers pass 0 where an
// option has no short letter.
Arg option(std::string long_name, char short_name, std::string help, Action action = Action::one) {
  Arg arg;
  arg.id = long_name;
  arg.long_name = std::move(long_name);
  arg.short_name = short_name;
  arg.value_name = "VALUE";
  arg.help = std::move(help);
  arg.action = action;
  return arg;
}

// Built like option, differing only in its action, Action::flag.
Arg flag(std::string long_name, char short_name, std::string help) {
  return option(std::move(long_name), short_name, std::move(help), Action::flag);
}

// An option with a fixed set of values. Each PossibleValue is given as {name, aliases, help}, as
// the uses below show: "tool_call" has the alias "tool-call", and "skill" has a help text.
Arg choice(std::string long_name, char short_name, std::string help,
           std::vector<cli::PossibleValue> values) {
  Arg arg = option(std::move(long_name), short_name, std::move(help));
  arg.possible = std::move(values);
  return arg;
}

// No long or short name is set; the id and the value name are the same word.
Arg positional(std::string value_name, std::string help = "") {
  Arg arg;
  arg.id = value_name;
  arg.value_name = std::move(value_name);
  arg.help = std::move(help);
  return arg;
}

// group follows from having subcommands, and cli::finish relies on it to add a help subcommand to
// groups.
CommandNode command(std::string name, std::string about, std::vector<Arg> args = {},
                std::vector<CommandNode> subs = {}) {
  CommandNode c;
  c.name = std::move(name);
  c.about = std::move(about);
  c.args = std::move(args);
  c.subcommands = std::move(subs);
  c.group = !c.subcommands.empty();
  return c;
}

// Options marked global on the root must be offered below subcommands once finish passes them
// down. SKIV_REPO's env and env_value stand for a value read from the environment, which no script
// may contain.
CommandNode tree() {
  Arg repo = option("repo", 'R', "The repository, as [HOST/]OWNER/NAME, instead of the current directory's");
  repo.global = true;
  repo.env = "SKIV_REPO";
  repo.env_value = "env-owner/env-name";
  Arg hostname = option("hostname", 0, "The skiv host, such as skiv.dev or skiv.example.com");
  hostname.global = true;
  Arg json = option("json", 0, "Print JSON: every field, or only the comma-separated FIELDS");
  json.global = true;
  // An empty bare_value lets --json stand without a value, so "skiv --json " is expected to offer
  // nothing, and commands and options still follow it.
  json.bare_value = "";
  json.heading = "Output";
  Arg jq = option("jq", 0, "Run a jq expression over the JSON and print what it gives");
  jq.global = true;
  // The odd texts serve as help for options, commands and single values, so every shell's quoting
  // of each kind of description is tested.
  Arg state = choice("state", 's', kQuotes, {{"open", {}, ""}, {"closed", {}, ""}, {"all", {}, ""}});
  state.default_value = "open";
  Arg archive = option("archive", 0, kBrackets);
  archive.is_path = true;
  Arg shell = positional("SHELL");
  shell.possible = {{"bash", {}, ""}, {"elvish", {}, ""}, {"fish", {}, ""}, {"powershell", {}, ""}, {"zsh", {}, ""}};
  shell.required = true;
  Arg fields = option("field", 'f', "A field, KEY=VALUE", Action::repeatable);
  Arg rest = positional("ARGS", "Passed on");
  // A repeatable trailing positional: after "skiv api x --" no option is expected.
  rest.action = Action::repeatable;

  CommandNode root = command(
      "skiv", "Work with skiv from the command line.", {repo, hostname, json, jq},
      {command("issue", "Issues: list, view, create, comment, close, reopen, edit", {},
               {command("list", kQuotes,
                        {state, option("label", 'l', kOddities, Action::repeatable),
                         option("limit", 'L', "How many")}),
                command("view", kBrackets, {positional("NUMBER"), flag("web", 'w', kOddities)}),
                command("close", "Close an issue",
                        {positional("NUMBER"),
                         choice("reason", 0, "Why",
                                {{"completed", {}, ""}, {"not_planned", {"not-planned"}, ""}})})}),
       command("session", "Sessions: one run of an agent's harness, recorded as it works", {},
               {command("log", "Record an event",
                        {choice("kind", 0, "What kind of event",
                                {{"note", {}, ""},
                                 {"prompt", {}, ""},
                                 {"message", {}, ""},
                                 {"tool_call", {"tool-call"}, ""},
                                 {"skill", {}, "A skill the session used: give its name"}})})}),
       command("cache", "The repository's actions/cache entries: list, usage, delete", {},
               {command("list", "List caches",
                        {choice("sort", 0, "Sort by",
                                {{"last-accessed-at", {}, kQuotes},
                                 {"created-at", {}, kBrackets},
                                 {"size-in-bytes", {}, kOddities}})})}),
       command("auth", "Sign in, sign out, and set git up to use skiv's credentials", {},
               {command("login", "Sign in"), command("git-credential", "A git credential helper")}),
       command("api", "Call any API operation or path, with your token",
               {positional("ENDPOINT"), fields, rest}),
       command("completion", "Print a shell completion script", {shell}),
       command("push", "Push a local container image to skiv's registry, in chunks",
               {positional("IMAGE"), archive, option("as", 0, kOddities)})});
  // Index 3 is "auth" and index 1 its "git-credential". Hiding it before finish runs means "skiv
  // auth " offers only login and help.
  root.subcommands[3].subcommands[1].hidden = true;  // auth git-credential
  cli::finish(root);  // help and version everywhere, `help` in groups, globals passed down
  return root;
}

// Any name other than the four known ones falls through to PowerShell.
std::string script_for(const std::string& shell, const CommandNode& root) {
  if (shell == "bash") return cli::completion::bash_script(root);
  if (shell == "elvish") return cli::completion::elvish_script(root);
  if (shell == "fish") return cli::completion::fish_script(root);
  if (shell == "zsh") return cli::completion::zsh_script(root);
  return cli::completion::powershell_script(root);
}

// Completes `lines` in `shell` after loading the script for `root`.
test::Completion complete(const std::string& shell, const CommandNode& root,
                          const std::vector<std::string>& lines) {
  // Each call writes the script to a new temporary directory. complete_in loads it into the real
  // shell and completes every line in one run, with the results keyed by line.
  test::TempDir dir;
  auto file = dir / "script";
  test::write_file(file, script_for(shell, root));
  return test::complete_in(shell, file, lines);
}

// The candidate words, with what fish and elvish write before a value given after "="
// ("--state=open") cut off, as bash and zsh leave it on the line.
std::vector<std::string> offered(const test::Completion& completion, const std::string& line) {
  auto found = completion.offers.find(line);
  // A line the shell never answered yields a marker word, so the failure shows it instead of an
  // empty list, which some cases do expect.
  if (found == completion.offers.end()) return {"<line not completed>"};
  std::vector<std::string> out;
  auto equals = line.rfind('=');
  for (auto word : test::words(found->second)) {
    // Trims only when the last "=" lies in the last word. For "skiv issue list --state=", the
    // prefix is "--state=", so fish's "--state=open" becomes "open". For "skiv --repo=owner/name
    // issue l", the last space comes after the "=", so words stay whole.
    if (equals != std::string::npos && line.rfind(' ') < equals) {
      auto prefix = line.substr(line.rfind(' ') + 1, equals - line.rfind(' '));
      if (word.starts_with(prefix)) word = word.substr(prefix.size());
    }
    out.push_back(word);
  }
  return out;
}

// PowerShell is not among the parameters; its script is checked as text further down.
class Shells : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(Real, Shells, ::testing::Values("bash", "zsh", "fish", "elvish"),
                         [](const auto& param_info) { return param_info.param; });

// All lines are completed in one shell run, and each case lists the exact candidates, compared
// sorted. -s and "--state=" give the same values as --state. A non-choice value (--limit), the
// hidden "git-credential" and a value after "--" give nothing. Aliases of choices are not offered.
// Both "help issue" and "issue help" complete the group's subcommands.
TEST_P(Shells, CompletesCommandsOptionsAndValues) {
  const std::vector<std::string> all = {"open", "closed", "all"};
  const std::vector<std::string> kinds = {"note", "prompt", "message", "tool_call", "skill"};
  const std::vector<std::string> shells = {"bash", "elvish", "fish", "powershell", "zsh"};
  const struct {
    std::string line;
    std::vector<std::string> want;
  } kCases[] = {
      {"skiv is", {"issue"}},
      {"skiv issue l", {"list"}},
      {"skiv issue list --st", {"--state"}},
      {"skiv issue list --state ", all},
      {"skiv issue list -s ", all},
      {"skiv issue list --state=", all},
      {"skiv issue list --state c", {"closed"}},
      {"skiv issue list --label x --state ", all},
      {"skiv -R owner/name issue list --state ", all},
      {"skiv --repo=owner/name issue l", {"list"}},
      {"skiv session log --kind ", kinds},
      {"skiv issue close 3 --reason ", {"completed", "not_planned"}},
      {"skiv completion ", shells},
      {"skiv completion z", {"zsh"}},
      {"skiv cache list --sort s", {"size-in-bytes"}},
      {"skiv auth ", {"login", "help"}},
      {"skiv auth git", {}},
      {"skiv issue list --limit ", {}},
      {"skiv issue view --w", {"--web"}},
      {"skiv --json ", {}},
      {"skiv --json --j", {"--json", "--jq"}},
      {"skiv --json issue c", {"cache", "completion"}},
      {"skiv api x -- --", {}},
      {"skiv help i", {"issue"}},
      {"skiv help issue ", {"list", "view", "close"}},
      {"skiv issue help ", {"list", "view", "close"}},
      {"skiv help auth ", {"login"}},
      // Below help only the help option is read: no global option is offered there.
      {"skiv help --", {"--help"}},
      {"skiv help issue --", {"--help"}},
      {"skiv issue help -", {"-h", "--help"}},
  };
  std::vector<std::string> lines;
  for (const auto& c : kCases) lines.push_back(c.line);
  auto result = complete(GetParam(), tree(), lines);
  // A non-zero exit means the shell or the driver failed; both outputs are printed to show why.
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const auto& c : kCases) {
    EXPECT_EQ(sorted(offered(result, c.line)), sorted(c.want)) << c.line;
  }
}

// Uses missing instead of equality, so other options may also appear. The check is that the root's
// globals, plus help and version, reach two levels down, and that the short forms are offered at
// the root.
TEST_P(Shells, OffersTheGlobalOptionsBelowSubcommands) {
  const std::vector<std::string> globals = {"--repo", "--hostname", "--json", "--jq", "--help",
                                            "--version"};
  auto result = complete(GetParam(), tree(), {"skiv issue list --", "skiv session log --", "skiv -"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  const std::vector<std::string> none;
  EXPECT_EQ(missing(offered(result, "skiv issue list --"), globals), none);
  EXPECT_EQ(missing(offered(result, "skiv issue list --"), {"--state", "--label", "--limit"}), none);
  EXPECT_EQ(missing(offered(result, "skiv session log --"), globals), none);
  EXPECT_EQ(missing(offered(result, "skiv -"), {"-R", "-h", "-V", "--repo", "--json"}), none);
}

// "tool-call" and "not-planned" begin with the same letter as their values, so an alias offered by
// mistake would add a second candidate.
TEST_P(Shells, NeverOffersAliasesOrHiddenCommands) {
  auto result = complete(GetParam(), tree(),
                         {"skiv session log --kind t", "skiv issue close 1 --reason n", "skiv auth "});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  using Words = std::vector<std::string>;
  EXPECT_EQ(offered(result, "skiv session log --kind t"), Words{"tool_call"});
  EXPECT_EQ(offered(result, "skiv issue close 1 --reason n"), Words{"not_planned"});
  EXPECT_EQ(sorted(offered(result, "skiv auth ")), (Words{"help", "login"}));
}

TEST_P(Shells, OffersFilesForPathValues) {
  test::TempDir dir;
  test::write_file(dir / "image.tar", "x");
  // The path is absolute under the temp dir, and only one file there begins with "im".
  auto result = complete(GetParam(), tree(), {"skiv push --archive " + dir.path() + "/im"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // zsh offers the file name, the others the whole path.
  auto files = offered(result, "skiv push --archive " + dir.path() + "/im");
  ASSERT_EQ(files.size(), 1u);
  // ends_with accepts both forms, the bare file name and the whole path.
  EXPECT_TRUE(files[0].ends_with("image.tar")) << files[0];
}

// Where the shell shows descriptions, each help text arrives exactly as written.
TEST_P(Shells, ShowsHelpTextsExactly) {
  // bash lists words only, so there is nothing to compare.
  if (GetParam() == "bash") GTEST_SKIP() << "bash shows no descriptions";
  auto result = complete(GetParam(), tree(),
                         {"skiv issue ", "skiv issue list --l", "skiv cache list --sort "});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  // Reads the raw offers, not offered(), since only the description is wanted. "<not offered>"
  // makes a missing word show in the failure message.
  auto description = [&](const std::string& line, const std::string& word) {
    for (const auto& c : result.offers[line]) {
      if (c.word == word) return c.description;
    }
    return std::string("<not offered>");
  };
  EXPECT_EQ(description("skiv issue ", "list"), kQuotes);
  EXPECT_EQ(description("skiv issue ", "view"), kBrackets);
  EXPECT_EQ(description("skiv issue list --l", "--label"), kOddities);
  EXPECT_EQ(description("skiv cache list --sort ", "last-accessed-at"), kQuotes);
  EXPECT_EQ(description("skiv cache list --sort ", "created-at"), kBrackets);
  EXPECT_EQ(description("skiv cache list --sort ", "size-in-bytes"), kOddities);
}

// Where COMP_WORDBREAKS holds no "=", bash replaces the whole "--state=c" word.
TEST(BashScript, CompletesAValueAfterEqualsWhateverBreaksWords) {
  test::TempDir dir;
  test::write_file(dir / "script", cli::completion::bash_script(tree()));
  // The first set matches bash's default and holds "=" and ":"; the second holds neither. With "="
  // as a break, the word being completed is "c" and the answer "closed". Without it, the whole
  // "--state=closed" replaces the word. The -R line checks that a ":" in an earlier value does not
  // shift which word is completed.
  for (const auto* breaks : {" \t\n\"'><=;|&(:", " \t\n\"'><;|&("}) {
    auto result = test::complete_in("bash", dir / "script",
                                    {"skiv issue list --state=c", "skiv -R h:1/o/n issue l"},
                                    {{"SKIV_TEST_WORDBREAKS", breaks}});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    bool splits = std::string_view(breaks).find('=') != std::string_view::npos;
    // test::words is used directly, not offered(), so the full replacement word is compared.
    EXPECT_EQ(test::words(result.offers["skiv issue list --state=c"]),
              std::vector<std::string>{splits ? "closed" : "--state=closed"})
        << breaks;
    EXPECT_EQ(offered(result, "skiv -R h:1/o/n issue l"), std::vector<std::string>{"list"});
  }
}

// Saved as _skiv in a folder of $fpath, the script is autoloaded as the function _skiv, whose
// first call defines the completion and then completes.
TEST(ZshScript, CompletesWhenAutoloadedFromFpath) {
  test::TempDir dir;
  test::write_file(dir / "script", cli::completion::zsh_script(tree()));
  // SKIV_TEST_ZSH_AUTOLOAD asks the driver to take the fpath route; the "<AUTOLOADED>" text in its
  // output shows it did.
  auto result = test::complete_in("zsh", dir / "script", {"skiv is", "skiv issue list --state "},
                                  {{"SKIV_TEST_ZSH_AUTOLOAD", "1"}});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("<AUTOLOADED>"), std::string::npos) << result.out;
  EXPECT_EQ(offered(result, "skiv is"), std::vector<std::string>{"issue"});
  EXPECT_EQ(sorted(offered(result, "skiv issue list --state ")),
            (std::vector<std::string>{"all", "closed", "open"}));
}

// The single-quoted strings of a PowerShell script, read by PowerShell's rules (a quote, or any
// of the curly single quotes, written twice stands for itself), or an error text when the
// script ends inside a string or its brackets do not pair up outside strings and comments.
std::vector<std::string> powershell_strings(const std::string& script, std::string& error) {
  // Any of these single quotes, and any of the double quotes below, opens or closes a string, so a
  // help text with curly quotes must have them doubled in the script. Both lists are UTF-8 byte
  // sequences.
  static const std::vector<std::string> kSingle = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};
  static const std::vector<std::string> kDouble = {"\"", "\u201C", "\u201D", "\u201E"};
  // Returns the byte length of the quote starting at i, or 0 if none does; the Unicode quotes are
  // three bytes long, so the scan steps by that length.
  auto quote_at = [&](const std::vector<std::string>& quotes, size_t i) -> size_t {
    for (const auto& q : quotes) {
      if (script.compare(i, q.size(), q) == 0) return q.size();
    }
    return 0;
  };
  std::vector<std::string> strings;
  std::string brackets;
  size_t i = 0;
  while (i < script.size()) {
    char c = script[i];
    // Outside strings, "#" starts a comment that runs to the end of the line, so brackets in it
    // are not counted; with no newline left, the scan ends.
    if (c == '#') {
      i = script.find('\n', i);
      if (i == std::string::npos) break;
    } else if (size_t q = quote_at(kSingle, i)) {
      std::string value;
      i += q;
      for (;;) {
        if (i >= script.size()) {
          error = "the script ends inside a single-quoted string";
          return strings;
        }
        if (size_t end = quote_at(kSingle, i)) {
          // A quote followed at once by another single quote, of any kind, is an escaped quote.
          // The first is kept in the value and both are skipped, so 'It''s' reads as It's.
          if (size_t again = quote_at(kSingle, i + end)) {
            value += script.substr(i, end);
            i += end + again;
            continue;
          }
          i += end;
          break;
        }
        value += script[i++];
      }
      strings.push_back(value);
      continue;
    } else if (size_t dq = quote_at(kDouble, i)) {
      i += dq;
      while (i < script.size() && !quote_at(kDouble, i)) i += script[i] == '`' ? 2 : 1;
      if (i >= script.size()) {
        error = "the script ends inside a double-quoted string";
        return strings;
      }
      i += quote_at(kDouble, i);
      continue;
    } else if (c == '(' || c == '[' || c == '{') {
      brackets += c;
    } else if (c == ')' || c == ']' || c == '}') {
      char open = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (brackets.empty() || brackets.back() != open) {
        // The message names the closing bracket and its byte offset in the script.
        error = "an unpaired " + std::string(1, c) + " at " + std::to_string(i);
        return strings;
      }
      brackets.pop_back();
    }
    ++i;
  }
  // Any brackets left open are listed in the order they were opened.
  if (!brackets.empty()) error = "unclosed " + brackets;
  return strings;
}

// reachable_nodes gives a key for each node, and the script must define one $nodes entry per key.
// The hidden "git-credential" and the alias "tool-call" must appear nowhere in it.
TEST(PowerShellScript, RegistersForSkivAndHoldsEveryVisibleCommand) {
  auto root = tree();
  auto script = cli::completion::powershell_script(root);
  EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'skiv' -ScriptBlock {"),
            std::string::npos);
  for (const auto& node : cli::completion::reachable_nodes(root)) {
    EXPECT_NE(script.find("$nodes['" + node.key + "'] = @{"), std::string::npos) << node.key;
  }
  for (const auto* word : {"'skiv issue list'", "'--state'", "'-s'", "'tool_call'", "'powershell'",
                           "'skiv auth login'"}) {
    EXPECT_NE(script.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(script.find("git-credential"), std::string::npos);
  EXPECT_EQ(script.find("tool-call"), std::string::npos);
}

// The script must parse with no string left open and no bracket unpaired, and each odd help text
// must come back unchanged as one of its single-quoted strings.
TEST(PowerShellScript, QuotesEveryTextSoThatItReadsBackUnchanged) {
  std::string error;
  auto strings = powershell_strings(cli::completion::powershell_script(tree()), error);
  EXPECT_EQ(error, "");
  for (const auto& text : {kQuotes, kBrackets, kOddities}) {
    EXPECT_NE(std::ranges::find(strings, text), strings.end()) << text;
  }
}

// The tree holds the value of SKIV_REPO read when it was built; no script may carry it, nor
// the options' defaults.
TEST(CompletionScripts, AreTheSameWhateverTheEnvironmentHeld) {
  // Both trees are built the same way, and then without_env drops the environment value of the
  // root's first argument. Every shell's script must be byte-for-byte the same for both, and name
  // neither the value nor the variable.
  auto with_env = tree();
  auto without_env = tree();
  without_env.args[0].env_value.reset();
  for (const auto* shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
    auto script = script_for(shell, with_env);
    EXPECT_EQ(script, script_for(shell, without_env)) << shell;
    EXPECT_EQ(script.find("env-owner"), std::string::npos) << shell;
    EXPECT_EQ(script.find("SKIV_REPO"), std::string::npos) << shell;
  }
}

}  // namespace
}  // namespace skiv

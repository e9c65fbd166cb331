// `skiv completion SHELL`: the scripts the real program prints, loaded into the real shells and
// checked against the whole command tree; where the command works and how it fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/completion_script.hpp"
#include "cli/parser.hpp"
#include "support/sandbox.hpp"
#include "support/shell_completion.hpp"

namespace skiv::test::completion_e2e {
namespace {

using Words = std::vector<std::string>;

// kShells are the shells the command accepts, and an unknown shell's error must name each of them.
// kTried are the ones these tests load into a real shell; the PowerShell script is only checked as
// text.
const Words kShells = {"bash", "elvish", "fish", "powershell", "zsh"};
const Words kTried = {"bash", "zsh", "fish", "elvish"};

// Takes its argument by value and sorts the copy, so the comparisons ignore the order in which a
// shell offers words.
Words sorted(Words v) {
  std::ranges::sort(v);
  return v;
}

// The script the program prints in a fresh home, outside any repository.
std::string script(const std::string& shell) {
  Sandbox box;
  auto r = box.run({"completion", shell});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

// Writes the printed script to a file and has complete_in load it into the shell and complete
// every line in one run; the result maps each line to its offers.
Completion complete(const std::string& shell, const Words& lines) {
  TempDir dir;
  write_file(dir / "script", script(shell));
  return complete_in(shell, dir / "script", lines);
}

Words offered(const Completion& completion, const std::string& line) {
  auto found = completion.offers.find(line);
  // A line the shell never completed yields a marker word, so it fails visibly instead of matching
  // an empty want.
  return found == completion.offers.end() ? Words{"<line not completed>"} : words(found->second);
}

class InShell : public ::testing::TestWithParam<std::string> {};

// Instances are named after the shell, so a failure shows which shell it came from.
INSTANTIATE_TEST_SUITE_P(Real, InShell, ::testing::ValuesIn(kTried),
                         [](const auto& param_info) { return param_info.param; });

TEST_P(InShell, CompletesCommandsOptionsAndValues) {
  const Words globals = {"--repo", "--hostname", "--json", "--jq", "--help", "--version"};
  // The last case shows that the global -R and its value before the subcommand are skipped, and
  // that pr list's states include merged.
  const struct {
    std::string line;
    Words want;
  } kCases[] = {
      {"skiv is", {"issue"}},
      {"skiv issue l", {"list"}},
      {"skiv issue list --st", {"--state"}},
      {"skiv issue list --state ", {"open", "closed", "all"}},
      {"skiv session log --kind ", {"note", "prompt", "message", "tool_call", "skill"}},
      {"skiv session log --kind t", {"tool_call"}},
      {"skiv completion ", kShells},
      {"skiv -R owner/name pr list --state m", {"merged"}},
  };
  Words lines;
  for (const auto& c : kCases) lines.push_back(c.line);
  // These three lines go through the same shell run, but they are checked below for membership,
  // not for an exact set.
  lines.insert(lines.end(), {"skiv pr checks --", "skiv work claim -", "skiv auth "});
  auto result = complete(GetParam(), lines);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const auto& c : kCases) {
    EXPECT_EQ(sorted(offered(result, c.line)), sorted(c.want)) << c.line;
  }
  // The global options, and help and version, below the subcommands.
  for (const auto& line : {"skiv pr checks --", "skiv work claim -"}) {
    auto got = offered(result, line);
    for (const auto& global : globals) {
      EXPECT_NE(std::ranges::find(got, global), got.end()) << line << " lacks " << global;
    }
  }
  auto work_claim = offered(result, "skiv work claim -");
  // After a single dash, the short forms of the globals are offered too.
  for (const auto* short_name : {"-R", "-h", "-V"}) {
    EXPECT_NE(std::ranges::find(work_claim, short_name), work_claim.end()) << short_name;
  }
  auto auth = offered(result, "skiv auth ");
  EXPECT_NE(std::ranges::find(auth, "login"), auth.end());
  EXPECT_EQ(std::ranges::find(auth, "git-credential"), auth.end()) << "a hidden command offered";
}

// Every command of the tree offers exactly its visible subcommands and long options, and every
// value enum its names: the script is made from the same finished tree the parser uses.
TEST_P(InShell, OffersTheWholeTree) {
  auto tree = cli::Cli::command_tree();
  // The tree has to be finished here so the expected words come from the same finished tree as the
  // script.
  cli::finish(tree);
  struct Want {
    std::string line;
    Words words;
  };
  std::vector<Want> wants;
  // Each reachable node gives its subcommands after "KEY ", the names of each long choice option
  // after "KEY --option ", and all its long names after "KEY --". An option without a long name
  // adds nothing.
  for (const auto& node : cli::completion::reachable_nodes(tree)) {
    if (!node.subcommands.empty()) {
      Words subs;
      for (const auto& sub : node.subcommands) subs.push_back(sub.name);
      wants.push_back({node.key + " ", subs});
    }
    Words longs;
    for (const auto& option : node.options) {
      if (!option.long_name.empty()) longs.push_back(option.long_name);
      if (option.value.kind == cli::completion::ValueKind::choice && !option.long_name.empty()) {
        Words names;
        for (const auto* choice : option.value.choices) names.push_back(choice->name);
        wants.push_back({node.key + " " + option.long_name + " ", names});
      }
    }
    // Every node gets this line, even one with no long options, whose want is then empty.
    wants.push_back({node.key + " --", longs});
  }
  // A guard against the tree walk yielding so few lines that the check below means little.
  ASSERT_GT(wants.size(), 100u);
  Words lines;
  for (const auto& w : wants) lines.push_back(w.line);
  // All of the lines go through one shell run, so the script is loaded once per shell.
  auto result = complete(GetParam(), lines);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  for (const auto& w : wants) {
    EXPECT_EQ(sorted(offered(result, w.line)), sorted(w.words)) << w.line;
  }
}

TEST(CompletionCommand, ThePowerShellScriptRegistersForSkivAndHoldsEveryCommand) {
  auto text = script("powershell");
  EXPECT_TRUE(text.starts_with("# PowerShell completion for skiv\n"));
  EXPECT_NE(text.find("Register-ArgumentCompleter -Native -CommandName 'skiv' -ScriptBlock {"),
            std::string::npos);
  auto tree = cli::Cli::command_tree();
  cli::finish(tree);
  for (const auto& node : cli::completion::reachable_nodes(tree)) {
    // Each reachable node must have its own entry in the script's $nodes table, keyed by the
    // node's key.
    EXPECT_NE(text.find("$nodes['" + node.key + "'] = @{"), std::string::npos) << node.key;
  }
  // The hidden command's name must not appear anywhere in the script.
  EXPECT_EQ(text.find("git-credential"), std::string::npos);
}

// The command reads no configuration and looks for no repository; nothing of the environment
// or of the global options reaches the script, and the program's file name does not matter.
TEST(CompletionCommand, TheScriptIsTheSameWhereverAndHoweverItRuns) {
  TempDir dir;
  // A second name for the binary, used by the last run of the loop.
  std::filesystem::create_symlink(SKIV_BIN, dir / "skiv-renamed");
  for (const auto& shell : kShells) {
    auto clean = script(shell);
    ASSERT_FALSE(clean.empty()) << shell;

    Sandbox broken;
    // Unreadable configuration JSON; the script must still come out the same, with nothing on
    // stderr.
    write_file(broken.config_file(), "{ \"aliases\": [ not json");
    auto r = broken.run({"completion", shell});
    EXPECT_EQ(r.status, 0) << shell << ": " << r.err;
    EXPECT_EQ(r.err, "") << shell;
    EXPECT_EQ(r.out, clean) << shell << " beside a broken configuration file";

    Sandbox busy;
    // A git repository with an origin remote in the sandbox home, next to the -R flag and the
    // environment set below.
    make_repo(busy.home(), {{"origin", "https://skiv.dev/someone/somewhere.git"}});
    // COLUMNS and NO_COLOR must not change the script either.
    r = busy.run({"-R", "flag-owner/flag-name", "completion", shell},
                 {{"SKIV_REPO", "env-owner/env-name"},
                  {"SKIV_HOST", "env.example.com"},
                  {"SKIV_TOKEN", "env-token"},
                  {"COLUMNS", "20"},
                  {"NO_COLOR", "1"}});
    EXPECT_EQ(r.status, 0) << shell << ": " << r.err;
    EXPECT_EQ(r.out, clean) << shell << " with the environment set, in a repository";
    for (const auto* leaked : {"env-owner", "env.example.com", "env-token", "flag-owner"}) {
      EXPECT_EQ(r.out.find(leaked), std::string::npos) << shell << " holds " << leaked;
    }

    Sandbox box;
    // Started through the symlink, so the program's own name is skiv-renamed; the script must
    // still register only for skiv.
    r = run_program({dir / "skiv-renamed", "completion", shell}, box.env);
    EXPECT_EQ(r.status, 0) << shell << ": " << r.err;
    EXPECT_EQ(r.out, clean) << shell << " from a program named skiv-renamed";
    EXPECT_EQ(r.out.find("renamed"), std::string::npos) << shell;
  }
}

TEST(CompletionCommand, AShellItDoesNotKnowIsAUsageError) {
  Sandbox box;
  // An unknown shell, no shell, the wrong case and two shells are each a usage error: status 2,
  // nothing on stdout, one "skiv: " line.
  for (const Words& args : {Words{"completion", "tcsh"}, Words{"completion"},
                            Words{"completion", "PowerShell"}, Words{"completion", "bash", "zsh"}}) {
    auto r = box.run(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    EXPECT_EQ(r.out, "") << args.back();
    EXPECT_TRUE(r.err.starts_with("skiv: ")) << r.err;
  }
  auto r = box.run({"completion", "tcsh"});
  // The error for tcsh lists every accepted shell.
  for (const auto& shell : kShells) EXPECT_NE(r.err.find(shell), std::string::npos) << r.err;
}

TEST(CompletionCommand, WritesTheWholeScriptToAFileAndReportsAFailedWrite) {
  Sandbox box;
  // In sh -c, "$0" is the binary and "$1" the target, so the shell does the redirection and skiv
  // writes to an ordinary file descriptor.
  const Words shell_run = {"sh", "-c", R"("$0" completion zsh >"$1")", SKIV_BIN};
  auto to_file = shell_run;
  to_file.push_back(box.path("_skiv"));
  auto r = run_program(to_file, box.env);
  EXPECT_EQ(r.status, 0) << r.err;
  // The file equals the printed script byte for byte, so the whole script was written.
  EXPECT_EQ(read_file(box.path("_skiv")), script("zsh"));

  auto to_full = shell_run;
  // Every write to /dev/full fails with ENOSPC, which must end in status 1 and an error line with
  // the system's message.
  to_full.push_back("/dev/full");
  r = run_program(to_full, box.env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: Could not write the completion script: No space left on device\n");
}

}  // namespace
}  // namespace skiv::test::completion_e2e

/*
 * Runs the skiv binary in a sandbox through alias commands and compares each run's status,
 * standard output and standard error byte for byte. run_steps replays a list of Steps in order
 * against one sandbox, so each step sees the config file that the earlier steps wrote. The tests
 * cover adding, changing, listing and deleting aliases, and refusals that must leave the file as
 * it was. They also cover expansion of word aliases and of shell aliases starting with !, and a
 * config file that does not parse.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/sandbox.hpp"

namespace skiv::test::alias_e2e {
namespace {

struct Step {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// EXPECT rather than ASSERT lets a failing step report and the later steps still run. The printed
// argument list names the step that failed.
void run_steps(const Sandbox& box, const std::vector<Step>& steps) {
  for (auto& step : steps) {
    auto r = box.run(step.args);
    std::string what = testing::PrintToString(step.args);
    EXPECT_EQ(r.status, step.status) << what << "\n" << r.err;
    EXPECT_EQ(r.out, step.out) << what;
    EXPECT_EQ(r.err, step.err) << what;
  }
}

// list prints names sorted: co2 comes before hi although it was added after it. --json does not
// change the listing's form.
TEST(AliasCommands, SetListAndDeleteWithTheirTexts) {
  Sandbox box;
  run_steps(box, {
      {{"alias", "list"}, 0, "", "No aliases. Add one: skiv alias set co 'pr checkout'\n"},
      {{"alias", "set", "co", "pr checkout"}, 0, "", "✓ Added: co now runs `skiv pr checkout`.\n"},
      {{"alias", "set", "co", "pr view"}, 0, "", "✓ Changed: co now runs `skiv pr view`.\n"},
      {{"alias", "set", "hi", "!echo hi"}, 0, "", "✓ Added: hi now runs `skiv !echo hi`.\n"},
      // A word alias may start with another alias.
      {{"alias", "set", "co2", "co 2"}, 0, "", "✓ Added: co2 now runs `skiv co 2`.\n"},
      {{"alias", "list"}, 0, "co: pr view\nco2: co 2\nhi: !echo hi\n", ""},
      {{"alias", "list", "--json"}, 0, "co: pr view\nco2: co 2\nhi: !echo hi\n", ""},
      {{"alias", "delete", "co2"}, 0, "", "✓ Deleted the alias co2.\n"},
      {{"alias", "list"}, 0, "co: pr view\nhi: !echo hi\n", ""},
  });
  // The file keeps only the surviving co (with its change applied) and hi, next to an empty hosts
  // object.
  EXPECT_EQ(read_file(box.config_file()),
            "{\n  \"hosts\": {},\n  \"aliases\": {\n    \"co\": \"pr view\",\n    \"hi\": \"!echo hi\"\n  }\n}\n");
}

TEST(AliasCommands, RefusalsLeaveTheFileAlone) {
  Sandbox box;
  ASSERT_EQ(box.run({"alias", "set", "co", "pr checkout"}).status, 0);
  std::string before = read_file(box.config_file());
  const std::string kNotACommand =
      "` does not start with a skiv command. Start it with ! to run it in the shell.\n";
  // Each refusal exits 2 except deleting an unknown name, which exits 1. The byte comparison after
  // the steps shows that none of them rewrote the file.
  run_steps(box, {
      {{"alias", "set", "issue", "pr list"}, 2, "", "skiv: `issue` is already a skiv command.\n"},
      {{"alias", "set", "help", "pr list"}, 2, "", "skiv: `help` is already a skiv command.\n"},
      {{"alias", "set", "x", "nothing here"}, 2, "", "skiv: `nothing here" + kNotACommand},
      {{"alias", "set", "x", ""}, 2, "", "skiv: `" + kNotACommand},
      {{"alias", "set", "x", "   "}, 2, "", "skiv: `   " + kNotACommand},
      {{"alias", "set", "x", "say 'hi"}, 2, "", "skiv: Unclosed quote in `say 'hi`.\n"},
      {{"alias", "delete", "nope"}, 1, "", "skiv: No alias nope.\n"},
  });
  EXPECT_EQ(read_file(box.config_file()), before);
}

TEST(AliasExpansion, WordAliasesBecomeTheCommandLine) {
  Sandbox box;
  run_steps(box, {
      {{"alias", "set", "al", "alias list"}, 0, "", "✓ Added: al now runs `skiv alias list`.\n"},
      {{"alias", "set", "ad", "alias delete $1"}, 0, "", "✓ Added: ad now runs `skiv alias delete $1`.\n"},
      {{"alias", "set", "as", "alias set"}, 0, "", "✓ Added: as now runs `skiv alias set`.\n"},
      // The arguments after the word are appended, or fill the placeholders.
      {{"as", "co", "pr checkout"}, 0, "", "✓ Added: co now runs `skiv pr checkout`.\n"},
      {{"al"}, 0, "ad: alias delete $1\nal: alias list\nas: alias set\nco: pr checkout\n", ""},
      {{"ad", "co"}, 0, "", "✓ Deleted the alias co.\n"},
  });
  // A global option first turns expansion off: the parser sees the word itself.
  auto r = box.run({"--repo", "o/n", "al"});
  // Status 2 and the quoted word in the error show that al reached the parser as an unknown
  // command instead of being expanded.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("'al'"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(AliasExpansion, ShellAliasesRunInShWithArgumentsAsData) {
  Sandbox box;
  ASSERT_EQ(box.run({"alias", "set", "say", "!echo \"[$1]\""}).status, 0);
  ASSERT_EQ(box.run({"alias", "set", "fail", "!echo out; echo err >&2; exit 3"}).status, 0);
  ASSERT_EQ(box.run({"alias", "set", "all", "!printf '<%s>' \"$@\"; echo"}).status, 0);
  ASSERT_EQ(box.run({"alias", "set", "three", "!exit 3"}).status, 0);
  ASSERT_EQ(box.run({"alias", "set", "ok", "!true"}).status, 0);
  // The arguments hold shell syntax. The exact output, and the marker files checked below not
  // existing, show that sh got them as parameters without running them. The output of all shows
  // the arguments reaching both "$@" and the end of the script. The exit code 3 still comes out as
  // status 1.
  run_steps(box, {
      {{"say", "x; touch pwned", "$(touch pwned2)"}, 0, "[x; touch pwned] $(touch pwned2)\n", ""},
      {{"all", "a b", "`touch pwned3`"}, 0, "<a b><`touch pwned3`>a b `touch pwned3`\n", ""},
      // The shell's own output passes through; its failure is status 1 and nothing more.
      {{"fail"}, 1, "out\n", "err\n"},
      {{"three"}, 1, "", ""},
      {{"ok", "x"}, 0, "", ""},
  });
  for (auto name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(box.path(name))) << name;
  }
}

// The config object is never closed. alias list and an alias word both fail with the parser's
// message and position.
TEST(AliasExpansion, BrokenConfigurationFailsAliasWordsButNotBuiltInCommands) {
  Sandbox box;
  write_file(box.config_file(), "{\"aliases\": {\"co\": \"pr checkout\"}");
  std::string broken = "skiv: " + box.config_file() +
                       " is not valid: EOF while parsing an object at line 1 column 34\n";
  run_steps(box, {
      {{"alias", "list"}, 1, "", broken},
      {{"co", "12"}, 1, "", broken},
  });
  // Built-in commands such as --help and --version still succeed with the same broken file.
  auto help = box.run({"issue", "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_FALSE(help.out.empty());
  auto version = box.run({"--version"});
  EXPECT_EQ(version.status, 0) << version.err;
}

}  // namespace
}  // namespace skiv::test::alias_e2e

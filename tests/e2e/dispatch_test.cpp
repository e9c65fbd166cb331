// The dispatcher as a user meets it: which commands read the configuration file, and the
// advice a repository command gives when it cannot tell which repository is meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace skiv::test::dispatch_e2e {
namespace {

// A host entry with a site but no "api" field; commands that load the configuration reject it with
// "missing field `api`".
const std::string kBroken = "{\"hosts\": {\"skiv.dev\": {\"site\": \"https://skiv.dev\"}}}\n";

// Completion succeeds with a broken configuration and pays no heed to the invalid --repo value or
// to --json.
TEST(Dispatch, CompletionNeedsNoConfiguration) {
  Sandbox box;
  write_file(box.config_file(), kBroken);
  auto r = box.run({"completion", "bash", "--repo", "bad value", "--json", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("# bash completion for skiv")) << r.out.substr(0, 80);
  EXPECT_EQ(r.err, "");
}

// Aliases are printed sorted by name ("b" before "co"), and --json and --repo change neither the
// output nor the exit status.
TEST(Dispatch, AliasListReadsTheConfigurationAndIgnoresTheGlobalOptions) {
  Sandbox box;
  write_file(box.config_file(),
             R"({"hosts": {}, "aliases": {"co": "pr checkout", "b": "browse"}})");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"alias", "list"},
        std::vector<std::string>{"alias", "list", "--json", "name", "--repo", "not a repo"}}) {
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "b: browse\nco: pr checkout\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Dispatch, ABrokenConfigurationFailsAliasListButNotCompletion) {
  Sandbox box;
  write_file(box.config_file(), kBroken);
  auto list = box.run({"alias", "list"});
  EXPECT_EQ(list.status, 1);
  // The error names the configuration file's path before giving the reason.
  EXPECT_TRUE(list.err.starts_with("skiv: " + box.config_file() + " is not valid: ")) << list.err;
  auto completion = box.run({"completion", "zsh"});
  EXPECT_EQ(completion.status, 0) << completion.err;
  EXPECT_FALSE(completion.out.empty());
}

// Both a command that finds its repository itself and one given --repo fail with status 1 and
// print nothing on stdout.
TEST(Dispatch, ABrokenConfigurationFailsCommandsWithARunContext) {
  Sandbox box;
  write_file(box.config_file(), kBroken);
  for (std::vector<std::string> args : {std::vector<std::string>{"issue", "list"},
                                        std::vector<std::string>{"browse", "--repo", "o/n"}}) {
    auto r = box.run(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_TRUE(
        r.err.starts_with("skiv: " + box.config_file() + " is not valid: missing field `api`"))
        << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The first case is a plain directory; the second is a git repository whose only remote is on a
// host the user is not signed in to. Both end as usage errors with status 2.
TEST(Dispatch, RepositoryAdviceWithoutARepository) {
  Sandbox box;
  const struct {
    std::vector<std::pair<std::string, std::string>> remotes;
    std::string err;
  } kCases[] = {
      {{},
       "skiv: Not in a git repository with a skiv remote. Say which repository with --repo "
       "OWNER/NAME.\n"},
      {{{"origin", "https://elsewhere.dev/octo/hello.git"}},
       "skiv: None of this repository's remotes is on a skiv host you are signed in to. Pass "
       "--repo OWNER/NAME, or --hostname for a self-hosted skiv.\n"},
  };
  // The counter gives each case a directory of its own, so the two cases share no files.
  int i = 0;
  for (auto& c : kCases) {
    std::string dir = box.path("work" + std::to_string(i++));
    if (c.remotes.empty()) {
      std::filesystem::create_directories(dir);
    } else {
      make_repo(dir, c.remotes);
    }
    // The command runs inside the case's directory with no --repo, so the repository can come only
    // from the working directory.
    auto r = run_program({SKIV_BIN, "issue", "list"}, box.env, std::nullopt, dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Dispatch, ABadRepoArgumentIsAUsageError) {
  Sandbox box;
  // Four segments are more than HOST/OWNER/NAME allows, so the run ends as a usage error with
  // status 2.
  auto r = box.run({"issue", "list", "--repo", "a/b/c/d"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "skiv: `a/b/c/d` does not name a repository: write it as OWNER/NAME or "
            "HOST/OWNER/NAME.\n");
}

}  // namespace
}  // namespace skiv::test::dispatch_e2e

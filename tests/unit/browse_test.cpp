/*
 * Tests browse's address building, which is pure string work with no requests. page_url turns
 * BrowseArgs plus an optional current branch into a page under the repository address.
 * needs_current_branch tells the caller when that branch must be looked up first. The other
 * helpers build the addresses that other commands open, percent-encoding every value taken from
 * outside.
 */
#include "commands/browse.hpp"

#include <gtest/gtest.h>

namespace skiv::commands::browse {
namespace {

// The repository page that page_url builds on and expected addresses start with.
const std::string kBase = "https://skiv.dev/octo/tools";

// Builds arguments with only a target and an optional branch set.
cli::BrowseArgs target(std::optional<std::string> t, std::optional<std::string> branch = {}) {
  cli::BrowseArgs args;
  args.target = std::move(t);
  args.branch = std::move(branch);
  return args;
}

// A page flag wins over a target, and issues wins over pulls. An empty target means none. Digits,
// with any leading '#' dropped, name an issue. Seven to forty hex characters name a commit, while
// six or forty-one name a file. ":N" on a path becomes an #LN anchor, but any other text after a
// colon stays in the path as %3A. Leading "./" and doubled slashes are dropped, and an explicit
// branch overrides the current one, which is why "ignored" never appears.
TEST(BrowsePages, TargetsAndFlags) {
  cli::BrowseArgs settings_and_target = target("12");
  settings_and_target.settings = true;
  cli::BrowseArgs issues_and_pulls;
  issues_and_pulls.issues = true;
  issues_and_pulls.pulls = true;
  cli::BrowseArgs pulls;
  pulls.pulls = true;
  cli::BrowseArgs actions;
  actions.actions = true;
  const struct {
    cli::BrowseArgs args;
    std::optional<std::string> current;
    std::string want;
  } kCases[] = {
      {target(std::nullopt), std::nullopt, kBase},
      {target(""), std::nullopt, kBase},
      {target(std::nullopt, "dev"), std::nullopt, kBase + "/tree/dev"},
      {target(std::nullopt, "feat/a#b?c"), std::nullopt, kBase + "/tree/feat/a%23b%3Fc"},
      {settings_and_target, std::nullopt, kBase + "/settings"},
      {issues_and_pulls, std::nullopt, kBase + "/issues"},
      {pulls, std::nullopt, kBase + "/pulls"},
      {actions, std::nullopt, kBase + "/actions"},
      {target("12"), std::nullopt, kBase + "/issues/12"},
      {target("##12"), std::nullopt, kBase + "/issues/12"},
      {target("abc1234"), std::nullopt, kBase + "/commit/abc1234"},
      {target("ABCDEF0123456789abcdef0123456789abcdef01"), std::nullopt,
       kBase + "/commit/ABCDEF0123456789abcdef0123456789abcdef01"},
      // Six hexadecimal letters, or 41 of them, name a file.
      {target("abcdef"), std::nullopt, kBase + "/blob/HEAD/abcdef"},
      {target("abcdef0123456789abcdef0123456789abcdef012"), std::nullopt,
       kBase + "/blob/HEAD/abcdef0123456789abcdef0123456789abcdef012"},
      {target("./src/main.cpp:42"), "dev", kBase + "/blob/dev/src/main.cpp#L42"},
      {target("././/src/x.c"), std::nullopt, kBase + "/blob/HEAD/src/x.c"},
      {target("src/a.txt:abc"), std::nullopt, kBase + "/blob/HEAD/src/a.txt%3Aabc"},
      {target("src/a.txt:"), std::nullopt, kBase + "/blob/HEAD/src/a.txt%3A"},
      {target("Makefile", "rel/1"), std::nullopt, kBase + "/blob/rel/1/Makefile"},
      {target("docs/a b#c.md:7", "x?y"), "ignored", kBase + "/blob/x%3Fy/docs/a%20b%23c.md#L7"},
  };
  // Arguments run as base, the parsed arguments, then the current branch if one is known.
  for (const auto& c : kCases) {
    EXPECT_EQ(page_url(kBase, c.args, c.current), c.want) << c.args.target.value_or("(none)");
  }
}

// Only a file target with a slash or a line suffix and no --branch needs the current branch.
// "Makefile" falls back to HEAD instead, as the earlier cases show.
TEST(BrowsePages, CurrentBranchOnlyForPathLikeTargetsWithoutBranch) {
  EXPECT_TRUE(needs_current_branch(target("src/a")));
  EXPECT_TRUE(needs_current_branch(target("a.txt:3")));
  EXPECT_FALSE(needs_current_branch(target("Makefile")));
  EXPECT_FALSE(needs_current_branch(target("12")));
  EXPECT_FALSE(needs_current_branch(target(std::nullopt)));
  EXPECT_FALSE(needs_current_branch(target("src/a", "main")));
}

// Each helper appends a fixed suffix to site/owner/name, so one repo gives every address a common
// prefix.
TEST(BrowsePages, AddressesOfOtherCommands) {
  const Repo repo{"skiv.dev", "octo", "tools"};
  const std::string site = "https://skiv.dev";
  EXPECT_EQ(repo_url(site, repo), kBase);
  EXPECT_EQ(new_issue_url(site, repo), kBase + "/issues/new");
  EXPECT_EQ(pull_url(site, repo, 7), kBase + "/pull/7");
  EXPECT_EQ(workflow_runs_url(site, repo, "42"), kBase + "/actions?workflow=42");
  EXPECT_EQ(run_url(site, repo, "99"), kBase + "/actions/runs/99");
  EXPECT_EQ(deployment_url(site, repo, "d1"), kBase + "/deployments/d1");
}

// Owner, name and ids are percent-encoded, so slashes, ?, #, & and control characters cannot start
// a new segment, query or fragment. A segment that is only dots becomes %2E runs. Dots inside a
// longer id stay, as in "..%2F..%2Fsettings", since without slashes they cannot climb.
TEST(BrowsePages, OutsideValuesCannotMoveTheAddress) {
  const std::string site = "https://skiv.dev";
  const struct {
    std::string got, want;
  } kCases[] = {
      {repo_url(site, Repo{"skiv.dev", "..", "."}), site + "/%2E%2E/%2E"},
      {repo_url(site, Repo{"skiv.dev", "a/b", "c?d#e"}), site + "/a%2Fb/c%3Fd%23e"},
      {repo_url(site, Repo{"skiv.dev", "x\x1b[2J", "n\r\nm"}), site + "/x%1B%5B2J/n%0D%0Am"},
      {new_issue_url(site, Repo{"skiv.dev", "..", "tools"}), site + "/%2E%2E/tools/issues/new"},
      {run_url(site, Repo{"skiv.dev", "octo", "tools"}, "../../settings"),
       kBase + "/actions/runs/..%2F..%2Fsettings"},
      {run_url(site, Repo{"skiv.dev", "octo", "tools"}, ".."), kBase + "/actions/runs/%2E%2E"},
      {run_url(site, Repo{"skiv.dev", "octo", "tools"}, "7?x=1#y"),
       kBase + "/actions/runs/7%3Fx%3D1%23y"},
      {workflow_runs_url(site, Repo{"skiv.dev", "octo", "tools"}, "4&branch=x#top"),
       kBase + "/actions?workflow=4%26branch%3Dx%23top"},
      {page_url(kBase, target("../../x", ".."), std::nullopt), kBase + "/blob/%2E%2E/%2E%2E/%2E%2E/x"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.got, c.want);
}

// Each byte outside the kept set is encoded, so "ü" becomes its two UTF-8 bytes. Slashes stay,
// leading and trailing ones included.
TEST(BrowsePages, EncodePathKeepsSlashes) {
  EXPECT_EQ(encode_path("a/b c/ü"), "a/b%20c/%C3%BC");
  EXPECT_EQ(encode_path(""), "");
  EXPECT_EQ(encode_path("/x/"), "/x/");
}

}  // namespace
}  // namespace skiv::commands::browse

// `skiv browse`: which page it shows, and whether it opens or prints it.
#include <gtest/gtest.h>

#include "support/fake_browser.hpp"
#include "support/sandbox.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::browse_e2e {
namespace {

// The address every expected output is built on: the build's default host, then the octo/tools
// repository that the tests name with --repo or with a git remote.
const std::string kBase = std::string("https://") + SKIV_DEFAULT_HOST + "/octo/tools";

TEST(Browse, PrintsThePageOfEachTarget) {
  Sandbox box;
  // Each case's args follow "browse --no-browser". For example, "docs/a#b.md" with --branch dev
  // must print the "#" as %23, so the browser keeps it in the file name and does not read it as a
  // fragment.
  const struct {
    std::vector<std::string> args;
    std::string want;
  } kCases[] = {
      {{}, kBase},
      {{"12"}, kBase + "/issues/12"},
      {{"#12"}, kBase + "/issues/12"},
      {{"--pulls", "7"}, kBase + "/pulls"},
      {{"-s", "README.md"}, kBase + "/settings"},
      {{"--issues"}, kBase + "/issues"},
      {{"--actions"}, kBase + "/actions"},
      {{"-b", "release/1.0"}, kBase + "/tree/release/1.0"},
      {{"deadbeef"}, kBase + "/commit/deadbeef"},
      {{"Makefile:3"}, kBase + "/blob/HEAD/Makefile#L3"},
      {{"docs/a#b.md", "--branch", "dev"}, kBase + "/blob/dev/docs/a%23b.md"},
  };
  for (const auto& c : kCases) {
    // The case args go after "browse" so they parse as that command's own arguments, and
    // --no-browser makes every case print the address instead of opening it.
    std::vector<std::string> args{"--repo", "octo/tools", "browse", "--no-browser"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Exactly one line, the address with its newline, is the whole of stdout.
    EXPECT_EQ(r.out, c.want + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Browse, FilesAreShownOnTheCurrentBranchOfTheWorkingCopy) {
  Sandbox box;
  const std::string dir = box.path("work");
  // The origin remote ends in octo/tools.git, so the repository here comes from the working copy
  // and not from --repo.
  make_repo(dir, {{"origin", kBase + ".git"}});
  // A branch name with a "/" shows that the branch goes into the path as it is, not encoded.
  git(dir, {"checkout", "-q", "-b", "feature/x"});
  box.cwd = dir;
  // ":42" becomes the #L42 line anchor and the leading "./" is dropped. ":4a" is no line number,
  // so the colon stays in the file name as %3A.
  const struct {
    std::string target;
    std::string want;
  } kCases[] = {
      {"./src/main.cpp:42", kBase + "/blob/feature/x/src/main.cpp#L42"},
      {"src/main.cpp:4a", kBase + "/blob/feature/x/src/main.cpp%3A4a"},
      // Without "/" or "." the current branch is not asked for.
      {"Makefile", kBase + "/blob/HEAD/Makefile"},
      {"9", kBase + "/issues/9"},
  };
  for (const auto& c : kCases) {
    auto r = box.run({"browse", "-n", c.target});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want + "\n") << c.target;
  }

  // A detached checkout has no branch name, so a path target falls back to HEAD as its ref.
  git(dir, {"checkout", "-q", "--detach"});
  auto detached = box.run({"browse", "-n", "src/a.c"});
  EXPECT_EQ(detached.out, kBase + "/blob/HEAD/src/a.c\n");
}

TEST(Browse, OpensTheBrowserOnlyOnATerminal) {
  Sandbox box;
  FakeBrowser browser(box);
  // SKIV_BROWSER points the program at the fake, so browser.opened() records each page it was
  // asked to open, one line per opening.
  std::map<std::string, std::string> env{{"SKIV_BROWSER", browser.command()}};

  // box.run's stdout is not a terminal, so the address is printed and nothing is opened.
  auto piped = box.run({"--repo", "octo/tools", "browse", "12"}, env);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, kBase + "/issues/12\n");
  EXPECT_EQ(browser.opened(), "");

  // On a terminal the page is opened instead, and the only output is the notice on stderr.
  auto shown = run_on_terminal(box, {"--repo", "octo/tools", "browse", "12"}, env);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(shown.err, "Opening " + kBase + "/issues/12 in your browser.\n");
  EXPECT_EQ(browser.opened(), kBase + "/issues/12\n");

  // --no-browser prints the address even on a terminal.
  auto printed = run_on_terminal(box, {"--repo", "octo/tools", "browse", "-n"}, env);
  EXPECT_EQ(printed.out, kBase + "\n");
  // The record still holds only the earlier opening, so -n opened nothing on the terminal.
  EXPECT_EQ(browser.opened(), kBase + "/issues/12\n");
}

TEST(Browse, NeedsARepository) {
  Sandbox box;
  auto r = box.run({"browse"});
  // With no --repo and no working copy there is nothing to browse: status 2, with a line that
  // names the option to use.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "skiv: Not in a git repository with a skiv remote. Say which repository with --repo "
            "OWNER/NAME.\n");
}

}  // namespace
}  // namespace skiv::test::browse_e2e

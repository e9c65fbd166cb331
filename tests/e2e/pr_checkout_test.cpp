// `skiv pr checkout` in a real clone whose remote is a real repository, and `skiv pr diff`.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/pr_world.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::pr_checkout_e2e {
namespace {

// Joins gtest with PrWorld so each test gets its clone, stub service and run helpers. The three
// helpers read git state in the clone and return git's output with its trailing newline, which is
// why every expectation built on them ends in "\n".
class PrCheckoutTest : public ::testing::Test, public PrWorld {
 protected:
  // Resolves a ref to its commit id in the clone; comparing two results checks that two refs point
  // at the same commit.
  std::string head_of(const std::string& ref) { return git(work(), {"rev-parse", ref}); }
  // git symbolic-ref names a branch only while HEAD is attached to one, so this tells which branch
  // checkout left HEAD on.
  std::string current() { return git(work(), {"symbolic-ref", "--short", "HEAD"}); }
  // Porcelain status is empty for a clean tree; its text serves as a snapshot of uncommitted
  // changes.
  std::string status() { return git(work(), {"status", "--porcelain"}); }
};

// Three checkouts of one pull request follow its branch: made with an upstream, fast-forwarded
// when the remote moves, then moved past a diverging local commit only with --force.
TEST_F(PrCheckoutTest, ABranchIsMadeThenFastForwardedThenForced) {
  make_clone();
  commit_on_remote("feature", "a.txt", "one\n");
  // Here the pull comes wrapped in "pull"; later tests answer with the bare object, and both are
  // expected to check out.
  stub.on("GET", kPulls + "/7", {200, R"({"pull": {"number": 7, "branch": "feature"}})"});

  auto r = skiv_here({"pr", "checkout", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The result message goes to stderr and nothing goes to stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "✓ On feature, at #7's head.\n");
  EXPECT_EQ(current(), "feature\n");
  // The local branch sits at the remote-tracking ref, which shows that the branch was fetched
  // before it was made.
  EXPECT_EQ(head_of("feature"), head_of("refs/remotes/origin/feature"));
  EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "feature@{upstream}"}), "origin/feature\n");

  // New commits on the remote: the branch moves forward only.
  commit_on_remote("feature", "a.txt", "two\n");
  // Leaving the branch first shows that checkout switches back to an existing branch as well as
  // updating it.
  git(work(), {"checkout", "-q", "main"});
  r = skiv_here({"pr", "checkout", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(current(), "feature\n");
  // The file's newer contents show that the fast-forward reached the working tree.
  EXPECT_EQ(read_file(work() + "/a.txt"), "two\n");

  // A local commit of its own: a fast-forward is refused, --force moves the branch and keeps
  // uncommitted work that does not conflict.
  write_file(work() + "/mine.txt", "local\n");
  // A commit that exists only locally makes the branch diverge once the remote gains "three", so
  // no fast-forward is possible.
  git(work(), {"add", "mine.txt"});
  git(work(), {"commit", "-q", "-m", "Mine"});
  commit_on_remote("feature", "a.txt", "three\n");
  r = skiv_here({"pr", "checkout", "7"});
  // The refusal exits with 1, and the message names the failed git command with git's own error
  // after the colon.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("skiv: git merge --ff-only refs/remotes/origin/feature failed: "),
            std::string::npos)
      << r.err;
  // An uncommitted edit to a file that the remote's commit does not touch, which --force has to
  // carry across.
  write_file(work() + "/README.md", "edited\n");
  r = skiv_here({"pr", "checkout", "7", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  // After --force the branch equals the remote, the local commit's file is gone and the
  // uncommitted edit is still there.
  EXPECT_EQ(head_of("feature"), head_of("refs/remotes/origin/feature"));
  EXPECT_EQ(read_file(work() + "/a.txt"), "three\n");
  EXPECT_EQ(read_file(work() + "/README.md"), "edited\n");
  EXPECT_FALSE(std::filesystem::exists(work() + "/mine.txt"));
}

// -b renames only the local branch; its upstream still tracks the pull request's branch on origin.
TEST_F(PrCheckoutTest, BranchOptionNamesOnlyTheLocalBranch) {
  make_clone();
  commit_on_remote("feature", "a.txt", "one\n");
  // The pull is answered as a bare object, without the "pull" wrapper.
  stub.on("GET", kPulls + "/7", {200, R"({"branch": "feature"})"});
  auto r = skiv_here({"pr", "checkout", "7", "-b", "mine"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ On mine, at #7's head.\n");
  EXPECT_EQ(current(), "mine\n");
  EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "mine@{upstream}"}), "origin/feature\n");
}

// Each case hands skiv a name that git or a file path would misread: a leading dash read as an
// option, "a..b" as a range, "@{-1}" as the previous branch, ".." or a slash climbing or splitting
// a path. Each must be refused before the clone changes.
TEST_F(PrCheckoutTest, NamesFromTheServiceThatGitWouldMisreadAreRefused) {
  make_clone();
  // HEAD, every ref and the working-tree status taken together; after each case it must be
  // unchanged, so nothing was fetched, made or checked out.
  const std::string before = head_of("HEAD") + git(work(), {"for-each-ref"}) + status();
  const struct {
    std::string pull;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {R"({"branch": "-x"})",
       {},
       "skiv: The pull request's branch `-x` is not a branch name git can use.\n"},
      {R"({"branch": "a..b"})",
       {},
       "skiv: The pull request's branch `a..b` is not a branch name git can use.\n"},
      {R"({"branch": "@{-1}"})",
       {},
       "skiv: The pull request's branch `@{-1}` is not a branch name git can use.\n"},
      {R"({"branch": "ok"})",
       {"--branch=--upload-pack=x"},
       "skiv: `--upload-pack=x` is not a branch name git can use: pass another --branch.\n"},
      {R"({"id": "../../x", "fork": 3})",
       {},
       "skiv: The pull request's id `../../x` is not a name skiv can use.\n"},
      {R"({"id": "i", "fork": {"namespace": "..", "name": "x"}})",
       {},
       "skiv: The pull request's fork.namespace `..` is not a name skiv can use.\n"},
      {R"({"id": "i", "fork": {"namespace": "pulls", "name": "a/b"}})",
       {},
       "skiv: The pull request's fork.name `a/b` is not a name skiv can use.\n"},
  };
  for (const auto& c : kCases) {
    // Each case registers a new answer for the same path, replacing the one from the previous
    // case.
    stub.on("GET", kPulls + "/7", {200, c.pull});
    std::vector<std::string> args{"pr", "checkout", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv_here(args);
    // A bad name from the service exits with 1; a bad --branch from the user exits with 2. The
    // table tells them apart by whether the case adds arguments.
    EXPECT_EQ(r.status, c.args.empty() ? 1 : 2) << c.pull;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(head_of("HEAD") + git(work(), {"for-each-ref"}) + status(), before) << c.pull;
  }
}

// No make_clone here, so the run has no git remote that could match octo/tools.
TEST_F(PrCheckoutTest, WithoutARemoteForTheRepositoryItSaysSo) {
  stub.on("GET", kPulls + "/7", {200, R"({"branch": "feature"})"});
  // box.run with --repo runs outside any clone, so the repository is known but no remote names it.
  auto r = box.run({"--repo", "octo/tools", "pr", "checkout", "7"}, env());
  // Outside the clone no remote names the repository either.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: No remote here is octo/tools.\n");
}

// Covers pull requests whose head lives in a working copy under the site rather than in a branch
// of origin.
class PrWorkingCopyTest : public PrCheckoutTest {
 protected:
  // The host's web address is a folder here, so the working copy's address is a real one.
  void SetUp() override {
    make_clone();
    write_file(box.config_file(), R"({"hosts": {")" + std::string(SKIV_DEFAULT_HOST) +
                                      R"(": {"site": "file://)" + box.path("site") +
                                      R"(", "api": ")" + stub.url() + R"("}}})");
  }
  // Makes a bare repository at site/pulls/<name>.git whose HEAD is default_branch, then pushes the
  // seed's work branch into it under that name.
  void make_working_copy(const std::string& name, const std::string& default_branch) {
    const std::string dir = box.path("site/pulls/" + name + ".git");
    std::filesystem::create_directories(box.path("site/pulls"));
    // -b sets the bare repository's own branch name; the push hint checked below names it
    // ("trunk").
    git(box.path("site/pulls"), {"init", "-q", "--bare", "-b", default_branch, name + ".git"});
    commit_on_remote("work", "w.txt", "in the working copy\n");
    git(box.path("seed"), {"push", "-q", dir, "work:" + default_branch});
  }
};

// When the service gives a working copy and no branch, the head is fetched from the copy and the
// local branch is named pr-<number>.
TEST_F(PrWorkingCopyTest, TheHeadComesFromTheWorkingCopyWithAPushHint) {
  make_working_copy("wc7", "trunk");
  stub.on("GET", kPulls + "/7",
          {200, R"({"id": "wc7", "fork": {"namespace": "pulls", "name": "wc7"}})"});
  auto r = skiv_here({"pr", "checkout", "7"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string address = "file://" + box.path("site") + "/pulls/wc7.git";
  EXPECT_EQ(r.err,
            "✓ On pr-7, at #7's head.\n  Push to it with: git push " + address + " HEAD:trunk\n");
  EXPECT_EQ(current(), "pr-7\n");
  EXPECT_EQ(read_file(work() + "/w.txt"), "in the working copy\n");

  // Again with a local change committed: merged fast-forward only, so refused; --force resets.
  write_file(work() + "/mine.txt", "x\n");
  git(work(), {"add", "mine.txt"});
  git(work(), {"commit", "-q", "-m", "Mine"});
  commit_on_remote("work", "w.txt", "newer\n");
  // The remote's newer commit goes straight into the working copy's trunk, so the next checkout
  // meets a branch that has diverged.
  git(box.path("seed"), {"push", "-q", box.path("site/pulls/wc7.git"), "work:trunk"});
  r = skiv_here({"pr", "checkout", "7"});
  // A working-copy head is also merged fast-forward only, so the local commit makes it refuse with
  // 1.
  EXPECT_EQ(r.status, 1);
  r = skiv_here({"pr", "checkout", "7", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(work() + "/w.txt"), "newer\n");
  EXPECT_FALSE(std::filesystem::exists(work() + "/mine.txt"));
}

// The fork name "missing" names no repository under site, so fetching from the working copy fails.
// skiv then reads refs/pull/<id>/head on origin.
TEST_F(PrWorkingCopyTest, AnUnreachableWorkingCopyFallsBackToThePullRef) {
  commit_on_remote("work", "w.txt", "from the pull ref\n");
  // The head is placed on origin under refs/pull/wc8/head, matching the pull's id wc8.
  git(box.path("seed"), {"push", "-q", bare(), "work:refs/pull/wc8/head"});
  stub.on("GET", kPulls + "/8",
          {200, R"({"id": "wc8", "fork": {"namespace": "pulls", "name": "missing"}})"});
  auto r = skiv_here({"pr", "checkout", "8", "--branch", "eight"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ On eight, at #8's head.\n");
  EXPECT_EQ(current(), "eight\n");
  EXPECT_EQ(read_file(work() + "/w.txt"), "from the pull ref\n");
}

// Four files cover a rename (old_path), a binary change, an added file and a removed one
// (previous_path), with truncated set so the closing note is printed.
const char* kChanges = R"({"files": [
  {"path": "new.txt", "old_path": "old.txt", "status": "renamed", "hunks": [{"lines": [
    {"kind": "context", "text": "a", "old": 3, "new": 3},
    {"kind": "delete", "text": "b", "old": 4},
    {"kind": "add", "text": "B", "new": 4},
    {"kind": "add", "text": "C", "new": 5},
    {"kind": "context", "text": "d", "old": 5, "new": 6},
    {"kind": "context", "text": "e", "old": 6, "new": 7}]}]},
  {"path": "logo.png", "status": "modified", "binary": true},
  {"path": "added.txt", "status": "added", "hunks": [{"lines": [{"kind": "add", "text": "x", "new": 1}]}]},
  {"path": "gone.txt", "previous_path": "was.txt", "status": "removed",
   "hunks": [{"lines": [{"kind": "delete", "text": "y", "old": 1}]}]}
], "truncated": true})";

// Hunk headers are counted from the lines. Old lines a, b, d, e start at 3, giving -3,4; new lines
// a, B, C, d, e give +3,5. An added file is -0,0 +1,1 and a removed one is -1,1 +0,0.
TEST_F(PrCheckoutTest, DiffRendersTheChangesAsAUnifiedDiff) {
  stub.on("GET", kPulls + "/7/changes", {200, kChanges});
  // The diff only reads the service, so skiv() runs it without the clone.
  auto r = skiv({"pr", "diff", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "diff --git a/old.txt b/new.txt\n"
            "--- a/old.txt\n+++ b/new.txt\n"
            "@@ -3,4 +3,5 @@\n a\n-b\n+B\n+C\n d\n e\n"
            "diff --git a/logo.png b/logo.png\n"
            "Binary files a/logo.png and b/logo.png differ\n"
            "diff --git a/added.txt b/added.txt\n"
            "--- /dev/null\n+++ b/added.txt\n"
            "@@ -0,0 +1,1 @@\n+x\n"
            "diff --git a/was.txt b/gone.txt\n"
            "--- a/was.txt\n+++ /dev/null\n"
            "@@ -1,1 +0,0 @@\n-y\n"
            "... the diff is longer than the API returns; see it on the site.\n");
  EXPECT_EQ(stub.requests().back().target, kPulls + "/7/changes");

  // --name-only lists each file's new path in the service's order and keeps the truncation note.
  r = skiv({"pr", "diff", "7", "--name-only"});
  EXPECT_EQ(r.out,
            "new.txt\nlogo.png\nadded.txt\ngone.txt\n"
            "... the diff is longer than the API returns; see it on the site.\n");
}

// The deleted line carries an escape sequence in its text, and both colour settings must print
// that byte as the four characters \x1b.
TEST_F(PrCheckoutTest, DiffColourFollowsTheOption) {
  stub.on("GET", kPulls + "/7/changes", {200, R"({"files": [{"path": "f", "hunks": [{"lines": [
              {"kind": "delete", "text": "\u001b[2Jb", "old": 1}]}]}]})"});
  // Painted into a pipe, the diff is for a terminal reading it: its text is sanitised too.
  auto r = skiv({"pr", "diff", "7", "--color", "always"});
  // With --color always, the headers are bold, the hunk header cyan and the deletion red, even
  // though the output goes into a pipe.
  EXPECT_EQ(r.out,
            "\x1b[1mdiff --git a/f b/f\x1b[0m\n\x1b[1m--- a/f\n+++ b/f\x1b[0m\n"
            "\x1b[36m@@ -1,1 +0,0 @@\x1b[0m\n\x1b[31m-\\x1b[2Jb\x1b[0m\n");
  // On a terminal, --color never drops the colours, but the escape in the text is still printed as
  // \x1b.
  auto t =
      run_on_terminal(box, {"--repo", "octo/tools", "pr", "diff", "7", "--color", "never"}, env());
  EXPECT_EQ(t.out, "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,1 +0,0 @@\n-\\x1b[2Jb\n");
}

TEST_F(PrCheckoutTest, DiffAsJsonIsTheAnswer) {
  stub.on("GET", kPulls + "/7/changes", {200, R"({"files": [], "truncated": false})"});
  // --json with a field name prints only that field of the reply, as compact JSON.
  auto r = skiv({"pr", "diff", "7", "--json", "truncated"});
  EXPECT_EQ(r.out, "{\"truncated\":false}\n");
}

}  // namespace
}  // namespace skiv::test::pr_checkout_e2e

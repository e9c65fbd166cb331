// `skiv pr create` in a real clone: the head pushed to a real remote, the title and body filled
// from the commits, and drafts started for an issue in a working copy of their own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/pr_world.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::pr_create_e2e {
namespace {

// Every test has a clone whose repository's default branch is main. Creating answers with pull 31,
// and 31 can be turned into a draft.
class PrCreateTest : public ::testing::Test, public PrWorld {
 protected:
  void SetUp() override {
    make_clone();
    stub.on("GET", kRepoPath, {200, R"({"default_branch": "main"})"});
    stub.on("POST", kPulls, {201, R"({"pull": {"number": 31, "title": "t"}})"});
    stub.on("POST", kPulls + "/31/draft", {200, R"({"number": 31, "status": "draft"})"});
  }
  // Writes the subject into the file and commits it; a non-empty body goes in as a second -m,
  // which git stores as the message body.
  void commit_here(const std::string& file, const std::string& subject,
                   const std::string& body = "") {
    write_file(work() + "/" + file, subject + "\n");
    git(work(), {"add", file});
    std::vector<std::string> args{"commit", "-q", "-m", subject};
    if (!body.empty()) args.insert(args.end(), {"-m", body});
    git(work(), args);
  }
  // Parses the body of the first request that matches "METHOD target". With no match it returns
  // null, so an expectation fails instead of throwing.
  nlohmann::json sent(const std::string& target) const {
    for (const auto& r : stub.requests()) {
      if (r.method + " " + r.target == target) return nlohmann::json::parse(r.body);
    }
    return nullptr;
  }
};

// With several commits the title comes from the branch name: fix/login-form gives "Login form".
// The body lists each commit subject as a "- " line, oldest first.
TEST_F(PrCreateTest, FillPushesTheBranchAndTakesThreeSubjects) {
  git(work(), {"checkout", "-q", "-b", "fix/login-form"});
  commit_here("a", "a");
  commit_here("b", "b");
  commit_here("c", "c");
  auto r = skiv_here({"pr", "create", "--fill"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Pushing fix/login-form to origin...\n"
            "✓ Opened octo/tools#31 from fix/login-form into main\n");
  // stdout holds only the new pull request's web address, built from the site, the repository and
  // the number.
  EXPECT_EQ(r.out, kSite + "/octo/tools/pull/31\n");
  EXPECT_EQ(sent("POST " + kPulls),
            nlohmann::json::parse(R"({"branch": "fix/login-form", "title": "Login form",
                                      "body": "- a\n- b\n- c"})"));
  // Really pushed, with the upstream set.
  EXPECT_EQ(git(bare(), {"rev-parse", "refs/heads/fix/login-form"}),
            git(work(), {"rev-parse", "HEAD"}));
  EXPECT_EQ(git(work(), {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/fix/login-form\n");
}

// With one commit, --fill takes its subject and body, but an explicit --title replaces the
// subject. --base and --issue are sent as given, with the issue as a number.
TEST_F(PrCreateTest, OneCommitGivesTitleAndBodyAndFlagsWin) {
  git(work(), {"checkout", "-q", "-b", "feature"});
  commit_here("x", "Add X", "Because.");
  // The dev branch is made locally from main, so the named base exists in the clone.
  git(work(), {"branch", "dev", "main"});
  auto r = skiv_here({"pr", "create", "--fill", "--title", "Mine", "--base", "dev", "--issue", "4",
                      "--no-push", "--draft", "--json", "status"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"status\":\"draft\"}\n");
  EXPECT_EQ(sent("POST " + kPulls),
            nlohmann::json::parse(R"({"branch": "feature", "title": "Mine", "body": "Because.",
                                      "base": "dev", "issue": 4})"));
  // --draft is a second request after the pull is made; --json prints fields of that draft reply.
  EXPECT_EQ(targets().back(), "POST " + kPulls + "/31/draft");
  // --no-push leaves the branch off origin.
  EXPECT_EQ(git(bare(), {"branch", "--list", "feature"}), "");
}

TEST_F(PrCreateTest, AnotherHeadIsPushedByItsFullRefs) {
  git(work(), {"checkout", "-q", "-b", "feature"});
  commit_here("x", "Add X");
  git(work(), {"checkout", "-q", "main"});
  // --head names a branch other than the checked-out one; with no --title, the title comes from
  // that branch's one commit.
  auto r = skiv_here({"pr", "create", "--head", "feature", "--body", "B"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sent("POST " + kPulls),
            nlohmann::json::parse(R"({"branch": "feature", "title": "Add X", "body": "B"})"));
  // The branch is pushed under refs/heads/feature even though it is not checked out.
  EXPECT_EQ(git(bare(), {"rev-parse", "refs/heads/feature"}),
            git(work(), {"rev-parse", "feature"}));
  // No branch.feature.merge entry, so this push leaves the branch with no upstream.
  EXPECT_EQ(git(work(), {"config", "--list"}).find("branch.feature.merge"), std::string::npos);
}

// On the base branch, --issue makes the request carry no branch. The reply's git.remote is
// reported as the draft's working copy.
TEST_F(PrCreateTest, OnTheBaseWithAnIssueStartsADraftInAWorkingCopy) {
  stub.on(
      "POST", kPulls,
      {201, R"({"pull": {"number": 40}, "git": {"remote": "https://skiv.dev/pulls/wc40.git"}})"});
  auto r = skiv_here({"pr", "create", "--issue", "12", "--title", "T"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "✓ Started draft octo/tools#40 for #12.\n"
            "  Its working copy: https://skiv.dev/pulls/wc40.git\n"
            "  Push your commits there, then: skiv pr ready 40 --summary '...'\n");
  EXPECT_EQ(r.out, kSite + "/octo/tools/pull/40\n");
  // The request carries only the issue and the title.
  EXPECT_EQ(sent("POST " + kPulls), nlohmann::json::parse(R"({"issue": 12, "title": "T"})"));
}

// Each refusal exits with 2 before skiv posts or pushes anything. The only request is the
// repository lookup that gives the default branch.
TEST_F(PrCreateTest, RefusalsBeforeAnythingIsSentOrPushed) {
  const struct {
    std::vector<std::string> setup;  // a branch to make, or nothing
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{},
       {},
       "skiv: You are on main. Make a branch with your changes, or pass --issue N to start a pull "
       "request in a working copy of its own.\n"},
      {{"feature"},
       {"--base", "feature"},
       "skiv: You are on feature. Make a branch with your changes, or pass --issue N to start a "
       "pull request in a working copy of its own.\n"},
  };
  for (const auto& c : kCases) {
    // The second case is checked out on feature after the first case ran on main, so --base
    // feature equals the current branch.
    if (!c.setup.empty()) git(work(), {"checkout", "-q", "-b", c.setup[0]});
    std::vector<std::string> args{"pr", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv_here(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // skiv() runs outside the clone, so no remote can receive the push that --head needs.
  auto r = skiv({"pr", "create", "--head", "feature", "--title", "T"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "skiv: No remote here is octo/tools, so the branch cannot be pushed. Push it yourself "
            "and pass --no-push.\n");
  // Every recorded request is the repository lookup: no pull request was posted.
  for (const auto& t : targets()) EXPECT_EQ(t, "GET " + kRepoPath);
}

// With origin removed, --repo names the repository. --no-push with --fill still fills from the
// local commits against the base.
TEST_F(PrCreateTest, NoPushWithoutARemoteFillsFromTheBaseItself) {
  git(work(), {"checkout", "-q", "-b", "feature"});
  commit_here("x", "Only one");
  git(work(), {"remote", "remove", "origin"});
  auto r = skiv_here({"--repo", "octo/tools", "pr", "create", "--no-push", "--fill"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A single commit without a body gives no body key at all.
  EXPECT_EQ(sent("POST " + kPulls),
            nlohmann::json::parse(R"({"branch": "feature", "title": "Only one"})"));
}

TEST_F(PrCreateTest, OnATerminalItAsksForTheTitleAndOpensTheEditor) {
  git(work(), {"checkout", "-q", "-b", "feature"});
  commit_here("x", "Add X");
  // The editor script writes the body into the file whose path it gets as its first argument.
  write_script(box.path("editor"), "printf 'Written body\\n' > \"$1\"\n");
  auto e = env();
  e["SKIV_EDITOR"] = box.path("editor");
  box.cwd = work();
  // "My title\n" is typed at the title prompt; the prompt shows "Feature" as the default in
  // parentheses.
  auto r = run_at_terminal(box, {"pr", "create", "--no-push"}, e, "My title\n");
  // box.cwd is reset so later runs in this test do not start in the clone.
  box.cwd.clear();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("? Title: (Feature) "), std::string::npos) << r.out;
  // The trailing newline the editor wrote is gone from the body that is sent.
  EXPECT_EQ(sent("POST " + kPulls),
            nlohmann::json::parse(
                R"({"branch": "feature", "title": "My title", "body": "Written body"})"));
}

// The draft conversion answers 500, but the pull request has already been made.
TEST_F(PrCreateTest, AFailingDraftConversionEndsAfterThePullRequestWasMade) {
  stub.on("POST", kPulls + "/31/draft", {500, R"({"message": "nope"})"});
  git(work(), {"checkout", "-q", "-b", "feature"});
  commit_here("x", "X");
  auto r = skiv_here({"pr", "create", "--draft", "--no-push"});
  EXPECT_EQ(r.status, 1);
  // The request order shows creation went through before the failed conversion.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + kRepoPath, "POST " + kPulls,
                                                 "POST " + kPulls + "/31/draft"}));
}

}  // namespace
}  // namespace skiv::test::pr_create_e2e

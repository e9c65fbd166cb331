// `skiv pr review`, `merge`, `ready`, `comment`, `close` and `reopen` against a stub service.
#include <gtest/gtest.h>

#include "e2e/pr_world.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::pr_review_e2e {
namespace {

class PrReviewTest : public ::testing::Test, public PrWorld {
 protected:
  // The address line that an action prints on stdout, e.g. page(7) is kSite +
  // "/octo/tools/pull/7\n".
  std::string page(int n) const { return kSite + "/octo/tools/pull/" + std::to_string(n) + "\n"; }
  // Every request the stub recorded except GETs, in order, as "METHOD target body". Only writes
  // remain, so a test can count what was sent, e.g. "POST /repos/octo/tools/pulls/7/reviews
  // {"verdict":"approve"}".
  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) {
      if (r.method != "GET") out.push_back(r.method + " " + r.target + " " + r.body);
    }
    return out;
  }
};

TEST_F(PrReviewTest, ReviewSendsOneVerdictOrAComment) {
  // A review verdict goes to the pull's reviews, but a plain comment goes to the issue's comments,
  // as the third case expects.
  stub.on("POST", kPulls + "/7/reviews", {200, R"({"id": "r1"})"});
  stub.on("POST", kRepoPath + "/issues/7/comments", {201, R"({"id": "c9"})"});
  // One row per run of `pr review 7`: the extra arguments, the one write it must send, the
  // confirmation on stderr and the page on stdout. A body of a single space passes with
  // --request-changes, and the JSON keys come out sorted ("body" before "verdict").
  const struct {
    std::vector<std::string> args;
    std::string sent;
    std::string err;
    std::string out;
  } kCases[] = {
      {{"--approve"},
       "POST " + kPulls + "/7/reviews {\"verdict\":\"approve\"}",
       "✓ Approved octo/tools#7\n",
       page(7)},
      {{"-r", "--body", " "},
       "POST " + kPulls + "/7/reviews {\"body\":\" \",\"verdict\":\"request_changes\"}",
       "✓ Asked for changes on octo/tools#7\n",
       page(7)},
      {{"--comment", "-b", "Looks odd"},
       "POST " + kRepoPath + "/issues/7/comments {\"body\":\"Looks odd\"}",
       "✓ Commented on octo/tools#7\n",
       page(7)},
  };
  for (const auto& c : kCases) {
    // Each case must add exactly one write to those already sent by the earlier cases.
    std::size_t before = bodies().size();
    std::vector<std::string> args{"pr", "review", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out);
    // ASSERT rather than EXPECT, so that back() is never read from a list that did not grow.
    ASSERT_EQ(bodies().size(), before + 1);
    EXPECT_EQ(bodies().back(), c.sent);
  }
  // Both the empty string and " \n" count as blank for a comment. Each is a usage error (status 2)
  // and sends nothing.
  for (const char* blank : {"", " \n"}) {
    auto r = skiv({"pr", "review", "7", "--comment", "--body", blank});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "skiv: The comment is needed: pass --body.\n");
  }
  // Three writes, one per case: the blank comments sent none.
  EXPECT_EQ(bodies().size(), 3u);
}

// The editor is opened only for --request-changes. The approve run leaves no second body, although
// SKIV_EDITOR is set for both runs.
TEST_F(PrReviewTest, OnATerminalAskingForChangesOpensTheEditorApprovingDoesNot) {
  stub.on("POST", kPulls + "/7/reviews", {200, "{}"});
  // The editor script writes "Fix it\n" into the file it is given as $1.
  write_script(box.path("editor"), "printf 'Fix it\\n' > \"$1\"\n");
  auto e = env();
  e["SKIV_EDITOR"] = box.path("editor");
  for (const char* verdict : {"--request-changes", "--approve"}) {
    auto r = run_at_terminal(box, {"--repo", "octo/tools", "pr", "review", "7", verdict}, e, "");
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // The editor's trailing newline is gone from the sent body ("Fix it"), and the approval carries
  // no body field.
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          "POST " + kPulls +
                              "/7/reviews {\"body\":\"Fix it\",\"verdict\":\"request_changes\"}",
                          "POST " + kPulls + "/7/reviews {\"verdict\":\"approve\"}"}));
}

// A merge without flags posts an empty object. --admin adds both bypass_rules and ignore_checks,
// and --keep-issue-open adds keep_issue_open.
TEST_F(PrReviewTest, MergeSendsOnlyTheFieldsAsked) {
  stub.on("POST", kPulls + "/7/merge", {200, R"({"merged": true, "branch": "feature"})"});
  auto r = skiv({"pr", "merge", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Merged octo/tools#7\n");
  EXPECT_EQ(r.out, page(7));
  r = skiv({"pr", "merge", "7", "--admin", "--keep-issue-open"});
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{"POST " + kPulls + "/7/merge {}",
                                      "POST " + kPulls +
                                          "/7/merge {\"bypass_rules\":true,\"ignore_checks\":true,"
                                          "\"keep_issue_open\":true}"}));
}

TEST_F(PrReviewTest, MergeDeletesTheBranchOnTheServiceAndHereWhenNotCheckedOut) {
  make_clone();
  git(work(), {"branch", "feature"});
  git(work(), {"branch", "other"});
  // The pull's branch is nested under "pull" in this answer.
  stub.on("GET", kPulls + "/7", {200, R"({"pull": {"branch": "feature"}})"});
  stub.on("POST", kPulls + "/7/merge", {200, R"({"branch": "feature"})"});
  stub.on("DELETE", kRepoPath + "/branches/feature", {204, ""});
  auto r = skiv_here({"pr", "merge", "7", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The deletion is reported before the merge confirmation.
  EXPECT_EQ(r.err, "✓ Deleted the branch feature.\n✓ Merged octo/tools#7\n");
  // feature was not checked out, so the local branch is removed as well.
  EXPECT_EQ(git(work(), {"branch", "--list", "feature"}), "");
  EXPECT_EQ(targets().back(), "DELETE " + kRepoPath + "/branches/feature");

  // Checked out: deleted on the service only, and still reported.
  git(work(), {"checkout", "-q", "-b", "feature"});
  // Now HEAD is on feature: the remote branch is still deleted and reported, but the local one
  // stays, listed as "* feature".
  r = skiv_here({"pr", "merge", "7", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Deleted the branch feature.\n✓ Merged octo/tools#7\n");
  EXPECT_EQ(git(work(), {"branch", "--list", "feature"}), "* feature\n");

  // A merge answer naming another branch than the pull request's: the service is told, but no
  // local branch of another name is touched.
  git(work(), {"checkout", "-q", "main"});
  // This merge answer names "other", while the pull itself still names feature.
  stub.on("POST", kPulls + "/7/merge", {200, R"({"branch": "other"})"});
  stub.on("DELETE", kRepoPath + "/branches/other", {204, ""});
  r = skiv_here({"pr", "merge", "7", "-d"});
  EXPECT_EQ(r.status, 0) << r.err;
  // git lists a branch that is not checked out with two leading spaces, so "other" survives
  // locally.
  EXPECT_EQ(git(work(), {"branch", "--list", "other"}), "  other\n");

  // No branch in the answer: nothing deleted, nothing said about it.
  stub.on("POST", kPulls + "/7/merge", {200, R"({"merged": true})"});
  // Counts every request, GETs included.
  std::size_t before = stub.requests().size();
  r = skiv_here({"pr", "merge", "7", "-d"});
  EXPECT_EQ(r.err, "✓ Merged octo/tools#7\n");
  // Two requests and nothing more, so no DELETE was sent when the answer named no branch.
  EXPECT_EQ(stub.requests().size(), before + 2);
}

// Runs outside any clone. The service refuses the deletion (403), so the run fails with status 1
// after the merge went through: nothing is reported as deleted, and no page is printed.
TEST_F(PrReviewTest, AFailingBranchDeletionEndsAfterTheMerge) {
  stub.on("GET", kPulls + "/7", {200, R"({"branch": "feature"})"});
  stub.on("POST", kPulls + "/7/merge", {200, R"({"branch": "feature"})"});
  stub.on("DELETE", kRepoPath + "/branches/feature", {403, R"({"message": "protected"})"});
  auto r = skiv({"pr", "merge", "7", "-d"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.find("Deleted"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(PrReviewTest, ReadyTakesTheSummaryTheBodyOrRefuses) {
  stub.on("POST", kPulls + "/7/ready", {200, R"({"number": 7})"});
  stub.on("POST", kPulls + "/7/draft", {200, R"({"number": 7})"});
  stub.on("GET", kPulls + "/7", {200, R"({"pull": {"body": "What it does"}})"});
  // A summary given with -s is sent as is.
  auto r = skiv({"pr", "ready", "7", "-s", "Done"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ octo/tools#7 is ready for review\n");
  // Without -s, the summary is taken from the pull's body ("What it does"), which costs a GET.
  r = skiv({"pr", "ready", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  // --undo posts to draft with an empty object, and the -s given alongside it is dropped.
  r = skiv({"pr", "ready", "7", "--undo", "-s", "ignored"});
  EXPECT_EQ(r.err, "✓ octo/tools#7 is a draft again\n");
  EXPECT_EQ(bodies(),
            (std::vector<std::string>{"POST " + kPulls + "/7/ready {\"summary\":\"Done\"}",
                                      "POST " + kPulls + "/7/ready {\"summary\":\"What it does\"}",
                                      "POST " + kPulls + "/7/draft {}"}));

  // A body of only spaces gives no summary: usage error 2, and still only the three earlier
  // writes.
  stub.on("GET", kPulls + "/7", {200, R"({"pull": {"body": "  "}})"});
  r = skiv({"pr", "ready", "7"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: A summary of what changed and why is needed: pass --summary.\n");
  EXPECT_EQ(bodies().size(), 3u);
}

TEST_F(PrReviewTest, CommentCloseAndReopen) {
  stub.on("POST", kRepoPath + "/issues/12/comments", {201, R"({"id": "c1"})"});
  stub.on("POST", kPulls + "/12/close", {200, R"({"status": "closed"})"});
  stub.on("POST", kPulls + "/12/reopen", {200, R"({"status": "open"})"});
  // --body-file - reads the body from stdin. Unlike the editor's text, it keeps its trailing
  // newline when sent.
  auto r = skiv({"pr", "comment", "12", "--body-file", "-"}, std::string("From stdin\n"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Commented on octo/tools#12\n");
  // The page line for a comment ends in "#" plus the id from the answer ("c1").
  EXPECT_EQ(r.out, kSite + "/octo/tools/pull/12#c1\n");
  r = skiv({"pr", "close", "12"});
  EXPECT_EQ(r.err, "✓ Closed octo/tools#12\n");
  EXPECT_EQ(r.out, page(12));
  // With --json, stdout holds only the fields asked for and no confirmation is written to stderr.
  r = skiv({"pr", "reopen", "12", "--json", "status"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "{\"status\":\"open\"}\n");
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          "POST " + kRepoPath + "/issues/12/comments {\"body\":\"From stdin\\n\"}",
                          "POST " + kPulls + "/12/close {}", "POST " + kPulls + "/12/reopen {}"}));
}

}  // namespace
}  // namespace skiv::test::pr_review_e2e

// Every message of `skiv pr` that a user can meet, in the exact words, against one stub service.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/pr_world.hpp"

namespace skiv::test::pr_messages_e2e {
namespace {

// One stub answers every route the message table reaches, so each row only picks its arguments.
class PrMessagesTest : public ::testing::Test, public PrWorld {
 protected:
  void SetUp() override {
    stub.on("GET", kRepoPath, {200, R"({"default_branch": "main"})"});
    // Used by the --repo pulls/wc9 row: that repository answers as a fork of octo/tools.
    stub.on("GET", "/repos/pulls/wc9", {200, R"({"fork_of": "octo/tools"})"});
    stub.on("GET", kPulls, {200, R"({"pulls": [{"number": 5, "branch": "feature"}]})"});
    stub.on("GET", kPulls + "/7",
            {200, R"({"pull": {"number": 7, "branch": "feature", "head_commit": "abc1234def"}})"});
    // A body of only whitespace counts as none, so ready 8 asks for --summary.
    stub.on("GET", kPulls + "/8", {200, R"({"pull": {"number": 8, "body": " \n"}})"});
    // Pull 9 has no head_commit, so checks reports that it has no commits.
    stub.on("GET", kPulls + "/9", {200, R"({"pull": {"number": 9}})"});
    // Pulls 10 and 11 carry a branch and an id that checkout must refuse.
    stub.on("GET", kPulls + "/10", {200, R"({"pull": {"branch": "-x"}})"});
    stub.on("GET", kPulls + "/11", {200, R"({"pull": {"id": "../x"}})"});
    stub.on("GET", kRepoPath + "/commits/abc1234def/check-runs", {200, R"({"check_runs": []})"});
    // A status answer without a statuses key counts as no statuses.
    stub.on("GET", kRepoPath + "/commits/abc1234def/status", {200, "{}"});
    // A create without "branch" is an issue-only draft, answered with pull 40 and a working copy
    // address "R"; any other create gets 31.
    stub.on("POST", kPulls, [](const Recorded& r) {
      bool draft_in_copy = r.body.find("\"branch\"") == std::string::npos;
      return Reply{201, draft_in_copy ? R"({"pull": {"number": 40}, "git": {"remote": "R"}})"
                                      : R"({"pull": {"number": 31}})"};
    });
    for (const char* path :
         {"/7/reviews", "/7/merge", "/7/ready", "/7/draft", "/7/close", "/7/reopen"}) {
      stub.on("POST", kPulls + path, {200, R"({"branch": "feature"})"});
    }
    stub.on("POST", kRepoPath + "/issues/7/comments", {201, R"({"id": "c1"})"});
    // Branch deletion answers 204 with an empty body, for merge --delete-branch.
    stub.on("DELETE", kRepoPath + "/branches/feature", {204, ""});
  }
};

// Rows run outside any clone, which is why checkout 7 finds no remote and create --head cannot
// push.
TEST_F(PrMessagesTest, EachMessageInItsExactWords) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {{"list", "-s", "merged"}, 0, "No matching pull requests in octo/tools.\n"},
      {{"view"}, 2, "skiv: Which pull request? Give its number; HEAD is not on a branch.\n"},
      {{"view", "--repo", "pulls/wc9"},
       1,
       "skiv: No open pull request for the branch . Give its number, or open one with `skiv pr "
       "create`.\n"},
      {{"checks", "9"}, 0, "#9 has no commits yet.\n"},
      {{"checks", "7"}, 0, "No checks reported for #7 at abc1234.\n"},
      {{"checkout", "7"}, 2, "skiv: No remote here is octo/tools.\n"},
      {{"checkout", "10"},
       1,
       "skiv: The pull request's branch `-x` is not a branch name git can use.\n"},
      {{"checkout", "11"}, 1, "skiv: The pull request's id `../x` is not a name skiv can use.\n"},
      {{"checkout", "7", "--branch=a..b"},
       2,
       "skiv: `a..b` is not a branch name git can use: pass another --branch.\n"},
      {{"create"},
       2,
       "skiv: You are on main. Make a branch with your changes, or pass --issue N to start a pull "
       "request in a working copy of its own.\n"},
      {{"create", "--head", "feature", "--title", "T"},
       2,
       "skiv: No remote here is octo/tools, so the branch cannot be pushed. Push it yourself and "
       "pass --no-push.\n"},
      {{"create", "--head", "feature", "--title", "T", "--body", "B", "--no-push"},
       0,
       "✓ Opened octo/tools#31 from feature into main\n"},
      {{"create", "--issue", "12"},
       0,
       "✓ Started draft octo/tools#40 for #12.\n  Its working copy: R\n  Push your commits there, "
       "then: skiv pr ready 40 --summary '...'\n"},
      {{"review", "7", "--approve"}, 0, "✓ Approved octo/tools#7\n"},
      {{"review", "7", "--request-changes"}, 0, "✓ Asked for changes on octo/tools#7\n"},
      {{"review", "7", "--comment", "-b", "x"}, 0, "✓ Commented on octo/tools#7\n"},
      {{"review", "7", "--comment"}, 2, "skiv: The comment is needed: pass --body.\n"},
      {{"merge", "7", "--delete-branch"},
       0,
       "✓ Deleted the branch feature.\n✓ Merged octo/tools#7\n"},
      {{"ready", "7", "--summary", "x"}, 0, "✓ octo/tools#7 is ready for review\n"},
      {{"ready", "7", "--undo"}, 0, "✓ octo/tools#7 is a draft again\n"},
      {{"ready", "8"}, 2, "skiv: A summary of what changed and why is needed: pass --summary.\n"},
      {{"comment", "7", "--body", "x"}, 0, "✓ Commented on octo/tools#7\n"},
      {{"comment", "7"}, 2, "skiv: The comment is needed: pass --body or --body-file.\n"},
      {{"close", "7"}, 0, "✓ Closed octo/tools#7\n"},
      {{"reopen", "7"}, 0, "✓ Reopened octo/tools#7\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"pr"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Rows that pass --repo themselves run through box.run with only the environment; the rest go
    // through skiv().
    bool own_repo = std::find(args.begin(), args.end(), "--repo") != args.end();
    auto r = own_repo ? box.run(args, env()) : skiv(args);
    EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args) << r.err;
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
}

}  // namespace
}  // namespace skiv::test::pr_messages_e2e

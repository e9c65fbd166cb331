// `skiv pr list`, `skiv pr view` and how a pull request is chosen without a number.
#include <gtest/gtest.h>

#include "e2e/pr_world.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::pr_view_e2e {
namespace {

class PrViewTest : public ::testing::Test, public PrWorld {};

// Four pulls of four statuses. #2 and #4 have no check_status. #3 has a fork in place of a branch,
// shown as namespace/name ("pulls/wc3"). The authors "Ann" and "ann" differ only in case.
const char* kFourPulls = R"({"pulls": [
  {"number": 1, "title": "Fix login", "status": "open", "branch": "fix/login",
   "check_status": "success", "updated_at": "2020-01-02T03:04:05Z", "author": {"username": "Ann"}},
  {"number": 2, "title": "Old", "status": "merged", "branch": "old",
   "updated_at": "2020-02-03T00:00:00Z", "author": {"username": "bob"}},
  {"number": 3, "title": "Draft", "status": "draft", "fork": {"namespace": "pulls", "name": "wc3"},
   "check_status": "pending", "updated_at": "2020-03-04T00:00:00Z", "author": {"username": "ann"}},
  {"number": 4, "title": "Gone", "status": "closed", "branch": "gone",
   "updated_at": "2020-04-05T00:00:00Z", "author": {"username": "cy"}}
]})";

TEST_F(PrViewTest, ListSendsTheStateWordLabelAndBase) {
  stub.on("GET", kPulls, {200, R"({"pulls": []})"});
  // Each row is the arguments after `pr list` and the query the list request must carry. "merged"
  // is asked as state=closed, "all" sends no state, the label's space becomes "+", and the
  // parameters come in the order state, label, base.
  const struct {
    std::vector<std::string> args;
    std::string target;
  } kCases[] = {
      {{}, kPulls + "?state=open"},
      {{"-s", "merged"}, kPulls + "?state=closed"},
      {{"-s", "closed", "-l", "needs review", "-B", "main"},
       kPulls + "?state=closed&label=needs+review&base=main"},
      {{"--state", "all", "--base", "dev"}, kPulls + "?base=dev"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"pr", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The stub answers with no pulls, so every run says so on stderr and still exits 0.
    EXPECT_EQ(r.err, "No matching pull requests in octo/tools.\n");
    ASSERT_FALSE(stub.requests().empty());
    EXPECT_EQ(stub.requests().back().target, c.target);
  }
}

// The stub returns all four pulls whatever the query, so any narrowing seen in the output was done
// by skiv after the fetch.
TEST_F(PrViewTest, ListFiltersBeforeTheLimit) {
  stub.on("GET", kPulls, {200, kFourPulls});
  // The answer for @me: "ann".
  stub.on("GET", "/user", {200, R"({"username": "ann"})"});
  // Rows are tab-separated: number, title, branch or fork, status, checks (empty when missing),
  // and the date part of updated_at. With @me (ann) both #1 and #3 match, because the author
  // comparison ignores case as "@ANN" shows; -L 1 then keeps the first, #1.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{},
       "#1\tFix login\tfix/login\topen\tsuccess\t2020-01-02\n"
       "#2\tOld\told\tmerged\t\t2020-02-03\n"
       "#3\tDraft\tpulls/wc3\tdraft\tpending\t2020-03-04\n"
       "#4\tGone\tgone\tclosed\t\t2020-04-05\n"},
      {{"-s", "merged"}, "#2\tOld\told\tmerged\t\t2020-02-03\n"},
      {{"--draft"}, "#3\tDraft\tpulls/wc3\tdraft\tpending\t2020-03-04\n"},
      {{"-A", "@me", "-L", "1"}, "#1\tFix login\tfix/login\topen\tsuccess\t2020-01-02\n"},
      {{"--author", "@ANN"},
       "#1\tFix login\tfix/login\topen\tsuccess\t2020-01-02\n"
       "#3\tDraft\tpulls/wc3\tdraft\tpending\t2020-03-04\n"},
      {{"-L", "0"}, ""},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"pr", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Names the failing arguments in the failure message.
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
  }
}

TEST_F(PrViewTest, ListAsJsonIsAnArrayEvenWhenEmpty) {
  stub.on("GET", kPulls, {200, kFourPulls});
  auto r = skiv({"pr", "list", "-s", "merged", "--json", "number,branch"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Only the fields asked for, with keys sorted: "branch" before "number".
  EXPECT_EQ(r.out, "[{\"branch\":\"old\",\"number\":2}]\n");
  r = skiv({"pr", "list", "--draft", "-A", "nobody", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A filter that matches nothing still prints an array, "[]", and writes nothing to stderr,
  // unlike the plain list's "No matching" line.
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(PrViewTest, ListOnATerminalIsATableWithColours) {
  stub.on("GET", kPulls, {200, kFourPulls});
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "pr", "list", "-L", "1"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("NUMBER"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CHECKS"), std::string::npos) << r.out;
  // On a terminal the open pull's number is green and its branch cyan.
  EXPECT_NE(r.out.find("\x1b[32m#1\x1b[0m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[36mfix/login\x1b[0m"), std::string::npos) << r.out;
}

// Holds the edge cases the view must handle: an escape sequence in the title, a number (3) among
// the reviewer names, a deletion count given as "x", trailing newlines in the body, and one
// comment beside one event.
const char* kPullSeven = R"({"pull": {"number": 7, "title": "Add \u001b[2Jlogin", "status": "open",
  "branch": "feature", "base": "main", "check_status": "failure",
  "created_at": "2020-01-02T03:04:05Z", "author": {"username": "ann"}, "issue": 12,
  "reviewers": ["bob", 3, "cy"], "team_reviewers": ["core"],
  "files": [{"additions": 10, "deletions": 2}, {"additions": 1, "deletions": "x"}],
  "body": "Does it.\n\n"},
  "comments": [{"kind": "comment", "author": {"username": "bob"}, "body": "Nice",
                "created_at": "2020-01-03T00:00:00Z"},
               {"kind": "event", "author": {"username": "ann"}, "body": "closed it",
                "created_at": "2020-01-04T00:00:00Z"}]})";

TEST_F(PrViewTest, ViewPrintsThePullRequest) {
  stub.on("GET", kPulls + "/7", {200, kPullSeven});
  auto r = skiv({"pr", "view", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a terminal the title is printed raw, escape included. The reviewers drop the number 3
  // and end with the team, the file totals skip the "x" (+11 -2), and only the one entry of kind
  // "comment" is counted.
  EXPECT_EQ(r.out,
            "Add \x1b[2Jlogin octo/tools#7\n"
            "open · by ann 2020-01-02 · main ← feature · checks failure\n"
            "For: #12\n"
            "Reviewers: bob, cy, core\n"
            "Changes: 2 file(s), +11 -2\n"
            "\n"
            "Does it.\n"
            "\n"
            "1 comment(s): skiv pr view 7 --comments\n"
            "\n" +
                kSite + "/octo/tools/pull/7\n");
  // The view takes a single request.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kPulls + "/7"});

  r = skiv({"pr", "view", "7", "--comments"});
  EXPECT_NE(r.out, "");
  // With --comments, a comment gets a header line (author and date) and its body indented below
  // it. An event is a single indented line: author, text, date.
  EXPECT_NE(r.out.find("Does it.\n\nbob 2020-01-03\n  Nice\n  ann closed it 2020-01-04\n\n"),
            std::string::npos)
      << r.out;
}

// This answer has its fields at the top level, not under "pull". A check_status that is not text
// (5) drops the checks part, no author leaves "by" with an empty name and date, and a blank body
// prints "No description.".
TEST_F(PrViewTest, ViewOfAWorkingCopyPullRequestWithoutChecksOrBody) {
  stub.on("GET", kPulls + "/3",
          {200, R"({"number": 3, "title": "T", "status": "draft", "base": "main",
                    "fork": {"namespace": "pulls", "name": "wc3"}, "check_status": 5,
                    "body": "  \n"})"});
  auto r = skiv({"pr", "view", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "T octo/tools#3\ndraft · by  "
            " · main ← pulls/wc3\n\nNo description.\n\n" +
                kSite + "/octo/tools/pull/3\n");
}

TEST_F(PrViewTest, ViewOnATerminalSanitisesAndPaints) {
  stub.on("GET", kPulls + "/7", {200, kPullSeven});
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "pr", "view", "7"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  // On a terminal the title is bold, and its escape byte is shown as the text \x1b, so the raw
  // sequence never reaches the screen.
  EXPECT_NE(r.out.find("\x1b[1mAdd \\x1b[2Jlogin\x1b[0m"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Add \x1b[2Jlogin"), std::string::npos);
  // Additions are green and deletions red.
  EXPECT_NE(r.out.find("\x1b[32m+11\x1b[0m \x1b[31m-2\x1b[0m"), std::string::npos) << r.out;
}

TEST_F(PrViewTest, ViewAsJsonCarriesCommentsAndUrl) {
  stub.on("GET", kPulls + "/7", {200, R"({"number": 7, "title": "T"})"});
  auto r = skiv({"pr", "view", "7", "--json", "url,comments,title"});
  EXPECT_EQ(r.status, 0) << r.err;
  // comments is an empty array when the answer has none, and url is built from kSite; keys come
  // out sorted.
  EXPECT_EQ(r.out,
            "{\"comments\":[],\"title\":\"T\",\"url\":\"" + kSite + "/octo/tools/pull/7\"}\n");
}

TEST_F(PrViewTest, ViewWebPrintsTheAddressWithoutFetching) {
  auto r = skiv({"pr", "view", "9", "--web"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSite + "/octo/tools/pull/9\n");
  // --web needs only the number: no request is made.
  EXPECT_TRUE(stub.requests().empty());
}

// The open pull requests of the repository, for choosing by branch or by working copy.
const char* kOpenPulls = R"({"pulls": [
  {"number": "5", "branch": "feature"},
  {"number": 6, "branch": "feature"},
  {"number": 8, "branch": "other", "id": "wc9"},
  {"number": 9, "fork": {"namespace": "pulls", "name": "wc9"}}
]})";

// Both "5" (a number given as text) and 6 name the branch feature; the open list is fetched and
// then pull 6.
TEST_F(PrViewTest, WithoutANumberTheCurrentBranchChooses) {
  make_clone();
  git(work(), {"checkout", "-q", "-b", "feature"});
  stub.on("GET", kPulls, {200, kOpenPulls});
  stub.on("GET", kPulls + "/6", {200, R"({"number": 6, "title": "Six"})"});
  auto r = skiv_here({"pr", "view", "--json", "title"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"title\":\"Six\"}\n");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET " + kPulls + "?state=open", "GET " + kPulls + "/6"}));

  // No open pull names the branch lonely, so the run fails with status 1 and a hint.
  git(work(), {"checkout", "-q", "-b", "lonely"});
  r = skiv_here({"pr", "view"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "skiv: No open pull request for the branch lonely. Give its number, or open one with "
            "`skiv pr create`.\n");
}

// The repository pulls/wc9 says it is a fork of octo/tools. The pull chosen is #8, whose id is
// wc9, not #9, whose fork is named wc9.
TEST_F(PrViewTest, InAWorkingCopyItsNameChooses) {
  stub.on("GET", kPulls, {200, kOpenPulls});
  stub.on("GET", "/repos/pulls/wc9", {200, R"({"fork_of": "octo/tools"})"});
  stub.on("GET", kPulls + "/8", {200, R"({"number": 8, "title": "Eight"})"});
  auto r = box.run({"--repo", "pulls/wc9", "pr", "view", "--json", "title"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"title\":\"Eight\"}\n");
}

// With HEAD on no branch, nothing is there to match, so it is a usage error (2) raised before any
// request.
TEST_F(PrViewTest, OnADetachedHeadItAsksForANumberBeforeAnyRequest) {
  make_clone();
  git(work(), {"checkout", "-q", "--detach"});
  auto r = skiv_here({"pr", "view"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: Which pull request? Give its number; HEAD is not on a branch.\n");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace skiv::test::pr_view_e2e

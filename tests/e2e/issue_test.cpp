// `skiv issue list` and `skiv issue view` against a stub service.
#include <gtest/gtest.h>

#include "support/fake_browser.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::issue_e2e {
namespace {

// The same web origin the program prints in issue addresses.
const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;
const std::string kIssues = "/repos/octo/tools/issues";

// A fresh stub and sandbox per test; env() is kept apart so tests that call box.run themselves
// without --repo use the same token and service address.
class IssueTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  std::map<std::string, std::string> env() const {
    return {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}};
  }
  // Puts "--repo octo/tools" in front so the tests do not depend on a git remote.
  RunResult skiv(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    return box.run(args, env());
  }
  // Method and target of each request, in order; the target includes the query string.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

// Labels mix objects and plain names, and assignees mix objects and strings. The third issue has
// no number and an updated_at that is not a date. The author names "bob", "ANN" and "ann" differ
// in case so the filter tests can show matching that ignores case.
const char* kThreeIssues = R"({"issues": [
  {"number": 1, "title": "Crash on start", "state": "open", "labels": [{"name": "bug"}, "ui"],
   "updated_at": "2020-01-02T03:04:05Z", "assignees": [{"username": "Ann"}], "author": {"username": "bob"}},
  {"number": 2, "title": "Docs", "state": "closed", "labels": [],
   "updated_at": "2020-02-03T00:00:00Z", "assignees": ["cy"], "author": {"username": "ANN"}},
  {"title": "No number", "state": "open", "updated_at": "soon",
   "assignees": [{"username": "ann"}, {"username": "cy"}], "author": {"username": "ann"}}
]})";

// The default state is sent as state=open; the space in the label is encoded as "+"; --state all
// sends no state parameter at all, while milestone 0 is still sent.
TEST_F(IssueTest, ListSendsStateLabelAndMilestone) {
  stub.on("GET", kIssues, {200, R"({"issues": []})"});
  const struct {
    std::vector<std::string> args;
    std::string target;
  } kCases[] = {
      {{}, kIssues + "?state=open"},
      {{"-s", "closed", "-l", "good first", "-m", "3"},
       kIssues + "?state=closed&label=good+first&milestone=3"},
      {{"--state", "all", "--milestone", "0"}, kIssues + "?milestone=0"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"issue", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(stub.requests().empty());
    EXPECT_EQ(stub.requests().back().target, c.target);
  }
}

// Fields are number, title, labels joined by ", ", and the date part of updated_at, with "soon"
// shown as given. A missing number prints as "#null". The closed #2 is listed too, since the state
// filter is only sent in the query.
TEST_F(IssueTest, ListOffATerminalIsTabSeparated) {
  stub.on("GET", kIssues, {200, kThreeIssues});
  auto r = skiv({"issue", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "#1\tCrash on start\tbug, ui\t2020-01-02\n"
            "#2\tDocs\t\t2020-02-03\n"
            "#null\tNo number\t\tsoon\n");
  EXPECT_EQ(r.err, "");
}

// Each column is as wide as its widest cell plus two spaces: "NUMBER" is 6 wide, so "#1" is
// followed by 6 spaces to reach 8; "Crash on start" is 14, so TITLE takes 16. The last column is
// not padded, and NO_COLOR keeps the table free of escape codes.
TEST_F(IssueTest, ListOnATerminalIsATableWithHeaders) {
  stub.on("GET", kIssues, {200, kThreeIssues});
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "issue", "list"},
                           {{"SKIV_TOKEN", "t"}, {"SKIV_API_URL", stub.url()}, {"NO_COLOR", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "NUMBER  TITLE           LABELS   UPDATED\n"
            "#1      Crash on start  bug, ui  2020-01-02\n"
            "#2      Docs                     2020-02-03\n"
            "#null   No number                soon\n");
}

// The answer here is a bare array rather than {"issues": ...}, and both are read. Without NO_COLOR
// the number is painted green and reset, while the escape byte in the title is shown as the text
// "\x1b", so the raw sequence never reaches the terminal.
TEST_F(IssueTest, ListOnAColourTerminalPaintsAndSanitises) {
  stub.on("GET", kIssues, {200, R"([{"number": 4, "title": "a\u001b[2Jb", "state": "open",
      "labels": [], "updated_at": "2020-01-02T03:04:05Z"}])"});
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "issue", "list"},
                           {{"SKIV_TOKEN", "t"}, {"SKIV_API_URL", stub.url()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\x1b[32m#4\x1b[0m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a\\x1b[2Jb"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("a\x1b[2Jb"), std::string::npos);
}

// People filters are applied to the fetched issues before -L. With "-A ann -L 1", #2 and #3 match,
// so the limit keeps #2; limiting first would have kept #1 and then dropped it. "@me" matches
// "Ann" ignoring case. Both -A and -a must match. GET /user is sent only when a value is exactly
// "@me".
TEST_F(IssueTest, ListFiltersPeopleBeforeTheLimit) {
  stub.on("GET", kIssues, {200, kThreeIssues});
  stub.on("GET", "/user", {200, R"({"username": "ann"})"});
  const struct {
    std::vector<std::string> args;
    std::string out;
    bool asks_who_i_am;
  } kCases[] = {
      {{"--assignee", "@me"},
       "#1\tCrash on start\tbug, ui\t2020-01-02\n#null\tNo number\t\tsoon\n",
       true},
      // Only "@me" exactly is the signed-in user; other values lose their "@"s.
      {{"-a", "@@CY"}, "#2\tDocs\t\t2020-02-03\n#null\tNo number\t\tsoon\n", false},
      {{"--author", "@ME"}, "", false},
      {{"-A", "ann", "-L", "1"}, "#2\tDocs\t\t2020-02-03\n", false},
      {{"-A", "@me", "-a", "cy"}, "#2\tDocs\t\t2020-02-03\n#null\tNo number\t\tsoon\n", true},
      {{"--limit", "0"}, "", false},
  };
  for (const auto& c : kCases) {
    // The loop shares one stub, so this case's requests are those after the count taken here.
    std::size_t before = stub.requests().size();
    std::vector<std::string> args{"issue", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << args.back();
    auto requests = stub.requests();
    ASSERT_GE(requests.size(), before + 1);
    EXPECT_EQ(requests[before].path, kIssues);
    EXPECT_EQ(requests.size() - before, c.asks_who_i_am ? 2u : 1u) << args.back();
    if (c.asks_who_i_am) {
      EXPECT_EQ(requests[before + 1].path, "/user");
    }
  }
}

// An empty list prints nothing on stdout and still exits 0; the word in the notice follows
// --state, and "all" says "matching".
TEST_F(IssueTest, EmptyListIsANoticeOnStderr) {
  stub.on("GET", kIssues, {200, R"({"issues": []})"});
  const struct {
    const char* state;
    const char* notice;
  } kCases[] = {
      {"open", "No open issues in octo/tools.\n"},
      {"closed", "No closed issues in octo/tools.\n"},
      {"all", "No matching issues in octo/tools.\n"},
  };
  for (const auto& c : kCases) {
    auto r = skiv({"issue", "list", "--state", c.state});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.notice);
  }
}

// --json with fields and a limit prints only those keys for the first 2 issues; --jq runs over the
// whole list and prints strings raw, one per line.
TEST_F(IssueTest, ListAsJsonAndThroughJq) {
  stub.on("GET", kIssues, {200, kThreeIssues});
  auto fields = skiv({"issue", "list", "--json", "number,title", "--limit", "2"});
  EXPECT_EQ(fields.status, 0) << fields.err;
  EXPECT_EQ(fields.out, R"([{"number":1,"title":"Crash on start"},{"number":2,"title":"Docs"}])"
                        "\n");
  auto filtered = skiv({"issue", "list", "--jq", ".[] | select(.state == \"open\") | .title"});
  EXPECT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_EQ(filtered.out, "Crash on start\nNo number\n");

  // The later stub.on answer is the one served here, as the expected "[]" shows; an empty list
  // with --json prints "[]" and no notice on stderr.
  stub.on("GET", kIssues, {200, "[]"});
  auto empty = skiv({"issue", "list", "--json"});
  EXPECT_EQ(empty.out, "[]\n");
  EXPECT_EQ(empty.err, "");
}

// With no --repo, the owner and name come from the origin remote in its SSH form on the default
// host, read from the working directory set here.
TEST_F(IssueTest, ListTakesTheRepositoryFromTheGitRemote) {
  const std::string dir = box.path("work");
  make_repo(dir, {{"origin", std::string("git@") + SKIV_DEFAULT_HOST + ":octo/tools.git"}});
  box.cwd = dir;
  stub.on("GET", kIssues, {200, kThreeIssues});
  auto r = box.run({"issue", "list", "-L", "1"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "#1\tCrash on start\tbug, ui\t2020-01-02\n");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kIssues + "?state=open"});
}

// The message is read from "error"."message" in the 500 answer; the status is 1 and nothing goes
// to stdout.
TEST_F(IssueTest, ListFailsOnTheServiceError) {
  stub.on("GET", kIssues, {500, R"({"error": {"message": "Database is down."}})"});
  auto r = skiv({"issue", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "skiv: Database is down.\n");
}

// The issue sits inside an envelope with its comments and pulls; the list holds one "comment" and
// one "event", and the body ends in "\r\n".
const char* kIssueFive = R"({
  "issue": {"number": 5, "title": "Crash on start", "state": "open", "author": {"username": "ann"},
            "created_at": "2020-01-02T03:04:05Z", "labels": [{"name": "bug"}], "assignees": ["bob"],
            "milestone": {"title": "v1"}, "body": "It crashes.\r\n"},
  "comments": [
    {"kind": "comment", "author": {"username": "bob"}, "created_at": "2020-01-03T00:00:00Z", "body": "Same."},
    {"kind": "event", "author": {"username": "ann"}, "created_at": "2020-01-04T00:00:00Z", "body": "labelled bug"}
  ],
  "pulls": [{"number": 8, "status": "open"}]
})";

// "1 comment(s)" counts the comment and not the event, and the body's "\r\n" is printed as "\n".
// Without --comments a hint line takes their place. With them, a comment is "author date" with its
// body indented below, and an event is one indented line "author body date".
TEST_F(IssueTest, ViewWithAndWithoutComments) {
  stub.on("GET", kIssues + "/5", {200, kIssueFive});
  const std::string head =
      "Crash on start octo/tools#5\n"
      "open · opened by ann 2020-01-02 · 1 comment(s)\n"
      "Labels: bug\n"
      "Assignees: bob\n"
      "Milestone: v1\n"
      "Pull requests: #8 open\n"
      "\n"
      "It crashes.\n";
  const std::string url = "\n" + kSite + "/octo/tools/issues/5\n";

  auto plain = skiv({"issue", "view", "5"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, head + "\n1 comment(s): skiv issue view 5 --comments\n" + url);

  auto with_comments = skiv({"issue", "view", "5", "--comments"});
  EXPECT_EQ(with_comments.status, 0) << with_comments.err;
  EXPECT_EQ(with_comments.out,
            head + "\nbob 2020-01-03\n  Same.\n  ann labelled bug 2020-01-04\n" + url);
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"GET " + kIssues + "/5", "GET " + kIssues + "/5"}));
}

// Only the asked fields are printed, keys sorted, and url is built from kSite even though the
// answer has none.
TEST_F(IssueTest, ViewAsJsonCarriesCommentsPullsAndUrl) {
  stub.on("GET", kIssues + "/5", {200, kIssueFive});
  auto r = skiv({"issue", "view", "5", "--json", "url,number"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"number":5,"url":")" + kSite + "/octo/tools/issues/5\"}\n");

  // An answer without an envelope is the issue itself; comments and pulls are then empty.
  stub.on("GET", kIssues + "/6", {200, R"({"number": 6, "title": "Bare"})"});
  auto bare = skiv({"issue", "view", "6", "--jq", "[.comments, .pulls, .title]"});
  EXPECT_EQ(bare.out, "[[],[],\"Bare\"]\n");

  // An unknown --json field is a usage error with status 2 and nothing on stdout.
  auto unknown = skiv({"issue", "view", "5", "--json", "nope"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
}

// Off a terminal --web prints the address, opens no browser and sends no request, so no token is
// set.
TEST_F(IssueTest, ViewWebPrintsTheAddressOffATerminal) {
  FakeBrowser browser(box);
  auto r = box.run({"--repo", "octo/tools", "issue", "view", "5", "--web"},
                   {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSite + "/octo/tools/issues/5\n");
  EXPECT_EQ(browser.opened(), "");
  EXPECT_TRUE(stub.requests().empty());
}

// At a terminal the browser gets the address, the notice goes to stderr, stdout stays empty, and
// no request is made.
TEST_F(IssueTest, ViewWebOpensTheBrowserOnATerminal) {
  FakeBrowser browser(box);
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "issue", "view", "5", "-w"},
                           {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Opening " + kSite + "/octo/tools/issues/5 in your browser.\n");
  EXPECT_EQ(browser.opened(), kSite + "/octo/tools/issues/5\n");
  EXPECT_TRUE(stub.requests().empty());

  // A browser that fails leaves the address on the screen instead.
  FakeBrowser broken(box, 3);
  // This run has no SKIV_API_URL; it needs none, as --web sends no request. The address goes to
  // stdout and stderr is empty, so the "Opening" notice is not printed.
  auto fallback = run_on_terminal(box, {"--repo", "octo/tools", "issue", "view", "5", "-w"},
                                  {{"SKIV_BROWSER", broken.command()}});
  EXPECT_EQ(fallback.status, 0) << fallback.err;
  EXPECT_EQ(fallback.out, kSite + "/octo/tools/issues/5\n");
  EXPECT_EQ(fallback.err, "");
}

// Without --repo, and with the sandbox's working directory not set to a repository, the command is
// a usage error with status 2, and nothing is sent.
TEST_F(IssueTest, OutsideARepositoryTheCommandSaysWhichToName) {
  auto r = box.run({"issue", "list"}, env());
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "skiv: Not in a git repository with a skiv remote. Say which repository with --repo "
            "OWNER/NAME.\n");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace skiv::test::issue_e2e

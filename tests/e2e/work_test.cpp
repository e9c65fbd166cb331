// `skiv work context`, `block` and `unblock` against a stub service.
#include <gtest/gtest.h>

#include "e2e/work_fixture.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::work_e2e {
namespace {

// Every request path in these tests starts with this prefix.
const std::string kRepo = "/repos/octo/tools";

using WorkTest = WorkFixture;

// Every section of the work context, with the times far enough back to show as dates.
const char* kFullContext = R"({
  "issue": {"title": "Parser crash", "state": "open",
            "assignees": ["ada", {"username": "bo"}, 7, {"login": "x"}],
            "definition_of_done": "ignored: the list wins"},
  "definition_of_done": ["tests pass", 3, "docs"],
  "claims": [{"user": "ada", "harness": "claude_code", "issue": 12, "state": "released",
              "created_at": "2020-01-02T03:04:05Z", "note": " parser "}],
  "sessions": [{"id": "ses_1", "state": "active", "user": "ada", "harness": "codex",
                "branch": "fix", "last_seen_at": "2020-01-02T03:04:05Z"},
               {"id": "ses_2", "state": "idle", "branch": ""}],
  "pulls": [{"number": 5, "title": "Fix it", "status": "open", "state": "x",
             "checks": {"status": "passed"}, "queue_position": 2,
             "overlaps": [{"pull": 6, "files": ["a.c", "b.c"]}, {"files": []}]},
            {"number": "6", "state": "draft", "checks": "failed", "queue": {"position": 1}},
            {"title": "no number", "check_status": "pending"}],
  "blocked_by": [{"number": 3, "title": "Lexer", "state": "open",
                  "claims": [{"user": "bo"}], "pulls": [{"number": 8, "state": "open"}]}],
  "blocks": [{"number": 20, "title": "Release", "state": "open"}, {}],
  "last_integration_failure": {"data": {"check": {"name": "ci", "conclusion": "failure"},
                                        "combination": [5, 6]}},
  "decisions": [{"confidence": "tested", "kind": "design", "summary": "use a table",
                 "author": "ada", "created_at": "2020-01-02T03:04:05Z"}],
  "recent": [{"id": "evt_9", "time": "2020-01-02T03:04:05.5Z", "type": "claim.created",
              "data": {"issue": 12}}]
})";

// The fixture traces how fields are chosen. Assignees keep plain strings and `username` objects
// and drop 7 and the `login` object. A top-level definition-of-done list wins over the issue's
// string and skips the number 3. A claim note " parser " is trimmed. `status` wins over `state`
// for #5. A string number prints as `"6"`, and a missing one as `#null`. An overlap without a pull
// shows `#0`. A time with a fraction, 03:04:05.5, prints as 03:04:05.
TEST_F(WorkTest, ContextOffATerminalPrintsEverySection) {
  stub.on("GET", kRepo + "/issues/12/work", {200, kFullContext});
  auto r = skiv({"work", "context", "12"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Parser crash octo/tools#12\n"
            "open · assigned to ada, bo\n"
            "\nDefinition of done\n"
            "  - tests pass\n"
            "  - docs\n"
            "\nClaims\n"
            "  ada (claude_code) on #12 released since 2020-01-02: parser\n"
            "\nSessions\n"
            "  ses_1 active ada (codex) on fix, last seen 2020-01-02\n"
            "  ses_2 idle \n"
            "\nPull requests\n"
            "  #5 Fix it open, checks passed, queued 2\n"
            "    overlaps #6: a.c, b.c\n"
            "    overlaps #0\n"
            "  #\"6\"  draft, checks failed, queued 1\n"
            "  #null no number , checks pending\n"
            "\nBlocked by\n"
            "  #3 Lexer open, claimed by bo, pull requests #8 open\n"
            "\nBlocks\n"
            "  #20 Release open\n"
            "  #null  \n"
            "\nLast integration failure\n"
            "  ci failure with #5, #6\n"
            "\nDecisions\n"
            "  [tested] design: use a table (ada 2020-01-02)\n"
            "\nRecent\n"
            "  2020-01-02 03:04:05\tclaim.created\t#12\t\tevt_9\n");
  EXPECT_EQ(r.err, "");
  // The whole context comes from one request.
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /repos/octo/tools/issues/12/work"});
}

// A definition of done given as a string is split into lines, with the outer spaces trimmed and
// the empty middle line kept as "  ". Claims that are not a list, and pulls that are absent, print
// their empty-section lines. Only the first line of the failure title is shown.
TEST_F(WorkTest, ContextWithNothingButTheIssue) {
  stub.on("GET", kRepo + "/issues/4/work",
          {200, R"({"issue": {"definition_of_done": "  first\n\nthird  "}, "claims": "x",
                    "last_integration_failure": {"title": "flaky\nmore"}})"});
  auto r = skiv({"work", "context", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            " octo/tools#4\n"
            "\n"
            "\nDefinition of done\n"
            "  first\n"
            "  \n"
            "  third\n"
            "\nClaims\n"
            "  Nobody has claimed it.\n"
            "\nPull requests\n"
            "  None yet.\n"
            "\nLast integration failure\n"
            "  flaky\n");
}

// On a terminal the escape inside the title is printed as the text `\x1b`, while the program's own
// bold, dim and green codes stay real.
TEST_F(WorkTest, ContextOnATerminalIsPaintedAndSanitised) {
  stub.on("GET", kRepo + "/issues/12/work",
          {200, R"({"issue": {"title": "a\u001b[2Jb", "state": "open"},
                    "claims": [], "pulls": []})"});
  auto r = run_on_terminal(box, {"--repo", "octo/tools", "work", "context", "12"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\x1b[1ma\\x1b[2Jb\x1b[0m \x1b[2mocto/tools#12\x1b[0m\n"
            "\x1b[32mopen\x1b[0m\n"
            "\n\x1b[1mClaims\x1b[0m\n"
            "  \x1b[2mNobody has claimed it.\x1b[0m\n"
            "\n\x1b[1mPull requests\x1b[0m\n"
            "  \x1b[2mNone yet.\x1b[0m\n");
}

// `--json` echoes the body compactly. A 404 gives status 1 with the service's message. Running
// without a token gives status 4.
TEST_F(WorkTest, ContextAsJsonAndItsErrors) {
  stub.on("GET", kRepo + "/issues/12/work", {200, R"({"issue": {"title": "T"}})"});
  auto json = skiv({"--json", "", "work", "context", "12"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"issue\":{\"title\":\"T\"}}\n");

  stub.on("GET", kRepo + "/issues/13/work", {404, R"({"message": "No such issue."})"});
  auto missing = skiv({"work", "context", "13"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("No such issue."), std::string::npos) << missing.err;

  // `box.run` is called directly so that SKIV_TOKEN is not in the environment.
  auto signed_out =
      box.run({"--repo", "octo/tools", "work", "context", "12"}, {{"SKIV_API_URL", stub.url()}});
  EXPECT_EQ(signed_out.status, 4);
  EXPECT_EQ(signed_out.err, "skiv: Not signed in to " SKIV_DEFAULT_HOST
                            ". Run `skiv auth login`, or set "
                            "SKIV_TOKEN.\n");
}

// Each command reads the issue, then PATCHes the full `blocked_by` list. The stored list `[4,
// {number 2}, 4, "x", {n:1}, -3]` reads as {2, 4]: duplicates merge, and strings, objects without
// a number and negatives drop out. `block --by 7 1 4` then sends the sorted `[1,2,4,7]`. The GET
// reply never changes, so every case starts from {2, 4}. That is why unblocking 8, which is
// absent, still sends `[2,4]`, and why unblocking 5 is not an error.
TEST_F(WorkTest, BlockAndUnblockWriteTheWholeListBack) {
  stub.on(
      "GET", kRepo + "/issues/9",
      {200, R"({"issue": {"number": 9, "blocked_by": [4, {"number": 2}, 4, "x", {"n": 1}, -3]}})"});
  // The PATCH reply `[1]` does not feed the stderr message, which is built from the list sent.
  // Only `--json` shows this reply.
  stub.on("PATCH", kRepo + "/issues/9", {200, R"({"issue": {"number": 9, "blocked_by": [1]}})"});
  const struct {
    std::vector<std::string> args;
    std::string body, err;
  } kCases[] = {
      {{"block", "9", "--by", "7", "--by", "1", "--by", "4"},
       R"({"blocked_by":[1,2,4,7]})",
       "#9 waits on #1, #2, #4, #7.\n"},
      {{"unblock", "9", "--by", "4", "--by", "5"}, R"({"blocked_by":[2]})", "#9 waits on #2.\n"},
      {{"unblock", "9", "--by", "8"}, R"({"blocked_by":[2,4]})", "#9 waits on #2, #4.\n"},
      {{"unblock", "9", "--by", "2", "--by", "4"},
       R"({"blocked_by":[]})",
       "#9 waits on nothing.\n"},
  };
  // Each case runs against the same stubbed replies, and only the last two requests are checked.
  for (const auto& c : kCases) {
    std::vector<std::string> args{"work"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    const auto reqs = stub.requests();
    // This guards the indexing from the end below.
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[reqs.size() - 2].method + " " + reqs[reqs.size() - 2].target,
              "GET /repos/octo/tools/issues/9");
    EXPECT_EQ(reqs.back().method, "PATCH");
    EXPECT_EQ(reqs.back().body, c.body);
  }
  // `--json blocked_by` picks that field out of the PATCH reply.
  auto json = skiv({"--json", "blocked_by", "work", "block", "9", "--by", "1"});
  EXPECT_EQ(json.out, "{\"blocked_by\":[1]}\n");
  EXPECT_EQ(json.err, "");
}

// Naming the issue among its own blockers fails with status 2 after the read and before any PATCH.
TEST_F(WorkTest, AnIssueCannotWaitOnItself) {
  stub.on("GET", kRepo + "/issues/9", {200, R"({"number": 9})"});
  auto r = skiv({"work", "block", "9", "--by", "3", "--by", "9"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: #9 cannot wait on itself.\n");
  EXPECT_EQ(sent(), std::vector<std::string>{"GET /repos/octo/tools/issues/9"});
  // An issue that does not exist reports the read's error first.
  stub.on("GET", kRepo + "/issues/10", {404, R"({"message": "No such issue."})"});
  // Issue 10 does not exist, so the failed read gives status 1 before the self-wait check could
  // give 2.
  auto missing = skiv({"work", "block", "10", "--by", "10"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such issue."), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace skiv::test::work_e2e

// `skiv work list` against a stub service.
#include <gtest/gtest.h>

#include "e2e/work_fixture.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::work_list_e2e {
namespace {

using WorkListTest = WorkFixture;

// The routes are registered by path alone, but the requests the tests expect carry
// `?state=active`, so a query string does not keep a reply from matching.
const std::string kClaims = "/repos/octo/tools/claims";
const std::string kSessions = "/repos/octo/tools/sessions";

// With both lists empty, each heading still prints with "None." under it. The same data comes out
// as one compact object with `--json`, and in bold and dim on a terminal.
TEST_F(WorkListTest, AnEmptyRepositoryShowsBothHeadings) {
  stub.on("GET", kClaims, {200, R"({"claims": []})"});
  stub.on("GET", kSessions, {200, R"({"sessions": []})"});
  auto r = skiv({"work", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Claims in octo/tools\n  None.\n\nActive sessions in octo/tools\n  None.\n");
  EXPECT_EQ(r.err, "");
  // An empty `--json` field list prints the combined `{claims, sessions}` object whole.
  auto json = skiv({"--json", "", "work", "list"});
  EXPECT_EQ(json.out, "{\"claims\":[],\"sessions\":[]}\n");
  auto painted = run_on_terminal(box, {"--repo", "octo/tools", "work", "list"}, env());
  EXPECT_EQ(painted.out,
            "\x1b[1mClaims in octo/tools\x1b[0m\n  \x1b[2mNone.\x1b[0m\n\n"
            "\x1b[1mActive sessions in octo/tools\x1b[0m\n  \x1b[2mNone.\x1b[0m\n");
}

// SKIV_SESSION marks the matching session with " *". Fields a session lacks still leave their
// tab-separated columns, so ses_2 ends in three tabs.
TEST_F(WorkListTest, ClaimsAndSessionsWithTheCurrentSessionMarked) {
  stub.on("GET", kClaims, {200, R"({"claims": [{"user": "ada", "issue": 4, "note": "parser"},
                               {"user": "bo", "issue": 5, "state": "stale"}]})"});
  // The sessions reply here is a bare array rather than `{"sessions": [...]}`, and it is read the
  // same way.
  stub.on("GET", kSessions,
          {200, R"([{"id": "ses_1", "state": "active", "user": "ada", "harness": "codex",
                     "issue": 4, "last_seen_at": "2020-01-02T03:04:05Z"},
                    {"id": "ses_2", "state": "active", "user": "bo"}])"});
  auto r = skiv({"work", "list"}, {{"SKIV_SESSION", "ses_2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Claims in octo/tools\n"
            "  ada on #4: parser\n"
            "  bo on #5 stale\n"
            "\n"
            "Active sessions in octo/tools\n"
            "ses_1\tactive\tada\tcodex\t#4\t2020-01-02\n"
            "ses_2 *\tactive\tbo\t\t\t\n");
  // Both lookups go out with `?state=active`.
  std::vector<std::string> want{"GET " + kClaims + "?state=active",
                                "GET " + kSessions + "?state=active"};
  auto got = sent();
  // The order of the two requests is not checked, so the received list is sorted before it is
  // compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  // `--jq` runs over the combined object: `.claims[0].user` gives ada and `.sessions | length`
  // gives 2.
  auto json = skiv({"--jq", ".claims[0].user, (.sessions | length)", "work", "list"});
  EXPECT_EQ(json.out, "ada\n2\n");
}

// Output is all or nothing: if either lookup fails, nothing reaches stdout and the service's
// message goes to stderr.
TEST_F(WorkListTest, AFailedLookupPrintsNothing) {
  stub.on("GET", kClaims, {500, R"({"message": "Claims are down."})"});
  stub.on("GET", kSessions, {200, R"({"sessions": []})"});
  auto r = skiv({"work", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Claims are down."), std::string::npos) << r.err;

  // Registering the sessions route again makes it fail too. With both down, the claims message is
  // still expected on stderr.
  stub.on("GET", kSessions, {500, R"({"message": "Sessions are down."})"});
  auto both = skiv({"work", "list"});
  EXPECT_EQ(both.out, "");
  EXPECT_NE(both.err.find("Claims are down."), std::string::npos) << both.err;

  // Only the sessions lookup fails now, and its message is the one expected.
  stub.on("GET", kClaims, {200, R"({"claims": []})"});
  auto sessions = skiv({"work", "list"});
  EXPECT_EQ(sessions.out, "");
  EXPECT_NE(sessions.err.find("Sessions are down."), std::string::npos) << sessions.err;
}

}  // namespace
}  // namespace skiv::test::work_list_e2e

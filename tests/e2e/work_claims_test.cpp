// `skiv work claim`, `release` and `handoff` against a stub service.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/work_fixture.hpp"

namespace skiv::test::work_claims_e2e {
namespace {

// Exercises the claim, release and handoff subcommands of `skiv work` through WorkFixture.
// Requests made by its skiv() helper go to /repos/octo/tools, and sent() lists each request as
// method, target and JSON body. Each test registers stub replies first, runs the command, then
// compares the printed text and the exact bodies sent; in every expected body the keys are in
// alphabetical order. The refusal tests call box.run without a token and check that the stub
// recorded nothing.
const std::string kRepo = "/repos/octo/tools";

using WorkClaimTest = WorkFixture;

// Only #3 (open) and #6 (no state, printed with an empty state and a trailing space) appear under
// "waits on"; the closed #4 and merged #5 are dropped. The expiry is shown as "expired".
const char* kClaimAnswer = R"({
  "claim": {"user": "me", "issue": 12, "expires_at": "2020-01-02T03:04:05Z"},
  "others": [{"user": "bo", "harness": "codex", "note": "tests"}],
  "blocked_by": [{"number": 3, "title": "Lexer", "state": "open"},
                 {"number": 4, "title": "Old", "state": "closed"},
                 {"number": 5, "title": "Gone", "state": "merged"},
                 {"number": 6, "title": "Odd"}]
})";

// The note keeps its spaces, the session id from the environment is trimmed, and --ttl 2h is sent
// as 120 minutes.
TEST_F(WorkClaimTest, ClaimAnExistingIssue) {
  stub.on("POST", kRepo + "/issues/12/claim", {200, kClaimAnswer});
  auto r = skiv({"work", "claim", "12", "--note", " mine ", "--ttl", "2h"},
                {{"SKIV_SESSION", "  ses_7 "}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Claimed #12; it expires expired unless renewed.\n"
            "#12 is claimed by others too:\n"
            "  bo (codex): tests\n"
            "#12 waits on:\n"
            "  #3 Lexer open\n"
            "  #6 Odd \n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sent(), std::vector<std::string>{
                        "POST /repos/octo/tools/issues/12/claim "
                        R"({"note":" mine ","session_id":"ses_7","ttl_minutes":120})"});
}

// With no issue number but a title, the claim goes to /claims. The printed number comes from
// claim.issue (31), not issue.number (30), and the title from issue.title. A bare "30" ttl means
// 30 minutes.
TEST_F(WorkClaimTest, ClaimANewIssue) {
  stub.on("POST", kRepo + "/claims",
          {200, R"({"claim": {"issue": 31}, "issue": {"number": 30, "title": "New thing"},
                    "blocked_by": [{"number": 1, "state": "closed"}]})"});
  auto r = skiv({"work", "claim", "--title", "New thing", "--body", "Details", "--ttl", "30"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Opened #31 New thing.\nClaimed #31.\n");
  EXPECT_EQ(
      sent(),
      std::vector<std::string>{
          R"(POST /repos/octo/tools/claims {"body":"Details","title":"New thing","ttl_minutes":30})"});

  // An empty answer still succeeds, printing #0 and an empty title.
  stub.on("POST", kRepo + "/claims", {200, R"({})"});
  auto bare = skiv({"work", "claim", "--title", "T"});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, "Opened #0 .\nClaimed #0.\n");

  // --json with an empty field list prints the raw body and skips the text lines.
  auto json = skiv({"--json", "", "work", "claim", "--title", "T"});
  EXPECT_EQ(json.out, "{}\n");
}

// The refused cases are a number given with --body or --title, no number and no title, --body
// without --title, and ttl values outside 1 minute to 4 hours: 0, 5h and 2d.
TEST_F(WorkClaimTest, ClaimRefusesWhatItCannotSend) {
  // The command line refuses these before anything is sent, signed in or not.
  const std::vector<std::string> kRefused[] = {
      {"work", "claim", "3", "--body", "b"},
      {"work", "claim", "3", "--title", "t"},
      {"work", "claim"},
      {"work", "claim", "--body", "b"},
      {"work", "claim", "3", "--ttl", "0"},
      {"work", "claim", "3", "--ttl", "5h"},
      {"work", "claim", "3", "--ttl", "2d"},
  };
  for (const auto& args : kRefused) {
    auto r = box.run(args, {{"SKIV_API_URL", stub.url()}, {"SKIV_REPO", "octo/tools"}});
    // args.back() labels which case failed.
    EXPECT_EQ(r.status, 2) << args.back() << r.err;
  }
  auto ttl = skiv({"work", "claim", "3", "--ttl", "5h"});
  EXPECT_EQ(ttl.err,
            "skiv: invalid value '5h' for '--ttl <DURATION>': a claim lasts from 1 minute to 4 "
            "hours See --help.\n");
  // This covers both the signed-out loop and the signed-in --ttl run.
  EXPECT_TRUE(stub.requests().empty());
}

// The confirmation goes to stderr with nothing on stdout. With no --reason the body is {}, and
// --jq prints only the filtered value and drops the confirmation.
TEST_F(WorkClaimTest, ReleaseWithAndWithoutAReason) {
  stub.on("POST", kRepo + "/issues/12/release", {200, R"({"released": true})"});
  auto r = skiv({"work", "release", "12", "--reason", "done"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Released your claim on #12.\n");
  auto bare = skiv({"work", "release", "12"});
  EXPECT_EQ(bare.err, "Released your claim on #12.\n");
  auto json = skiv({"--jq", ".released", "work", "release", "12"});
  EXPECT_EQ(json.out, "true\n");
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(POST /repos/octo/tools/issues/12/release {"reason":"done"})",
                        "POST /repos/octo/tools/issues/12/release {}",
                        "POST /repos/octo/tools/issues/12/release {}"}));
}

// Cases: "@@bo" is sent as "bo"; "@me" is looked up through GET /user and sent as "ada"; with no
// --to the key is left out. The note is sent with its surrounding whitespace and trailing newline
// trimmed.
TEST_F(WorkClaimTest, HandOffToSomeoneToMeAndToAnyone) {
  stub.on("POST", kRepo + "/issues/12/handoff", {200, R"({})"});
  stub.on("GET", "/user", {200, R"({"username": "ada"})"});
  const struct {
    std::vector<std::string> args;
    std::string err, body;
  } kCases[] = {
      {{"--to", "@@bo"}, "Handed #12 to bo.\n", R"({"note":"half done","to":"bo"})"},
      {{"--to", "@me"}, "Handed #12 to ada.\n", R"({"note":"half done","to":"ada"})"},
      {{}, "Handed #12 to whoever takes it next.\n", R"({"note":"half done"})"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"work", "handoff", "12", "--note", "  half done \n"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(stub.requests().back().body, c.body);
  }
}

// A note that is all whitespace counts as missing: status 2, and no request is made.
TEST_F(WorkClaimTest, HandOffNeedsANote) {
  auto r = box.run({"--repo", "octo/tools", "work", "handoff", "12", "--note", "  "},
                   {{"SKIV_API_URL", stub.url()}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: Say where it stands with --note.\n");
  EXPECT_TRUE(stub.requests().empty());
}

// Session ids come from git-dir/skiv/session. Only its first line is used, trimmed of spaces and
// the CRLF, so ses_other is never sent.
TEST_F(WorkClaimTest, TheSessionOfTheWorkingCopyIsSent) {
  const std::string dir = box.path("wc");
  make_repo(dir);
  std::string git_dir = git(dir, {"rev-parse", "--absolute-git-dir"});
  // rev-parse output ends in a newline, so only the first line is kept as the path.
  git_dir = git_dir.substr(0, git_dir.find('\n'));
  std::filesystem::create_directories(git_dir + "/skiv");
  write_file(git_dir + "/skiv/session", "  ses_file\r\nses_other\n");
  stub.on("POST", kRepo + "/issues/12/release", {200, "{}"});
  box.cwd = dir;
  auto r = skiv({"work", "release", "12"});
  EXPECT_EQ(r.status, 0) << r.err;
  // SKIV_SESSION wins over the file; outside a working copy and without it, nothing is sent.
  auto from_env = skiv({"work", "release", "12"}, {{"SKIV_SESSION", " ses_env "}});
  // With an empty cwd and no SKIV_SESSION, the third body has no session_id.
  box.cwd = "";
  auto outside = skiv({"work", "release", "12"});
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"(POST /repos/octo/tools/issues/12/release {"session_id":"ses_file"})",
                        R"(POST /repos/octo/tools/issues/12/release {"session_id":"ses_env"})",
                        "POST /repos/octo/tools/issues/12/release {}"}));
}

}  // namespace
}  // namespace skiv::test::work_claims_e2e

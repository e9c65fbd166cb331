// `skiv session` against a stub service, from real git working copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::session_e2e {
namespace {

using nlohmann::json;

// The path follows from the `origin` remote SetUp gives the repository, which names `octo/tools`
// on the default host.
const std::string kSessions = "/repos/octo/tools/sessions";
// The shared refusal for any command that finds no session, either in SKIV_SESSION or in the
// working copy's file.
const std::string kNoSession =
    "skiv: No session here: start one with `skiv session start`, or set SKIV_SESSION.\n";

// Each test starts from a real git repository whose remote points at `octo/tools`, a token, and an
// API URL aimed at the stub.
class SessionTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;
  // `box` is declared before `repo`, so the sandbox exists when `repo` is built from its path.
  // Reordering these members would break that.
  std::string repo = box.path("work");

  void SetUp() override {
    make_repo(repo, {{"origin", std::string("git@") + SKIV_DEFAULT_HOST + ":octo/tools.git"}});
    box.cwd = repo;
    box.env["SKIV_TOKEN"] = "tok-123";
    box.env["SKIV_API_URL"] = stub.url();
  }
  // The remembered session of the main working copy. A linked worktree keeps its own file under
  // `.git/worktrees/<name>/skiv/` instead.
  std::string main_file() const { return repo + "/.git/skiv/session"; }
  void remember(const std::string& id) const {
    std::filesystem::create_directories(repo + "/.git/skiv");
    write_file(main_file(), id + "\n");
  }
  // `rev-parse` ends its output with a newline, so only the part before it is kept.
  std::string head() const {
    std::string sha = git(repo, {"rev-parse", "HEAD"});
    return sha.substr(0, sha.find('\n'));
  }
  // Each entry is the method plus the full target, query string included.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
  // `at` throws if fewer than `i + 1` requests were made, and `parse` throws on a body that is not
  // JSON, so a missing or empty body fails loudly.
  json body(std::size_t i) const { return json::parse(stub.requests().at(i).body); }
};

// start

TEST_F(SessionTest, StartSendsWhatItKnowsAndRemembersTheSession) {
  // The id is read from inside the `session` wrapper of the answer.
  stub.on("POST", kSessions, {201, R"({"session": {"id": "ses_1", "state": "active"}})"});
  auto r = box.run({"session",
                    "start",
                    "--harness",
                    "claude-code",
                    "--title",
                    "Fix it",
                    "-i",
                    "7",
                    "-p",
                    "9",
                    "--task",
                    "t",
                    "--prompt",
                    "p",
                    "--model",
                    "m",
                    "--agent-type",
                    "a",
                    "--harness-session-id",
                    "h1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ses_1\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(main_file()), "ses_1\n");
  EXPECT_EQ(targets(), std::vector<std::string>{"POST " + kSessions});
  // nlohmann objects compare regardless of key order. `claude-code` is sent as `claude_code`,
  // issue and pull are sent as numbers, and branch and head come from the checkout.
  EXPECT_EQ(body(0), json({{"harness", "claude_code"},
                           {"harness_session_id", "h1"},
                           {"issue", 7},
                           {"pull", 9},
                           {"branch", "main"},
                           {"title", "Fix it"},
                           {"head_commit", head()},
                           {"agent_type", "a"},
                           {"task", "t"},
                           {"prompt", "p"},
                           {"model", "m"}}));

  // Another worktree of the same repository keeps a session of its own.
  std::string other = box.path("other");
  // The new worktree gets branch `side`, made at the current commit, so `head()` still matches it.
  git(repo, {"worktree", "add", "-q", "-b", "side", other});
  // This answer gives the id at the top level with no wrapper, and that is accepted too.
  stub.on("POST", kSessions, {201, R"({"id": "ses_2"})"});
  box.cwd = other;
  r = box.run({"session", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ses_2\n");
  // With no flags only `harness: other`, the branch and the head are sent.
  EXPECT_EQ(body(1), json({{"harness", "other"}, {"branch", "side"}, {"head_commit", head()}}));
  EXPECT_EQ(read_file(repo + "/.git/worktrees/other/skiv/session"), "ses_2\n");
  EXPECT_EQ(read_file(main_file()), "ses_1\n");
}

// The first run (`--parent`) and the second (`--no-remember`) both print the new id but leave the
// remembered `ses_mine` in place.
TEST_F(SessionTest, StartOfASubagentOrWithoutRememberingLeavesTheFile) {
  remember("ses_mine");
  stub.on("POST", kSessions, {201, R"({"session": {"id": "ses_sub"}})"});
  for (auto extra : {std::vector<std::string>{"--parent", "ses_mine"},
                     std::vector<std::string>{"--no-remember"}}) {
    std::vector<std::string> args{"session", "start"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ses_sub\n");
    EXPECT_EQ(read_file(main_file()), "ses_mine\n");
  }
  // Only the first request carries `parent_id`, because it came from the `--parent` run.
  EXPECT_EQ(body(0)["parent_id"], "ses_mine");
}

// A detached HEAD has no branch, so the `branch` key is left out entirely; `-b` puts one back.
TEST_F(SessionTest, StartOnADetachedHeadSendsNoBranch) {
  git(repo, {"checkout", "-q", "--detach"});
  stub.on("POST", kSessions, {201, R"({"id": "ses_1"})"});
  auto r = box.run({"session", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(body(0), json({{"harness", "other"}, {"head_commit", head()}}));
  r = box.run({"session", "start", "-b", "given"});
  EXPECT_EQ(body(1), json({{"harness", "other"}, {"branch", "given"}, {"head_commit", head()}}));
}

// From the home folder, which is no repository, the session is named by `--repo`. Neither branch
// nor head is sent, and no `.git` folder is created.
TEST_F(SessionTest, StartOutsideARepositoryRemembersNothing) {
  box.cwd = box.home();
  stub.on("POST", kSessions, {201, R"({"id": "ses_1"})"});
  auto r = box.run({"--repo", "octo/tools", "session", "start"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ses_1\n");
  EXPECT_EQ(body(0), json({{"harness", "other"}}));
  EXPECT_FALSE(std::filesystem::exists(box.home() + "/.git"));
}

// `--json` prints only the inner session. The extra top-level `x` is dropped.
TEST_F(SessionTest, StartShowsTheSessionAsJson) {
  stub.on("POST", kSessions, {201, R"({"session": {"id": "ses_1", "state": "active"}, "x": 1})"});
  auto r = box.run({"session", "start", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"id\":\"ses_1\",\"state\":\"active\"}\n");
  EXPECT_EQ(read_file(main_file()), "ses_1\n");
}

// An empty id, a missing id and a `null` answer each exit with status 1, print nothing, and leave
// the old remembered id alone.
TEST_F(SessionTest, StartWithoutAnIdInTheAnswerFails) {
  remember("ses_old");
  for (std::string answer : {R"({"session": {"id": ""}})", R"({"state": "active"})", "null"}) {
    stub.on("POST", kSessions, {201, answer});
    auto r = box.run({"session", "start"});
    EXPECT_EQ(r.status, 1) << answer;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "skiv: The API did not say which session it started.\n");
    EXPECT_EQ(read_file(main_file()), "ses_old\n");
  }
}

// The session has already been started, so its id is still printed on stdout even though the
// failure to remember it makes the exit status 1.
TEST_F(SessionTest, StartThatCannotRememberStillShowsTheSession) {
  stub.on("POST", kSessions, {201, R"({"id": "ses_1"})"});
  std::string git_dir = repo + "/.git";
  // A file where the folder goes stops root too.
  write_file(git_dir + "/skiv", "");
  auto r = box.run({"session", "start"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ses_1\n");
  EXPECT_EQ(r.err, "skiv: Could not make " + git_dir + "/skiv: Not a directory\n");
  std::filesystem::remove(git_dir + "/skiv");

  if (::geteuid() == 0) return;  // root writes into read-only folders
  ::chmod(git_dir.c_str(), 0555);
  r = box.run({"session", "start"});
  ::chmod(git_dir.c_str(), 0755);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "ses_1\n");
  EXPECT_EQ(r.err, "skiv: Could not make " + git_dir + "/skiv: Permission denied\n");
}

// the current session

TEST_F(SessionTest, TheEnvironmentNamesTheSessionBeforeTheFile) {
  // `SKIV_SESSION` is trimmed. A blank or empty value counts as unset, so those runs fall back to
  // the remembered file.
  remember("ses_file");
  stub.on("PATCH", kSessions + "/ses_env", {200, "{}"});
  stub.on("PATCH", kSessions + "/ses_file", {200, "{}"});
  EXPECT_EQ(box.run({"session", "heartbeat"}, {{"SKIV_SESSION", "  ses_env  "}}).status, 0);
  EXPECT_EQ(box.run({"session", "heartbeat"}, {{"SKIV_SESSION", "  "}}).status, 0);
  EXPECT_EQ(box.run({"session", "heartbeat"}, {{"SKIV_SESSION", ""}}).status, 0);
  EXPECT_EQ(targets(), (std::vector<std::string>{"PATCH " + kSessions + "/ses_env",
                                                 "PATCH " + kSessions + "/ses_file",
                                                 "PATCH " + kSessions + "/ses_file"}));
}

// Each session command below refuses with status 2, and stdout stays empty.
TEST_F(SessionTest, WithoutASessionNothingIsSent) {
  // Not even a sign-in is needed to be told.
  box.env.erase("SKIV_TOKEN");
  const std::vector<std::vector<std::string>> kRuns = {
      {"heartbeat"},
      {"log", "note"},
      {"attach", "--title", "x"},
      {"touch", "--file", "a"},
      {"end"},
      {"view"},
      {"updates"},
      {"acknowledge", "u1", "--note", "ok"},
  };
  // `session` is added in front of each argument list, and `args[1]` names the failing command in
  // the messages.
  for (auto args : kRuns) {
    args.insert(args.begin(), "session");
    auto r = box.run(args);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_EQ(r.err, kNoSession) << args[1];
    EXPECT_EQ(r.out, "");
  }
  // A file holding only spaces counts as no session.
  remember("  ");
  EXPECT_EQ(box.run({"session", "heartbeat"}).err, kNoSession);
  EXPECT_TRUE(stub.requests().empty());
}

// heartbeat, log, attach, touch

TEST_F(SessionTest, HeartbeatRecordsTheTouchedFiles) {
  // The entries route fails with 500, which shows that a failed file recording does not fail the
  // heartbeat.
  remember("ses_1");
  stub.on("PATCH", kSessions + "/ses_1", {200, R"({"session": {"id": "ses_1"}, "claims": []})"});
  stub.on("POST", kSessions + "/ses_1/entries", {500, R"({"message": "down"})"});
  auto clean = box.run({"session", "heartbeat"});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.err, "");
  EXPECT_EQ(stub.requests().at(0).body, "{}");
  ASSERT_EQ(stub.requests().size(), 1u);  // a clean working copy sends no files

  // Both an edited tracked file and a new untracked file in a nested folder are reported. Each
  // path is relative to the repository root and names the file itself.
  write_file(repo + "/README.md", "changed\n");
  std::filesystem::create_directories(repo + "/src/deep");
  write_file(repo + "/src/deep/new.cpp", "x");
  auto r = box.run({"session", "heartbeat", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;  // the failed recording is silent
  EXPECT_EQ(r.out, "{\"id\":\"ses_1\"}\n");
  EXPECT_EQ(r.err, "");
  // Three requests: the clean heartbeat's PATCH, then this run's PATCH and its POST of touched
  // files.
  ASSERT_EQ(stub.requests().size(), 3u);
  EXPECT_EQ(body(2), json::parse(R"({"entries": [], "touched": [
      {"kind": "file", "value": "README.md"}, {"kind": "file", "value": "src/deep/new.cpp"}]})"));

  // ` 0 ` is trimmed and turns the file recording off, so only the PATCH is added.
  auto off = box.run({"session", "heartbeat"}, {{"SKIV_TOUCH", " 0 "}});
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(stub.requests().size(), 4u);

  stub.on("PATCH", kSessions + "/ses_1", {404, R"({"message": "No such session."})"});
  auto failed = box.run({"session", "heartbeat"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "skiv: No such session.\n");
  EXPECT_EQ(stub.requests().size(), 5u);  // nothing recorded after a failed heartbeat
}

// Each run sends a single entry. The text keeps its leading spaces but loses trailing ones,
// `tool-call` becomes `tool_call`, and with no `-k` the kind defaults to `note`.
TEST_F(SessionTest, LogRecordsOneEntryOfEachKind) {
  remember("ses_1");
  stub.on("POST", kSessions + "/ses_1/entries", {200, R"({"recorded": 1})"});
  write_file(repo + "/README.md", "changed\n");  // log sends no touched files
  const struct {
    std::vector<std::string> args;
    std::string entry;
  } kCases[] = {
      {{"  two  words  "}, R"({"kind": "note", "text": "  two  words"})"},
      {{"p", "-k", "prompt"}, R"({"kind": "prompt", "text": "p"})"},
      {{"m", "--kind", "message"}, R"({"kind": "message", "text": "m"})"},
      {{"t", "-k", "tool-call", "--tool", "Bash", "--key", "k1"},
       R"({"kind": "tool_call", "text": "t", "tool": "Bash", "key": "k1"})"},
      {{"s", "-k", "skill"}, R"({"kind": "skill", "text": "s"})"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"session", "log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(json::parse(stub.requests().back().body),
              json({{"entries", json::array({json::parse(c.entry)})}}))
        << c.args[0];
  }
  // `-` reads the text from stdin. Trailing blank lines and whitespace are trimmed, leading spaces
  // stay, and `--json` prints the answer.
  auto from_stdin = box.run({"session", "log", "-", "--json"}, {}, "  line one\nline two\n\n");
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  EXPECT_EQ(from_stdin.out, "{\"recorded\":1}\n");
  EXPECT_EQ(json::parse(stub.requests().back().body)["entries"][0]["text"], "  line one\nline two");
}

TEST_F(SessionTest, LogRefusesABlankText) {
  remember("ses_1");
  // Spaces alone, `-` with empty stdin, and `-` with only whitespace all count as blank, so each
  // exits with 2 before any request.
  for (auto [text, input] :
       {std::pair<std::string, std::string>{"   ", ""}, {"-", ""}, {"-", " \n"}}) {
    auto r = box.run({"session", "log", text}, {}, input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "skiv: Nothing to record: give the text.\n");
  }
  EXPECT_TRUE(stub.requests().empty());
}

// Which lines print follows the flags sent; what they say comes from the answer. Case 3 sent a
// head commit, but the answer holds nothing, so it prints `is on .`. Case 4's `pull: -1` and empty
// branch are left out. Case 2's `issue` is ignored because only a title was sent.
TEST_F(SessionTest, AttachSaysWhatTheSessionIsOn) {
  remember("ses_1");
  const struct {
    std::vector<std::string> args;
    std::string sent;
    std::string answer;
    std::string err;
  } kCases[] = {
      {{"-i", "12", "-p", "34", "-b", "fix"},
       R"({"issue": 12, "pull": 34, "branch": "fix"})",
       R"({"session": {"id": "ses_1", "issue": 12, "pull": 34, "branch": "fix"}})",
       "Session ses_1 is on #12, pull #34, fix.\n"},
      {{"--title", "New"},
       R"({"title": "New"})",
       R"({"id": "ses_1", "title": "New", "issue": 3})",
       "Session ses_1 is titled New.\n"},
      {{"--head-commit", "abc"},
       R"({"head_commit": "abc"})",
       R"({"id": "ses_1"})",
       "Session ses_1 is on .\n"},
      {{"-i", "5", "-t", "T"},
       R"({"issue": 5, "title": "T"})",
       R"({"id": "ses_1", "issue": 5, "pull": -1, "branch": "", "title": "T"})",
       "Session ses_1 is on #5.\nSession ses_1 is titled T.\n"},
  };
  for (const auto& c : kCases) {
    // Each case registers its own answer before running.
    stub.on("PATCH", kSessions + "/ses_1", {200, c.answer});
    std::vector<std::string> args{"session", "attach"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(json::parse(stub.requests().back().body), json::parse(c.sent));
  }
  // The answer still registered is case 4's, and `--json` prints it as compact JSON with its keys
  // sorted. The `-i 1` that was sent does not appear in it.
  auto as_json = box.run({"session", "attach", "-i", "1", "--json"});
  EXPECT_EQ(as_json.out, R"({"branch":"","id":"ses_1","issue":5,"pull":-1,"title":"T"})"
                         "\n");
  EXPECT_EQ(as_json.err, "");
}

// Touched values are sent as strings in a fixed order: files in the order given (duplicates kept),
// then commit, branch, pull, issue. `entries` is an empty list.
TEST_F(SessionTest, TouchSendsEachKindInOrder) {
  remember("ses_1");
  stub.on("POST", kSessions + "/ses_1/entries", {200, R"({"overlaps": []})"});
  auto r = box.run({"session", "touch", "--issue", "7", "--file", "b", "--pull", "3", "--file", "a",
                    "--commit", "c1", "--branch", "br", "--file", "b"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(body(0), json::parse(R"({"entries": [], "touched": [
      {"kind": "file", "value": "b"}, {"kind": "file", "value": "a"},
      {"kind": "file", "value": "b"}, {"kind": "commit", "value": "c1"},
      {"kind": "branch", "value": "br"}, {"kind": "pull", "value": "3"},
      {"kind": "issue", "value": "7"}]})"));
  auto as_json = box.run({"session", "touch", "--file", "x", "--json"});
  EXPECT_EQ(as_json.out, "{\"overlaps\":[]}\n");
}

// end

TEST_F(SessionTest, EndForgetsOnlyTheSessionItEnded) {
  // Only the session that was ended is forgotten: the file is removed when its own session ends,
  // not another one.
  remember("ses_1");
  stub.on("POST", kSessions + "/ses_2/end", {200, R"({"session": {"id": "ses_2"}})"});
  stub.on("POST", kSessions + "/ses_1/end",
          {200, R"({"session": {"id": "ses_1", "state": "ended"}})"});

  // A `--result` of only spaces is left out of the body. Since `ses_2` is not the remembered
  // session, the file stays.
  auto other =
      box.run({"session", "end", "-r", "done", "--result", "   "}, {{"SKIV_SESSION", "ses_2"}});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.err, "Ended session ses_2.\n");
  EXPECT_EQ(body(0), json({{"reason", "done"}}));
  EXPECT_EQ(read_file(main_file()), "ses_1\n");

  // A `-` result is read from stdin and sent verbatim, spaces and newline included, unlike `log`.
  // Ending the remembered session deletes its file.
  auto mine = box.run({"session", "end", "--result", "-", "--json"}, {}, "  All green.\n");
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, "{\"id\":\"ses_1\",\"state\":\"ended\"}\n");
  EXPECT_EQ(mine.err, "");
  EXPECT_EQ(body(1), json({{"result", "  All green.\n"}}));
  EXPECT_FALSE(std::filesystem::exists(main_file()));
}

// After a 500 answer the file is kept, so the session can still be ended later.
TEST_F(SessionTest, AFailedEndKeepsTheSession) {
  remember("ses_1");
  stub.on("POST", kSessions + "/ses_1/end", {500, R"({"message": "Try later."})"});
  auto r = box.run({"session", "end"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: Try later.\n");
  EXPECT_EQ(read_file(main_file()), "ses_1\n");
}

// list and view

const char* kTwoSessions = R"({"sessions": [
  {"id": "ses_1", "state": "active", "user": {"username": "ann"}, "harness": "claude_code",
   "issue": 12, "pull": 34, "branch": "fix", "last_seen_at": "2020-01-02T03:04:05Z"},
  {"id": "ses_2", "parent_id": "ses_1", "state": "idle", "harness": "other"},
  {"id": "ses_3", "parent_id": "ses_1", "agent_type": "Explore", "state": "ended"}
]})";

// In the query the `/` in the path is sent as `%2F` and the space as `+`. The remembered session
// gets ` *`, sessions with a parent get `↳` and their agent type, and `last_seen_at` is cut to the
// day.
TEST_F(SessionTest, ListSendsTheFiltersAndMarksTheCurrentSession) {
  remember("ses_1");
  stub.on("GET", kSessions, {200, kTwoSessions});
  auto r = box.run(
      {"session", "list", "-s", "idle", "-i", "3", "-p", "4", "--path", "src/a b/", "--subagents"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kSessions +
                                                "?state=idle&issue=3&pull=4&path=src%2Fa+b%2F&"
                                                "subagents=true"});
  EXPECT_EQ(r.out,
            "ses_1 *\tactive\tann\tclaude_code\t#12, pull #34, fix\t2020-01-02\n"
            "↳ ses_2\tidle\t\tother\t\t\n"
            "↳ ses_3 Explore\tended\t\t\t\t\n");

  // SKIV_SESSION names a session that is not in the list, so no row is marked, even though the
  // file holds `ses_1`. With no filters the target has no query, and `-L 1` keeps the first row.
  auto limited = box.run({"session", "list", "-L", "1"}, {{"SKIV_SESSION", "ses_x"}});
  EXPECT_EQ(limited.out, "ses_1\tactive\tann\tclaude_code\t#12, pull #34, fix\t2020-01-02\n");
  EXPECT_EQ(stub.requests().back().target, kSessions);

  // `--jq` runs over the array of sessions.
  auto as_json = box.run({"session", "list", "-L", "1", "--jq", ".[].id"});
  EXPECT_EQ(as_json.out, "ses_1\n");
}

// At a terminal the rows get a header. The `*` follows SKIV_SESSION, so it lands on the subagent
// `ses_2`.
TEST_F(SessionTest, ListOnATerminalIsATable) {
  stub.on("GET", kSessions, {200, kTwoSessions});
  auto r =
      run_on_terminal(box, {"session", "list"}, {{"NO_COLOR", "1"}, {"SKIV_SESSION", "ses_2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SESSION"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LAST SEEN"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("↳ ses_2 *"), std::string::npos) << r.out;
}

// `-L 0` leaves no rows, which is reported as `No matching sessions`. With `--state` the notice
// names that state instead. `--json` prints `[]` and no notice.
TEST_F(SessionTest, AnEmptyListIsANotice) {
  stub.on("GET", kSessions, {200, kTwoSessions});
  auto none = box.run({"session", "list", "-L", "0"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "No matching sessions in octo/tools.\n");
  stub.on("GET", kSessions, {200, R"({"sessions": []})"});
  auto idle = box.run({"session", "list", "--state", "idle"});
  EXPECT_EQ(idle.err, "No idle sessions in octo/tools.\n");
  auto as_json = box.run({"session", "list", "--json"});
  EXPECT_EQ(as_json.out, "[]\n");
  EXPECT_EQ(as_json.err, "");
}

// The session is nested under `session`, with its records alongside. The children use `parent_id`
// to make a two-level tree, and the issue link has no number.
const char* kFullView = R"({
  "session": {"id": "ses_1", "title": "Fix the parser", "state": "active",
              "user": {"username": "ann"}, "harness": "codex",
              "started_at": "2020-01-02T03:04:05Z", "last_seen_at": "2020-01-03T00:00:00Z",
              "issue": 12, "branch": "fix", "head_commit": "0123456789abcdef",
              "end_reason": "done", "parent_id": "ses_0", "agent_type": "Plan",
              "task": "  Read it \n", "result": " line 1\r\nline 2 \n"},
  "entries": [{"kind": "note", "text": "  first\nsecond"},
              {"kind": "tool_call", "tool": "Bash", "text": "ls"},
              {"kind": "prompt"}],
  "children": [{"id": "ses_c1", "parent_id": "ses_1", "state": "ended", "agent_type": "Explore",
                "task": "look", "result": "found it\nmore"},
               {"id": "ses_g1", "parent_id": "ses_c1", "state": "active", "result": ""}],
  "links": [{"kind": "pull", "number": 7, "title": "Fix"}, {"kind": "issue", "title": "T"}],
  "skills": [{"name": "review"}, {"name": "tdd"}],
  "touched": [{"kind": "file", "value": "a"}]
})";

TEST_F(SessionTest, ViewShowsTheSessionAndWhatItRecorded) {
  stub.on("GET", kSessions + "/ses_1", {200, kFullView});
  auto r = box.run({"session", "view", "ses_1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Traced from `kFullView`: the head is cut to 12 characters, the task is trimmed, and each
  // result line is trimmed, stripped of `\r` and indented. Subagents are indented one step deeper
  // per generation. A missing link number prints as `#null`, and only the first line of the note
  // is shown.
  EXPECT_EQ(r.out,
            "Fix the parser octo/tools ses_1\n"
            "active · ann with codex · started 2020-01-02 · last seen 2020-01-03\n"
            "On: #12, fix\n"
            "Head: 0123456789ab\n"
            "Ended: done\n"
            "Subagent of: ses_0 (Plan)\n"
            "Task: Read it\n"
            "Result:\n"
            "  line 1\n"
            "  line 2\n"
            "\n"
            "Subagents:\n"
            "  ses_c1 ended Explore look\n"
            "    found it\n"
            "    ses_g1 active  \n"
            "      \n"
            "Worked on: pull #7 Fix, #null T\n"
            "Skills: review, tdd\n"
            "      note first\n"
            "tool_call Bash ls\n"
            "    prompt \n");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kSessions + "/ses_1"});
}

// The answer here has no wrapper. With no title, the id takes its place in the heading, and with
// no entries or links those sections are missing.
TEST_F(SessionTest, ViewOfTheCurrentSessionWithoutEntries) {
  remember("ses_1");
  stub.on("GET", kSessions + "/ses_1", {200, R"({"id": "ses_1", "state": "idle", "started_at": "x",
                    "children": [{"id": "c", "parent_id": "ses_1", "state": "idle"}]})"});
  auto r = box.run({"session", "view"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ses_1 octo/tools ses_1\n"
            "idle · started x\n"
            "Subagents:\n"
            "  c idle  \n");
}

// On a terminal the ESC and BEL bytes from the service are shown as `\x1b` and `\x07` text, so
// they cannot act on the screen.
TEST_F(SessionTest, ViewOnATerminalShowsControlCharactersAsEscapes) {
  stub.on("GET", kSessions + "/ses_1",
          {200, R"({"id": "ses_1", "title": "\u001b[2Jwiped", "state": "active",
                    "entries": [{"kind": "note", "text": "\u001b]0;title\u0007"}]})"});
  auto r = run_on_terminal(box, {"session", "view", "ses_1"}, {{"NO_COLOR", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\\x1b[2Jwiped octo/tools ses_1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      note \\x1b]0;title\\x07\n"), std::string::npos) << r.out;
}

// `--jq` sees one object: the session's fields moved to the top level, plus its records. A bare
// answer gets an empty `entries` list, and its `updates` list is kept.
TEST_F(SessionTest, ViewAsJsonIsTheCompletedSession) {
  stub.on("GET", kSessions + "/ses_1", {200, kFullView});
  auto r =
      box.run({"session", "view", "ses_1", "--jq", "[(.entries | length), .skills[0].name, .id]"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[3,\"review\",\"ses_1\"]\n");
  stub.on("GET", kSessions + "/ses_1", {200, R"({"session": {"id": "ses_1"}, "updates": []})"});
  auto bare = box.run({"session", "view", "ses_1", "--json"});
  EXPECT_EQ(bare.out, "{\"entries\":[],\"id\":\"ses_1\",\"updates\":[]}\n");
}

// The service's message is shown as the error, with status 1.
TEST_F(SessionTest, ViewOfAnUnknownSessionFails) {
  stub.on("GET", kSessions + "/nope", {404, R"({"message": "Session not found."})"});
  auto r = box.run({"session", "view", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: Session not found.\n");
}

// updates and acknowledge

TEST_F(SessionTest, UpdatesPrintsThePendingUpdates) {
  // Before reading the updates, the command records the touched files. Each update prints a header
  // line, then its `data` pretty-printed with sorted keys, or `null` when it has none.
  remember("ses_1");
  write_file(repo + "/new.txt", "x");
  stub.on("POST", kSessions + "/ses_1/entries", {200, "{}"});
  stub.on("GET", kSessions + "/ses_1", {200, R"({"session": {"id": "ses_1"}, "updates": [
              {"id": "u1", "kind": "overlap", "at": "2020-01-01T00:00:00Z", "data": {"b": [1], "a": "x"}},
              {"id": "u2", "kind": "handoff", "at": "later"}]})"});
  auto r = box.run({"session", "updates"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "u1 overlap 2020-01-01T00:00:00Z\n"
            "{\n  \"a\": \"x\",\n  \"b\": [\n    1\n  ]\n}\n"
            "u2 handoff later\n"
            "null\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"POST " + kSessions + "/ses_1/entries",
                                                 "GET " + kSessions + "/ses_1?after=4294967295"}));
  EXPECT_EQ(body(0)["touched"], json::parse(R"([{"kind": "file", "value": "new.txt"}])"));

  // The JSON form is an object holding `session_id` and `updates`.
  auto as_json = box.run({"session", "updates", "--jq", ".session_id, (.updates | length)"});
  EXPECT_EQ(as_json.out, "ses_1\n2\n");
}

// An empty list gets a notice on stdout, with status 0. The answers that follow have no `updates`
// array (it is missing, an object, or a bare array), and each one exits with status 1.
TEST_F(SessionTest, UpdatesOfAnotherSessionOrNone) {
  stub.on("GET", kSessions + "/ses_9", {200, R"({"updates": []})"});
  auto none = box.run({"session", "updates", "ses_9"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "No pending updates for ses_9.\n");
  EXPECT_EQ(none.err, "");
  for (std::string answer : {R"({"session": {"id": "ses_9"}})", R"({"updates": {}})", "[]"}) {
    stub.on("GET", kSessions + "/ses_9", {200, answer});
    auto old = box.run({"session", "updates", "ses_9"});
    EXPECT_EQ(old.status, 1) << answer;
    EXPECT_EQ(old.err, "skiv: This server does not expose session updates yet.\n");
  }
}

// The note is trimmed at both ends. The text names the ids sorted and without duplicates, while
// `acknowledge` sends them as given. The touched files go in the same request.
TEST_F(SessionTest, AcknowledgeRecordsTheDecisionOnce) {
  remember("ses_1");
  write_file(repo + "/new.txt", "x");
  stub.on("POST", kSessions + "/ses_1/entries", {200, R"({"acknowledged": 2})"});
  auto r = box.run({"session", "acknowledge", "b", "a", "b", "--note", "  Keep mine. "});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Recorded your decision and acknowledged the named updates for ses_1.\n");
  EXPECT_EQ(r.err, "");
  const std::string key = "ack:0473ef2dc0d324ab659d3580c1134e9d812035905c4781fdd6d529b0c6860e13";
  EXPECT_EQ(body(0),
            json({{"entries", json::array({{{"kind", "note"},
                                            {"text", "Coordination updates a, b: Keep mine."},
                                            {"key", key}}})},
                  {"touched", json::array({{{"kind", "file"}, {"value", "new.txt"}}})},
                  {"acknowledge", {"b", "a", "b"}}}));

  // The same set in another order gives the same key; SKIV_TOUCH=0 still sends an empty list.
  r = box.run({"session", "acknowledge", "a", "b", "--note", "Keep mine."}, {{"SKIV_TOUCH", "0"}});
  EXPECT_EQ(body(1)["entries"][0]["key"], key);
  EXPECT_EQ(body(1)["touched"], json::array());
  EXPECT_EQ(body(1)["acknowledge"], json({"a", "b"}));
}

// The warning compares the three distinct ids with the `acknowledged` count: 1 leaves two
// unaccounted for, 5 covers all of them, and a missing count gives no warning. `--json` prints the
// answer and skips the warning.
TEST_F(SessionTest, AcknowledgeWarnsOfIdsThatAreNoUpdates) {
  const struct {
    std::string answer;
    std::vector<std::string> extra;
    std::string out;
    std::string err;
  } kCases[] = {
      {R"({"acknowledged": 1})",
       {},
       "Recorded your decision and acknowledged the named updates for ses_7.\n",
       "2 of those IDs are not updates of ses_7: check them with `skiv session updates ses_7`.\n"},
      {R"({"acknowledged": 5})",
       {},
       "Recorded your decision and acknowledged the named updates for ses_7.\n",
       ""},
      {R"({"ok": true})",
       {},
       "Recorded your decision and acknowledged the named updates for ses_7.\n",
       ""},
      {R"({"acknowledged": 1})", {"--json"}, "{\"acknowledged\":1}\n", ""},
  };
  for (const auto& c : kCases) {
    stub.on("POST", kSessions + "/ses_7/entries", {200, c.answer});
    std::vector<std::string> args{"session", "acknowledge", "upd_1", "upd_2",     "upd_3",
                                  "upd_1",   "--note",      "n",     "--session", "ses_7"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.answer;
    EXPECT_EQ(r.err, c.err) << c.answer;
  }
  // The key here is the one for this test's id set and note, the same in every run.
  EXPECT_EQ(body(0)["entries"][0]["key"],
            "ack:ebc74f941cf3ec08626f69ad6fc006ea5bccf22b1e7e4119c0d8adcdbd5a9c86");
}

// The home folder holds no session, yet the blank note is refused first, with status 2 and no
// request.
TEST_F(SessionTest, AcknowledgeNeedsANoteFirst) {
  box.cwd = box.home();  // no session anywhere: the note is still checked first
  auto r = box.run({"session", "acknowledge", "u1", "--note", " \t "});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: Say what you decided in --note.\n");
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace skiv::test::session_e2e

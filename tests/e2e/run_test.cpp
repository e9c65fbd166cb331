// `skiv run` against a stub service: list, view, watch, logs, rerun and cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::run_e2e {
namespace {

using nlohmann::json;

// The expected web addresses use the build's default host, the same as kSite in the repo tests.
const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;
const std::string kRuns = "/repos/octo/tools/actions/runs";
const std::string kRunUrl = kSite + "/octo/tools/actions/runs/run_1";

// The environment is passed on each call rather than stored in box.env. LatestRunTest can then
// call box.run without --repo while keeping the same token and API address.
class RunTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  std::map<std::string, std::string> env() const {
    return {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}};
  }
  // --repo is put before the subcommand, so no working copy is needed. input is handed on as the
  // program's standard input.
  RunResult skiv(std::vector<std::string> args, const std::optional<std::string>& input = {}) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    return box.run(args, env(), input);
  }
  // NO_COLOR=1 keeps colour codes out of the terminal output. Headers and clear-screen sequences
  // can then be matched as plain text.
  RunResult on_terminal(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    auto e = env();
    e["NO_COLOR"] = "1";
    return run_on_terminal(box, args, e);
  }
  // Gives "METHOD target" for every recorded request, so a test can compare the whole request
  // sequence at once.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

// The second run has no number and no conclusion, and created_at is not a timestamp. The list test
// expects "#null", the status instead of a conclusion, and "later" printed as it is.
const char* kListed = R"({"workflow_runs": [
  {"id": "run_1", "number": 3, "name": "CI", "title": "Fix it", "status": "completed",
   "conclusion": "success", "ref": "refs/heads/main", "event": "push", "created_at": "2020-01-02T03:04:05Z"},
  {"id": "run_2", "name": "Deploy", "title": "Ship", "status": "in_progress",
   "ref": "refs/tags/v1", "event": "workflow_dispatch", "created_at": "later"}
]})";

// Filters are sent in a fixed order: workflow, branch, event, head_sha, pull, then per_page. A
// limit of 150 is clamped to 100, and 0 is raised to 1. The default page is 20.
TEST_F(RunTest, ListSendsTheFiltersInOrderAndClampsThePage) {
  stub.on("GET", kRuns, {200, kListed});
  const struct {
    std::vector<std::string> args;
    std::string target;
  } kCases[] = {
      {{}, kRuns + "?per_page=20"},
      {{"-w", "ci.yml", "-b", "main", "-e", "push", "-c", "abc1", "--pr", "7", "-L", "150"},
       kRuns + "?workflow=ci.yml&branch=main&event=push&head_sha=abc1&pull=7&per_page=100"},
      {{"--limit", "0"}, kRuns + "?per_page=1"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"run", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The stub ignores the query, so only the requested target tells the cases apart.
    EXPECT_EQ(stub.requests().back().target, c.target);
  }
}

TEST_F(RunTest, ListPrintsRowsCutsToTheLimitAndNamesAnEmptyList) {
  stub.on("GET", kRuns, {200, kListed});
  auto r = skiv({"run", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Columns are: conclusion (or status), title, workflow #number, ref with refs/heads/ or
  // refs/tags/ removed, event, id, and the date part of created_at.
  EXPECT_EQ(r.out,
            "success\tFix it\tCI #3\tmain\tpush\trun_1\t2020-01-02\n"
            "in_progress\tShip\tDeploy #null\tv1\tworkflow_dispatch\trun_2\tlater\n");
  // The reply holds two runs, but -L 1 keeps one, in JSON output too.
  auto one = skiv({"run", "list", "-L", "1", "--json"});
  EXPECT_EQ(json::parse(one.out).size(), 1u);

  // per_page=1 is requested, yet -L 0 prints no rows. The text form names the repository on
  // standard error. JSON prints [] and stays silent.
  auto none = skiv({"run", "list", "-L", "0"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "No workflow runs in octo/tools.\n");
  auto empty_json = skiv({"run", "list", "-L", "0", "--json"});
  EXPECT_EQ(empty_json.out, "[]\n");
  EXPECT_EQ(empty_json.err, "");
}

TEST_F(RunTest, ListOnATerminalHasHeaders) {
  stub.on("GET", kRuns, {200, kListed});
  // Only the header line is compared. Its padding comes from column widths over the single row
  // shown.
  auto r = on_terminal({"run", "list", "-L", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "STATE    TITLE   WORKFLOW  BRANCH  EVENT  ID     AGE");
}

// The run reply carries its jobs and notes beside "run". Jobs cover a skipped step, annotations
// with a numeric line, a non-numeric line and no file, and a queued job with a null start.
const char* kRun = R"({"run": {"id": "run_1", "number": 3, "name": "CI", "title": "Fix it",
  "status": "completed", "conclusion": "failure", "ref": "refs/heads/main", "event": "push",
  "started_at": "2020-01-02T03:04:05Z", "finished_at": "2020-01-02T03:05:10Z", "actor": "ann",
  "error": "Runner lost"},
 "jobs": [
  {"id": "job_1", "key": "build", "name": "Build", "status": "completed", "conclusion": "success",
   "started_at": "2020-01-02T03:04:05Z", "finished_at": "2020-01-02T03:04:35Z",
   "steps": [{"number": 1, "name": "Check out", "status": "completed", "conclusion": "success"},
             {"number": 2, "name": "Compile", "status": "completed", "conclusion": "skipped"}]},
  {"id": "job_2", "key": "test", "name": "Test", "status": "completed", "conclusion": "failure",
   "reason": "A step failed", "started_at": "2020-01-02T03:04:35Z", "finished_at": "2020-01-02T03:05:10Z",
   "steps": [{"number": 1, "name": "Run tests", "status": "completed", "conclusion": "failure"}],
   "annotations": [{"level": "error", "message": "boom", "file": "a.c", "line": 4},
                   {"level": "warning", "message": "odd", "file": "b.c", "line": "x"},
                   {"level": "notice", "message": "plain"}]},
  {"id": "job_3", "key": "lint", "name": "Lint", "status": "queued", "started_at": null}],
 "notes": [{"message": "Retried once"}]})";

TEST_F(RunTest, ViewShowsJobsStepsAnnotationsNotesAndTheAddress) {
  stub.on("GET", kRuns + "/run_1", {200, kRun});
  auto r = skiv({"run", "view", "run_1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Durations come from the timestamps: 03:04:05 to 03:05:10 is 1m5s, Build is 30s and Test is
  // 35s. Marks are ✓ for success, X for failure, - for skipped and * for queued. Line "x" is
  // dropped from the location, and the queued job's empty duration leaves a trailing space.
  EXPECT_EQ(r.out,
            "X CI #3 Fix it · main · push · 1m5s · ann\n"
            "Error: Runner lost\n"
            "\n"
            "✓ Build success 30s\n"
            "  ✓ 1 Check out\n"
            "  - 2 Compile\n"
            "\n"
            "X Test failure 35s\n"
            "  A step failed\n"
            "  X 1 Run tests\n"
            "  error a.c:4: boom\n"
            "  warning b.c: odd\n"
            "  notice plain\n"
            "\n"
            "* Lint queued \n"
            "\n"
            "Note: Retried once\n"
            "\n" +
                kRunUrl + "\n");
  // Jobs arrive inside the run reply, so viewing takes one request.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kRuns + "/run_1"});

  // "TEST" still selects the Test job despite the case. Other jobs are left out, but run notes
  // stay.
  auto only = skiv({"run", "view", "run_1", "--job", "TEST"});
  EXPECT_NE(only.out.find("X Test failure"), std::string::npos);
  EXPECT_EQ(only.out.find("Build"), std::string::npos);
  EXPECT_NE(only.out.find("Note: Retried once"), std::string::npos);
}

TEST_F(RunTest, ViewExitStatusFollowsTheRunInTextAndJson) {
  stub.on("GET", kRuns + "/run_1", {200, kRun});
  // This reply has the run fields at the top level, with no "run" wrapper.
  stub.on("GET", kRuns + "/run_ok", {200, R"({"id": "run_ok", "status": "completed", "conclusion": "success"})"});
  // --exit-status turns the failed conclusion into status 1 without printing an error.
  auto failed = skiv({"run", "view", "run_1", "--exit-status"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "");
  // The JSON adds url and attempts to the run. attempts is an empty array because the reply has
  // none.
  auto as_json = skiv({"run", "view", "run_1", "--exit-status", "--json"});
  EXPECT_EQ(as_json.status, 1);
  auto run = json::parse(as_json.out);
  EXPECT_EQ(run["id"], "run_1");
  EXPECT_EQ(run["url"], kRunUrl);
  EXPECT_EQ(run["jobs"].size(), 3u);
  EXPECT_EQ(run["attempts"], json::array());
  EXPECT_EQ(skiv({"run", "view", "run_ok", "--exit-status"}).status, 0);
  // Without --exit-status, a failed run still exits 0.
  EXPECT_EQ(skiv({"run", "view", "run_1"}).status, 0);
}

TEST_F(RunTest, ViewWebPrintsTheAddressWithoutFetching) {
  // A pasted address is trimmed, and the trailing slash and query are ignored. The run id is taken
  // from the path, and the printed address is kRunUrl. --exit-status has no effect under --web.
  auto r = skiv({"run", "view", " https://skiv.dev/octo/tools/actions/runs/run_1/?tab=logs ", "--web",
                 "--exit-status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kRunUrl + "\n");
  EXPECT_TRUE(stub.requests().empty());
}

// A number is resolved by listing the latest 100 runs and matching "number". The matching id is
// then fetched.
TEST_F(RunTest, ARunNumberIsLookedUpAmongTheLatestHundred) {
  stub.on("GET", kRuns, {200, R"({"workflow_runs": [{"number": 41, "id": "run_41"},
      {"number": 42, "id": "run_42"}, {"number": 7}]})"});
  stub.on("GET", kRuns + "/run_42", {200, R"({"id": "run_42", "status": "queued"})"});
  auto r = skiv({"run", "view", "#42", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + kRuns + "?per_page=100",
                                                 "GET " + kRuns + "/run_42"}));
  // "0" matches nothing. The run numbered 7 has no id, and it gets the same not-found error.
  for (std::string number : {"0", "7"}) {
    auto missing = skiv({"run", "view", number});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "skiv: No run #" + number + " among octo/tools's latest 100.\n");
  }
  // Spaces and slashes around the value are trimmed, giving "4 2". That is neither an id nor a
  // number, so the status is 2.
  auto bad = skiv({"run", "view", " 4 2// "});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err, "skiv: `4 2` is not a run: give its id (run_…) or number.\n");
}

class LatestRunTest : public RunTest {
 protected:
  void SetUp() override {
    // The working copy is on branch feature/x with origin at octo/tools. Its tests call box.run
    // without --repo, so the repository comes from this folder.
    make_repo(box.path("repo"), {{"origin", kSite + "/octo/tools.git"}});
    git(box.path("repo"), {"checkout", "-q", "-b", "feature/x"});
    box.cwd = box.path("repo");
  }
};

TEST_F(LatestRunTest, TakesTheBranchsLatestElseTheRepositorysAndSaysWhich) {
  // Branch-filtered queries get no runs, so the command must fall back to the repository's latest
  // run on main.
  stub.on("GET", kRuns, [](const Recorded& r) -> Reply {
    if (r.target.find("branch=") != std::string::npos) return {200, R"({"workflow_runs": []})"};
    return {200, R"({"workflow_runs": [{"id": "run_9", "number": 9, "name": "CI",
        "ref": "refs/heads/main", "status": "completed", "conclusion": "success"}]})"};
  });
  stub.on("POST", kRuns + "/run_9/cancel", {200, R"({"id": "run_9"})"});
  auto r = box.run({"run", "cancel"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  // The notice names the chosen run as workflow #number on branch, with its conclusion. It goes to
  // standard error ahead of the cancel message.
  EXPECT_EQ(r.err, "Run run_9 (CI #9 on main, success)\n✓ Cancelling run_9\n");
  EXPECT_EQ(r.out, kSite + "/octo/tools/actions/runs/run_9\n");
  // The branch is tried first, with its / escaped as %2F, and then the unfiltered list. Each query
  // asks for a single run.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET " + kRuns + "?per_page=1&branch=feature%2Fx",
                                                 "GET " + kRuns + "?per_page=1",
                                                 "POST " + kRuns + "/run_9/cancel"}));
  // Cancel sends an empty JSON object as its body.
  EXPECT_EQ(stub.requests().back().body, "{}");
}

// With --json and a pipe for output, the "Run …" notice is left off standard error. Both requests
// still happen.
TEST_F(LatestRunTest, TheNoticeStaysOffAPipeWithJson) {
  stub.on("GET", kRuns, {200, R"({"workflow_runs": [{"id": "run_9", "number": 9}]})"});
  stub.on("GET", kRuns + "/run_9", {200, R"({"id": "run_9"})"});
  auto r = box.run({"run", "view", "--json"}, env());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(LatestRunTest, NoRunsOrARunWithoutAnIdFail) {
  stub.on("GET", kRuns, {200, R"({"workflow_runs": []})"});
  auto none = box.run({"run", "view"}, env());
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "skiv: octo/tools has no workflow runs.\n");

  // Registering the route again changes later replies, as this half of the test relies on.
  stub.on("GET", kRuns, {200, R"({"workflow_runs": [{"number": 9, "name": "CI"}]})"});
  std::size_t before = stub.requests().size();
  auto no_id = box.run({"run", "view"}, env());
  EXPECT_EQ(no_id.status, 1);
  // The notice is printed with the missing fields empty before the error. Only the listing is
  // requested, not the run.
  EXPECT_EQ(no_id.err, "Run  (CI #9 on , )\nskiv: The latest run of octo/tools has no id.\n");
  EXPECT_EQ(stub.requests().size(), before + 1);
}

// Answers that move on at each look: queued, then running, then finished.
void serve_progress(StubServer& stub, std::string_view conclusion) {
  // Shared through a pointer, so every copy of the handler counts the same looks. Looks 2 and 3
  // are identical, so the watcher has nothing new to print for look 3. Every look from 4 on
  // returns the finished run.
  auto looks = std::make_shared<std::atomic<int>>(0);
  std::string end(conclusion);
  stub.on("GET", kRuns + "/run_1", [looks, end](const Recorded&) -> Reply {
    int look = ++*looks;
    if (look == 1) return {200, R"({"id":"run_1","name":"CI","number":3,"status":"queued",
        "jobs":[{"name":"build","status":"queued"}]})"};
    if (look == 2) return {200, R"({"id":"run_1","name":"CI","number":3,"status":"in_progress",
        "jobs":[{"name":"build","status":"in_progress"},{"name":"test","status":"queued"}]})"};
    if (look == 3) return {200, R"({"id":"run_1","name":"CI","number":3,"status":"in_progress",
        "jobs":[{"name":"build","status":"in_progress"},{"name":"test","status":"queued"}]})"};
    return {200, R"({"id":"run_1","name":"CI","number":3,"status":"completed","conclusion":")" + end +
                     R"(","jobs":[{"name":"build","status":"completed","conclusion":"success"},
        {"name":"test","status":"completed","conclusion":")" + end + R"("}]})"};
  });
}

TEST_F(RunTest, WatchOnAPipePrintsChangesUntilTheRunEnds) {
  serve_progress(stub, "failure");
  // --interval 0 polls without waiting. Trace: look 1 prints build queued; look 2 prints build
  // in_progress and the new test queued; look 3 prints nothing; look 4 prints both results.
  // Failure gives status 1 and a summary on standard error.
  auto r = skiv({"run", "watch", "run_1", "--interval", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "build\tqueued\n"
            "build\tin_progress\n"
            "test\tqueued\n"
            "build\tsuccess\n"
            "test\tfailure\n");
  EXPECT_EQ(r.err, "CI #3 failure\n");
  EXPECT_EQ(stub.requests().size(), 4u);
}

TEST_F(RunTest, WatchWithJsonPrintsOnlyTheFinishedRun) {
  serve_progress(stub, "success");
  // Only the final run passes through --jq. The earlier looks print nothing.
  auto r = skiv({"run", "watch", "run_1", "-i", "0", "--jq", ".conclusion"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "success\n");
}

// The screen is cleared once per look, four looks giving four clears, including the unchanged
// third look. The last frame ends with the page address.
TEST_F(RunTest, WatchOnATerminalRedrawsTheRunEachLook) {
  serve_progress(stub, "success");
  auto r = on_terminal({"run", "watch", "run_1", "-i", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t clears = 0;
  for (auto at = r.out.find("\x1b[2J\x1b[H"); at != std::string::npos;
       at = r.out.find("\x1b[2J\x1b[H", at + 1)) {
    ++clears;
  }
  EXPECT_EQ(clears, 4u);
  EXPECT_TRUE(r.out.ends_with("✓ test success \n\n" + kRunUrl + "\n")) << r.out;
}

TEST_F(RunTest, WatchEndsWithFailureWhenItsReaderGoes) {
  // The run never finishes, and each look reports a new job status, so every look writes output.
  auto looks = std::make_shared<std::atomic<int>>(0);
  stub.on("GET", kRuns + "/run_1", [looks](const Recorded&) -> Reply {
    return {200, R"({"id":"run_1","status":"in_progress","jobs":[{"name":"build","status":"step )" +
                     std::to_string(++*looks) + R"("}]})"};
  });
  // head -c 0 reads nothing and exits, closing the pipe. PIPESTATUS[0] is skiv's own exit status,
  // and $0 is SKIV_BIN. The expected result is 1 with nothing on standard error.
  auto r = run_program({"bash", "-c",
                        "\"$0\" --repo octo/tools run watch run_1 -i 0 | head -c 0; "
                        "echo \"${PIPESTATUS[0]}\"",
                        SKIV_BIN},
                       [&] {
                         // box.env is merged with env(), and env() wins on shared keys.
                         auto e = box.env;
                         for (auto& [k, v] : env()) e[k] = v;
                         return e;
                       }());
  EXPECT_EQ(r.out, "1\n") << r.err;
  EXPECT_EQ(r.err, "");
}

// job_1's step has no status. job_3 has no steps but a reason. job_4, queued with no start, gets
// no log request in the logs test.
const char* kLogRun = R"({"id": "run_1", "status": "completed", "conclusion": "failure", "jobs": [
  {"id": "job_1", "name": "Build", "status": "completed", "conclusion": "success",
   "started_at": "2020-01-02T03:04:05Z", "steps": [{"number": 1, "name": "Compile"}]},
  {"id": "job_2", "key": "test", "name": "Test", "status": "completed", "conclusion": "failure",
   "started_at": "2020-01-02T03:04:05Z",
   "steps": [{"number": 1, "name": "Prepare", "status": "completed", "conclusion": "success"},
             {"number": 2, "name": "Run", "status": "completed", "conclusion": "failure"}],
   "annotations": [{"level": "error", "message": "boom"}]},
  {"id": "job_3", "name": "Lint", "status": "completed", "conclusion": "cancelled",
   "reason": "Cancelled by ann", "started_at": "2020-01-02T03:04:05Z", "steps": []},
  {"id": "job_4", "name": "Docs", "status": "queued"}]})";

// job_2's log comes in two pages. The first, for after=0, has no "done", so another request
// follows with after=2, the last seq seen.
void serve_logs(StubServer& stub) {
  stub.on("GET", kRuns + "/run_1", {200, kLogRun});
  stub.on("GET", "/repos/octo/tools/actions/jobs/job_1/logs",
          {200, R"({"chunks": [{"seq": 1, "step": 1, "text": "cc main.c\n"}], "done": true})"});
  stub.on("GET", "/repos/octo/tools/actions/jobs/job_2/logs", [](const Recorded& r) -> Reply {
    if (r.target.ends_with("after=0")) {
      return {200, R"({"chunks": [{"seq": 1, "text": "boot\n"}, {"seq": 2, "step": 1, "text": "ready\n"}]})"};
    }
    return {200, R"({"chunks": [{"seq": 3, "step": 2, "text": "##[group]x\nt1\nt2\n##[endgroup]\nt3\nFAIL\n"}],
                     "done": true})"};
  });
  stub.on("GET", "/repos/octo/tools/actions/jobs/job_3/logs",
          {200, R"({"chunks": [{"seq": 1, "text": "l1\nl2\n"}], "done": true})"});
}

TEST_F(RunTest, LogsPrintEveryJobUnderStepHeaders) {
  serve_logs(stub);
  auto r = skiv({"run", "logs", "run_1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Each job gets a "== name (state) ==" header and a closing blank line. A "-- N name" header
  // appears where a chunk's step begins. "boot" has no step, so it comes before any header.
  EXPECT_EQ(r.out,
            "== Build (success) ==\n-- 1 Compile\ncc main.c\n\n"
            "== Test (failure) ==\nboot\n-- 1 Prepare\nready\n-- 2 Run\n"
            "##[group]x\nt1\nt2\n##[endgroup]\nt3\nFAIL\n\n"
            "== Lint (cancelled) ==\nl1\nl2\n\n"
            "== Docs (queued) ==\n\n");
  const std::string logs = "GET /repos/octo/tools/actions/jobs/";
  // Log paging starts at after=0 and continues from the last seq until "done". No request is made
  // for job_4.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET " + kRuns + "/run_1", logs + "job_1/logs?after=0",
                           logs + "job_2/logs?after=0", logs + "job_2/logs?after=2",
                           logs + "job_3/logs?after=0"}));
}

TEST_F(RunTest, LogsOfOneJobAndItsJson) {
  serve_logs(stub);
  // "build" selects the job named Build. JSON keeps the chunks as received.
  auto r = skiv({"run", "logs", "run_1", "-j", "build", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json::parse(R"([{"job": "Build", "job_id": "job_1", "state": "success",
      "chunks": [{"seq": 1, "step": 1, "text": "cc main.c\n"}]}])"));

  std::size_t before = stub.requests().size();
  // Together with --failed, "build" (a successful job) is not found, giving status 2. Only the run
  // is fetched, before any log.
  auto missing = skiv({"run", "logs", "run_1", "--job", "build", "--failed"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "skiv: No job build in this run.\n");
  EXPECT_EQ(stub.requests().size(), before + 1);  // the run, and no log
}

TEST_F(RunTest, FailedLogsShowTheTailsOfFailingSteps) {
  serve_logs(stub);
  // -n 2 keeps the last two lines of the failing step: t3 and FAIL. Lint has no steps, so its own
  // log tail is shown, with the reason in brackets.
  auto r = skiv({"run", "logs", "run_1", "--failed", "-n", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "X Test › 2 Run\nt3\nFAIL\n\n"
            "X Lint (Cancelled by ann)\nl1\nl2\n\n");
  auto as_json = skiv({"run", "logs", "run_1", "--failed", "-n", "1", "--json"});
  // A job-level failure has null step and name. A job without annotations has null annotations.
  EXPECT_EQ(json::parse(as_json.out), json::parse(R"([
      {"job": "Test", "job_id": "job_2", "step": 2, "name": "Run", "state": "failure",
       "lines": ["FAIL"], "annotations": [{"level": "error", "message": "boom"}]},
      {"job": "Lint", "job_id": "job_3", "step": null, "name": null, "state": "cancelled",
       "reason": "Cancelled by ann", "lines": ["l2"], "annotations": null}])"));

  // The ##[group] and ##[endgroup] marker lines are left out. t1 and t2 now show because no -n is
  // given.
  auto view = skiv({"run", "view", "run_1", "--log-failed", "-j", "test"});
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_NE(view.out.find("\n\nX Test › 2 Run\nt1\nt2\nt3\nFAIL\n\n"), std::string::npos) << view.out;
}

TEST_F(RunTest, FailedLogsOfAGreenRunSaySo) {
  // With nothing failing, standard output stays empty and the conclusion is named on standard
  // error. JSON gives [].
  stub.on("GET", kRuns + "/run_1", {200, R"({"id": "run_1", "status": "completed", "conclusion": "success",
      "jobs": [{"id": "job_1", "name": "Build", "status": "completed", "conclusion": "success"}]})"});
  auto r = skiv({"run", "logs", "run_1", "--failed"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No failing steps in this run (success).\n");
  auto as_json = skiv({"run", "logs", "run_1", "-f", "--json"});
  EXPECT_EQ(as_json.out, "[]\n");
  EXPECT_EQ(as_json.err, "");
}

TEST_F(RunTest, LogLinesAreSanitisedOnATerminalOnly) {
  // The log text holds a raw escape sequence. It passes through unchanged on a pipe, but on a
  // terminal it is shown as the text "\x1b".
  stub.on("GET", kRuns + "/run_1", {200, R"({"id": "run_1", "jobs": [{"id": "job_1", "name": "B",
      "started_at": "2020-01-02T03:04:05Z"}]})"});
  stub.on("GET", "/repos/octo/tools/actions/jobs/job_1/logs",
          {200, R"({"chunks": [{"seq": 1, "text": "a\u001b[2Jb\n"}], "done": true})"});
  auto piped = skiv({"run", "logs", "run_1"});
  EXPECT_NE(piped.out.find("a\x1b[2Jb\n"), std::string::npos);
  auto shown = on_terminal({"run", "logs", "run_1"});
  EXPECT_NE(shown.out.find("a\\x1b[2Jb\n"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("a\x1b[2Jb"), std::string::npos);
}

TEST_F(RunTest, RerunSendsTheChosenOperation) {
  // One route each for a whole-run rerun, a failed-jobs rerun and a single-job rerun. Each reply
  // gives the attempt number printed in the message.
  stub.on("POST", kRuns + "/run_1/rerun", {200, R"({"id": "run_1", "attempt": 2})"});
  stub.on("POST", kRuns + "/run_1/rerun-failed-jobs", {200, R"({"id": "run_1", "attempt": 3})"});
  stub.on("POST", "/repos/octo/tools/actions/jobs/job_7/rerun", {200, R"({"attempt": 4})"});
  const struct {
    std::vector<std::string> args;
    std::string target, body, err, out;
  } kCases[] = {
      {{"run_1"}, "POST " + kRuns + "/run_1/rerun", "{}", "✓ Rerunning run_1 (attempt 2)\n", kRunUrl},
      {{"run_1", "--failed", "-d"}, "POST " + kRuns + "/run_1/rerun-failed-jobs", R"({"debug":true})",
       "✓ Rerunning the failed jobs of run_1 (attempt 3)\n", kRunUrl},
      // A job is named by its id; the RUN beside it is not read.
      {{"not a run", "--job", "job_7"}, "POST /repos/octo/tools/actions/jobs/job_7/rerun", "{}",
       "✓ Rerunning job job_7 (attempt 4)\n", kSite + "/octo/tools/actions/runs/"},
  };
  // Each case checks the request, the body ({} or {"debug":true} for -d), the notice on standard
  // error and the printed address.
  for (const auto& c : kCases) {
    std::vector<std::string> args{"run", "rerun"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(targets().back(), c.target);
    EXPECT_EQ(stub.requests().back().body, c.body);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, c.out + "\n");
  }
  // --failed and --job together are refused with status 2.
  auto both = skiv({"run", "rerun", "run_1", "--failed", "--job", "x"});
  EXPECT_EQ(both.status, 2);
}

TEST_F(RunTest, CancelReportsOrPassesOnTheServicesRefusal) {
  stub.on("POST", kRuns + "/run_1/cancel", {200, R"({"id": "run_1", "status": "cancelled"})"});
  auto r = skiv({"run", "cancel", "run_1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Cancelling run_1\n");
  EXPECT_EQ(r.out, kRunUrl + "\n");
  auto as_json = skiv({"run", "cancel", "run_1", "--jq", ".status"});
  EXPECT_EQ(as_json.out, "cancelled\n");

  // A 409 refusal ends with status 1 and nothing on standard output. The service's message appears
  // on standard error.
  stub.on("POST", kRuns + "/run_2/cancel", {409, R"({"message": "The run has finished."})"});
  auto refused = skiv({"run", "cancel", "run_2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("The run has finished."), std::string::npos) << refused.err;
}

}  // namespace
}  // namespace skiv::test::run_e2e

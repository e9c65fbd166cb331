// `skiv pr checks`: one look, and watching across looks whose answers change.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "e2e/pr_world.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::pr_checks_e2e {
namespace {

// The head commit; messages shorten it to its first seven characters, "abc1234".
const std::string kHead = "abc1234def";
// Both check lookups are addressed by the head commit that the pull request reports.
const std::string kRuns = kRepoPath + "/commits/" + kHead + "/check-runs";
const std::string kStatuses = kRepoPath + "/commits/" + kHead + "/status";

class PrChecksTest : public ::testing::Test, public PrWorld {
 protected:
  // Every test starts with pull 7 at kHead and no statuses; each test supplies its own check runs.
  void SetUp() override {
    stub.on("GET", kPulls + "/7",
            {200, R"({"pull": {"number": 7, "head_commit": ")" + kHead + R"("}})"});
    stub.on("GET", kStatuses, {200, R"({"statuses": []})"});
  }
  // Answers the check runs with `looks[i]` on the i-th look, the last one from then on.
  void runs_per_look(std::vector<std::string> looks) {
    // The counter lives in a shared_ptr so that every copy of the lambda the stub keeps counts the
    // same looks; it is atomic because the stub may answer from another thread.
    auto count = std::make_shared<std::atomic<std::size_t>>(0);
    stub.on("GET", kRuns, [count, looks](const Recorded&) {
      std::size_t i = (*count)++;
      // std::min holds the index at the last answer, so later looks repeat it.
      return Reply{200, looks[std::min(i, looks.size() - 1)]};
    });
  }
  // Counts check-run requests by path; each look makes exactly one.
  std::size_t looks() const {
    std::size_t n = 0;
    for (const auto& r : stub.requests()) n += r.path == kRuns;
    return n;
  }
};

// Builds one check-run object whose html_url ends in its name, so every row shows which run it
// came from.
std::string run_json(std::string_view name, std::string_view status, std::string_view conclusion) {
  return R"({"name": ")" + std::string(name) + R"(", "status": ")" + std::string(status) +
         R"(", "conclusion": ")" + std::string(conclusion) + R"(", "html_url": "https://ci/)" +
         std::string(name) + R"("})";
}

// Joins the items with commas into a check_runs array; no items give {"check_runs": []}.
std::string runs(std::initializer_list<std::string> items) {
  std::string out = R"({"check_runs": [)";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ",";
    out += item;
    first = false;
  }
  return out + "]}";
}

// The exit status follows the buckets: 1 if any check fails, else 8 if any is pending, else 0. The
// first case has no failure and one in_progress run, so 8. The second has a failure beside a
// queued run, so 1.
TEST_F(PrChecksTest, OneLookPrintsRowsAndTheSummaryAndEndsWithTheBucketStatus) {
  const struct {
    std::string answer;
    int status;
    std::string out;
    std::string err;
  } kCases[] = {
      {runs({run_json("build", "completed", "success"), run_json("lint", "completed", "neutral"),
             run_json("test", "in_progress", "failure")}),
       8,
       "✓ build\tsuccess\t\thttps://ci/build\n✓ lint\tneutral\t\thttps://ci/lint\n"
       "* test\tin_progress\t\thttps://ci/test\n",
       "0 failing, 1 pending, 2 passing, 0 skipped\n"},
      {runs({run_json("build", "completed", "failure"), run_json("test", "queued", ""),
             run_json("docs", "completed", "skipped")}),
       1,
       "X build\tfailure\t\thttps://ci/build\n* test\tqueued\t\thttps://ci/test\n"
       "- docs\tskipped\t\thttps://ci/docs\n",
       "1 failing, 1 pending, 0 passing, 1 skipped\n"},
      {runs({run_json("build", "completed", "passed")}), 0, "✓ build\tpassed\t\thttps://ci/build\n",
       "0 failing, 0 pending, 1 passing, 0 skipped\n"},
      {runs({}), 0, "", "No checks reported for #7 at abc1234.\n"},
  };
  for (const auto& c : kCases) {
    stub.on("GET", kRuns, {200, c.answer});
    auto r = skiv({"pr", "checks", "7"});
    EXPECT_EQ(r.status, c.status) << c.answer;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Requests pile up across the cases, so indices 0–2 are the first case's: the pull, then the
  // check runs, then the statuses.
  EXPECT_EQ(stub.requests()[0].target, kPulls + "/7");
  EXPECT_EQ(stub.requests()[1].target, kRuns);
  EXPECT_EQ(stub.requests()[2].target, kStatuses);
}

// Check runs come first, then statuses. A workflow name is put before the run's name ("CI /
// build"), and 00:00:00 to 00:01:30 shows as 1m30s. Without html_url the row falls back to
// details_url.
TEST_F(PrChecksTest, RecordsJoinRunsAndStatusesInTheServiceOrder) {
  stub.on("GET", kRuns, {200, R"({"check_runs": [
    {"name": "build", "status": "completed", "conclusion": "success", "id": 4,
     "workflow": {"name": "CI"}, "html_url": "h", "details_url": "d",
     "started_at": "2020-01-01T00:00:00Z", "completed_at": "2020-01-01T00:01:30Z"},
    {"name": "lint", "status": "completed", "details_url": "d2"}]})"});
  stub.on("GET", kStatuses, {200, R"({"statuses": [
    {"context": "deploy", "state": "error", "target_url": "t", "description": "boom",
     "updated_at": "2020-01-01T00:02:00Z"}]})"});
  auto r = skiv({"pr", "checks", "7"});
  // The status in state "error" counts as failing, so the exit is 1.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "✓ CI / build\tsuccess\t1m30s\th\n* lint\t\t\td2\nX deploy\terror\t\tt\n");
  // In JSON the keys are sorted and missing values are null. The status record takes completed_at
  // from updated_at and adds its description in place of an id.
  r = skiv({"pr", "checks", "7", "--json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.out,
      R"([{"bucket":"pass","completed_at":"2020-01-01T00:01:30Z","id":4,"kind":"check_run",)"
      R"("name":"CI / build","started_at":"2020-01-01T00:00:00Z","state":"success","url":"h"},)"
      R"({"bucket":"pending","completed_at":null,"id":null,"kind":"check_run","name":"lint",)"
      R"("started_at":null,"state":"","url":"d2"},)"
      R"({"bucket":"fail","completed_at":"2020-01-01T00:02:00Z","description":"boom",)"
      R"("kind":"status","name":"deploy","started_at":null,"state":"error","url":"t"}])"
      "\n");
  EXPECT_EQ(r.err, "");
}

// Without head_commit there is nothing to look up, so the pull is the only request.
TEST_F(PrChecksTest, APullRequestWithoutCommitsSaysSo) {
  stub.on("GET", kPulls + "/7", {200, R"({"number": 7})"});
  auto r = skiv({"pr", "checks", "7"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "#7 has no commits yet.\n");
  EXPECT_EQ(stub.requests().size(), 1u);
}

// Off a terminal, a line is printed only for a check whose state differs from the last look. The
// five identical looks add nothing after the first, and the summary comes once, on stderr, after
// the sixth look passes.
TEST_F(PrChecksTest, WatchOffATerminalPrintsStateChangesUntilTheChecksPass) {
  const std::string pending =
      runs({run_json("build", "in_progress", ""), run_json("lint", "completed", "success")});
  runs_per_look({pending, pending, pending, pending, pending,
                 runs({run_json("build", "completed", "success"),
                       run_json("lint", "completed", "success")})});
  // --interval 0 makes the looks follow one another with no wait.
  auto r = skiv({"pr", "checks", "7", "--watch", "--interval", "0"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "build\tin_progress\thttps://ci/build\nlint\tsuccess\thttps://ci/lint\n"
            "build\tsuccess\thttps://ci/build\n");
  EXPECT_EQ(r.err, "0 failing, 0 pending, 2 passing, 0 skipped\n");
  EXPECT_EQ(looks(), 6u);
}

// At the second look build has failed while test is still queued; --fail-fast stops there, so the
// third answer is never asked for.
TEST_F(PrChecksTest, WatchWithFailFastStopsAtTheFirstFailure) {
  runs_per_look({runs({run_json("build", "queued", ""), run_json("test", "queued", "")}),
                 runs({run_json("build", "completed", "failure"), run_json("test", "queued", "")}),
                 runs({run_json("build", "completed", "failure"),
                       run_json("test", "completed", "success")})});
  auto r = skiv({"pr", "checks", "7", "-w", "--fail-fast", "-i", "0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(looks(), 2u);
  EXPECT_EQ(r.out,
            "build\tqueued\thttps://ci/build\ntest\tqueued\thttps://ci/test\n"
            "build\tfailure\thttps://ci/build\n");
  EXPECT_EQ(r.err, "1 failing, 1 pending, 0 passing, 0 skipped\n");
}

TEST_F(PrChecksTest, WatchAsJsonPrintsOnlyTheFinalRecords) {
  runs_per_look(
      {runs({run_json("build", "queued", "")}), runs({run_json("build", "completed", "failed")})});
  // While watching, JSON output and --jq print only the last look's records and leave stderr
  // empty.
  auto r = skiv({"pr", "checks", "7", "--watch", "-i", "0", "--jq", ".[].state"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "failed\n");
  EXPECT_EQ(r.err, "");
}

// On a terminal each look clears the screen and homes the cursor. Only the first look shows the
// title. Column widths follow the widest value, so STATE narrows once "in_progress" is gone.
// NO_COLOR keeps the marks uncoloured.
TEST_F(PrChecksTest, WatchOnATerminalRedrawsEachLook) {
  runs_per_look({runs({run_json("build", "in_progress", "")}),
                 runs({run_json("build", "completed", "success")})});
  auto r =
      run_on_terminal(box, {"--repo", "octo/tools", "pr", "checks", "7", "-w", "-i", "0"}, [&] {
        auto e = env();
        e["NO_COLOR"] = "1";
        return e;
      }());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "\x1b[2J\x1b[HChecks for #7 at abc1234\n"
            "CHECK    STATE        TOOK  URL\n"
            "* build  in_progress        https://ci/build\n"
            "\n0 failing, 1 pending, 0 passing, 0 skipped\n"
            "\x1b[2J\x1b[H"
            "CHECK    STATE    TOOK  URL\n"
            "✓ build  success        https://ci/build\n"
            "\n0 failing, 0 pending, 1 passing, 0 skipped\n");
}

// The run runs in bash: head -c 1 exits after one byte, so later writes by skiv go into a closed
// pipe. PIPESTATUS[0] is skiv's own exit status, which must be 1.
TEST_F(PrChecksTest, WatchIntoAClosedPipeEndsWithStatusOne) {
  // The check changes its state on every look, so every look writes a line.
  auto count = std::make_shared<std::atomic<std::size_t>>(0);
  stub.on("GET", kRuns, [count](const Recorded&) {
    // Because the state changes on every look, every look writes a line, and a write reaches the
    // closed pipe rather than the watch going on quietly.
    const char* state = (*count)++ % 2 == 0 ? "queued" : "in_progress";
    return Reply{200, runs({run_json("build", state, "")})};
  });
  // The box's base environment, overlaid with the test environment, because run_program gets no
  // environment of its own here.
  auto e = box.env;
  for (const auto& [k, v] : env()) e[k] = v;
  auto r = run_program({"bash", "-c",
                        "'" + std::string(SKIV_BIN) +
                            "' --repo octo/tools pr checks 7 -w -i 0 | head -c 1 >/dev/null; "
                            "echo ${PIPESTATUS[0]}"},
                       e);
  EXPECT_EQ(r.out, "1\n") << r.err;
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace skiv::test::pr_checks_e2e

// `skiv work events`, with and without --follow, and `skiv work dispatch`, against a stub
// service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "e2e/work_fixture.hpp"

namespace skiv::test::work_events_e2e {
namespace {

// Drives `skiv work events` and `skiv work dispatch` through WorkFixture against the stub.
// One-shot listings are checked for order, filter encoding, limits and JSON lines. Follow mode
// uses handlers that script a reply for each request, covering the starting cursor, retries,
// sign-in errors, pacing after empty answers, a service that ignores the cursor and a closed
// output pipe. Follow runs send an unfiltered limit=1 probe, then a request for past events, then
// held requests with after=, wait=25 and limit=200. Dispatch tests check the body sent and how
// output splits between stdout and stderr.
const std::string kEvents = "/repos/octo/tools/events";

using WorkEventsTest = WorkFixture;

// Served newest first. Each printed line is tab-separated: the time with its T and Z removed, the
// type, #issue or #pull, the check name and conclusion, and the id.
const char* kThree = R"({"events": [
  {"id": "evt_3", "time": "2024-05-01T10:02:00Z", "type": "claim.released", "data": {"issue": 4}},
  {"id": "evt_2", "time": "2024-05-01T10:01:00Z", "type": "integration.failed",
   "data": {"check": {"name": "ci", "conclusion": "failure"}, "pull": 9}},
  {"id": "evt_1", "time": "2024-05-01T10:00:00Z", "type": "claim.created", "data": {"issue": 4}}
]})";

// Type filters are trimmed, empty ones are dropped, and the rest are joined by commas (%2C);
// issues are joined the same way. The default limit is 20. The client does not filter the answer,
// so all three events print, oldest first.
TEST_F(WorkEventsTest, PastEventsOldestFirstWithTheFilters) {
  stub.on("GET", kEvents, {200, kThree});
  auto r = skiv({"work", "events", "--type", " claim.created ", "--type", "", "--type", "x",
                 "--issue", "4", "--issue", "9", "--since", "2024-05-01T00:00:00Z"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2024-05-01 10:00:00\tclaim.created\t#4\t\tevt_1\n"
            "2024-05-01 10:01:00\tintegration.failed\t#9\tci failure\tevt_2\n"
            "2024-05-01 10:02:00\tclaim.released\t#4\t\tevt_3\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(targets(),
            std::vector<std::string>{
                kEvents + "?limit=20&types=claim.created%2Cx&numbers=4%2C9&since=2024-05-"
                          "01T00%3A00%3A00Z"});
}

// Cases: limit 2 keeps the two newest (evt_3 and evt_2) and prints them oldest first. Limit 0 asks
// for 1 but prints nothing, with the no-match note on stderr. +500 is capped at 200. After an id,
// limit 1 keeps the first event in service order, evt_3.
TEST_F(WorkEventsTest, TheLimitCutsAndCapsWhatIsAskedFor) {
  stub.on("GET", kEvents, {200, kThree});
  const struct {
    std::vector<std::string> args;
    std::string out, err, target;
  } kCases[] = {
      {{"--limit", "2"},
       "2024-05-01 10:01:00\tintegration.failed\t#9\tci failure\tevt_2\n"
       "2024-05-01 10:02:00\tclaim.released\t#4\t\tevt_3\n",
       "",
       kEvents + "?limit=2"},
      {{"--limit", "0"}, "", "No events in octo/tools that match.\n", kEvents + "?limit=1"},
      {{"--limit", "+500"},
       "2024-05-01 10:00:00\tclaim.created\t#4\t\tevt_1\n"
       "2024-05-01 10:01:00\tintegration.failed\t#9\tci failure\tevt_2\n"
       "2024-05-01 10:02:00\tclaim.released\t#4\t\tevt_3\n",
       "",
       kEvents + "?limit=200"},
      // After an id the events come in the service's order, cut to the limit too.
      {{"--after", "evt_0", "--limit", "0"},
       "",
       "No events in octo/tools that match.\n",
       kEvents + "?after=evt_0&limit=1"},
      {{"--after", "evt_0", "--limit", "1"},
       "2024-05-01 10:02:00\tclaim.released\t#4\t\tevt_3\n",
       "",
       kEvents + "?after=evt_0&limit=1"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"work", "events"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.target;
    EXPECT_EQ(r.err, c.err) << c.target;
    EXPECT_EQ(stub.requests().back().target, c.target);
  }
}

// Field selection keeps only id and type, one compact object per line, oldest first. An empty list
// prints nothing, not even the no-match note.
TEST_F(WorkEventsTest, JsonIsOneCompactObjectALine) {
  stub.on("GET", kEvents, {200, kThree});
  auto r = skiv({"--json", "id,type", "work", "events", "--limit", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"id\":\"evt_2\",\"type\":\"integration.failed\"}\n"
            "{\"id\":\"evt_3\",\"type\":\"claim.released\"}\n");
  stub.on("GET", kEvents, {200, R"({"events": []})"});
  auto empty = skiv({"--json", "", "work", "events"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "");
}

// Answers the probe, the past events and then each following request from a list, in turn;
// the last answer repeats.
class Sequence {
 public:
  explicit Sequence(std::vector<Reply> replies) : replies_(std::move(replies)) {}
  // The atomic post-increment gives each call its own index even if handlers overlap. min pins
  // later calls to the last reply: with five replies, the sixth and later calls get replies_[4].
  // replies_ must not be empty.
  Reply next() {
    const std::size_t i = count_++;
    return replies_[std::min(i, replies_.size() - 1)];
  }

 private:
  std::vector<Reply> replies_;
  std::atomic<std::size_t> count_{0};
};

// Trace: the probe's evt_5 sets the cursor; the past evt_4 prints with an empty time; the 502
// prints a retry note and the same request is sent again; the bare-array reply prints evt_6, does
// not print evt_4 a second time, and moves the cursor to evt_4, its last id; the 401 ends the run
// with status 4.
TEST_F(WorkEventsTest, FollowRetriesAfterAFailureAndEndsOnASignInError) {
  Sequence replies({
      {200, R"({"events": [{"id": "evt_5", "type": "newest"}]})"},  // the probe
      {200, R"({"events": [{"id": "evt_4", "type": "past"}]})"},    // the past events
      {502, R"({"message": "Bad gateway."})"},
      {200, R"([{"id": "evt_6", "type": "claim.created", "time": "2024-05-01T10:00:00Z"},
               {"id": "evt_4", "type": "again"}])"},
      {401, R"({"message": "Bad credentials."})"},
  });
  stub.on("GET", kEvents, [&](const Recorded&) { return replies.next(); });
  auto r = skiv({"work", "events", "--follow", "--type", "claim.created"});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.out,
            "\tpast\t\t\tevt_4\n"
            "2024-05-01 10:00:00\tclaim.created\t\t\tevt_6\n");
  EXPECT_TRUE(
      r.err.starts_with("skiv: Bad gateway. Trying again in 1s.\n"
                        "skiv: following octo/tools again.\n"
                        "skiv: "))
      << r.err;
  // The cursor starts at the unfiltered probe's newest event, whatever the filters show.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           kEvents + "?limit=1",
                           kEvents + "?limit=20&types=claim.created",
                           kEvents + "?after=evt_5&wait=25&limit=200&types=claim.created",
                           kEvents + "?after=evt_5&wait=25&limit=200&types=claim.created",
                           kEvents + "?after=evt_4&wait=25&limit=200&types=claim.created",
                       }));
}

// With --after there is no probe: the past request starts at evt_7 and following starts at evt_9,
// the last past id. With no events anywhere, the cursor falls back to evt_0.
TEST_F(WorkEventsTest, FollowAfterAnIdStartsAfterTheLastPastEvent) {
  Sequence replies({
      {200, R"({"events": [{"id": "evt_8"}, {"id": "evt_9"}]})"},
      {401, R"({"message": "Bad credentials."})"},
  });
  stub.on("GET", kEvents, [&](const Recorded&) { return replies.next(); });
  auto r = skiv({"work", "events", "--follow", "--after", "evt_7"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(targets(), (std::vector<std::string>{kEvents + "?after=evt_7&limit=20",
                                                 kEvents + "?after=evt_9&wait=25&limit=200"}));

  Sequence none({{200, "[]"}, {200, "[]"}, {401, "{}"}});
  stub.on("GET", kEvents, [&](const Recorded&) { return none.next(); });
  auto from_nothing = skiv({"work", "events", "--follow"});
  EXPECT_EQ(from_nothing.status, 4);
  EXPECT_EQ(from_nothing.out, "");
  EXPECT_EQ(stub.requests().back().target, kEvents + "?after=evt_0&wait=25&limit=200");
}

// Requests without wait= are the probe and the past fetch, and they get empty answers. The lock
// guards first, since handlers may overlap. Exactly four requests means the client waited at least
// 1.5 s after the quick empty held answer before asking again.
TEST_F(WorkEventsTest, AQuickEmptyAnswerIsNotAskedAgainAtOnce) {
  // Empty answers for a second and a half from the first held request, then a refusal: a
  // follower that pauses asks twice, one that spins many times.
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> first;
  stub.on("GET", kEvents, [&](const Recorded& request) -> Reply {
    if (request.target.find("wait=") == std::string::npos) return {200, "[]"};
    std::lock_guard held(lock);
    const auto now = std::chrono::steady_clock::now();
    if (!first) first = now;
    if (now - *first < std::chrono::milliseconds(1500)) return {200, "[]"};
    return {401, "{}"};
  });
  auto r = skiv({"work", "events", "--follow"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(stub.requests().size(), 4u);  // probe, past, and two held requests
}

// The probe and the past fetch are empty. Every held request then returns event "a" again, so
// after the cursor reaches "a" the same event comes back. The client prints it once, then exits 1
// naming the stub URL.
TEST_F(WorkEventsTest, AServiceThatIgnoresTheCursorEndsTheFollow) {
  Sequence replies({{200, "[]"}, {200, "[]"}, {200, R"([{"id": "a", "type": "t"}])"}});
  stub.on("GET", kEvents, [&](const Recorded&) { return replies.next(); });
  auto r = skiv({"work", "events", "--follow"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "\tt\t\t\ta\n");
  EXPECT_EQ(r.err, "skiv: " + stub.url() +
                       " cannot follow events: the skiv server is older than this CLI.\n");
}

// Each reply takes 50 ms and gives a new id. The probe takes e0, and the past fetch returns e1,
// which head -1 prints before closing the pipe. The next write fails, and PIPESTATUS[0] shows the
// client exited 1 rather than by signal. $0 is SKIV_BIN, and the environment is kept minimal.
TEST_F(WorkEventsTest, AClosedPipeEndsTheFollowWithStatusOne) {
  std::atomic<int> next{0};
  stub.on("GET", kEvents, [&](const Recorded&) -> Reply {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return {200, "[{\"id\": \"e" + std::to_string(next++) + "\", \"type\": \"t\"}]"};
  });
  auto r = run_program(
      {"bash", "-c",
       "\"$0\" --repo octo/tools work events --follow | head -1; echo \"${PIPESTATUS[0]}\"",
       SKIV_BIN},
      {{"SKIV_TOKEN", "t"},
       {"SKIV_API_URL", stub.url()},
       {"HOME", box.home()},
       {"SKIV_CONFIG_DIR", box.config_dir()},
       {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\tt\t\t\te1\n1\n");
}

// The command is the only stdout output, and the instruction note naming the issue goes to stderr.
// When the answer has no command, an empty line prints and the issue shows as #0. A title and body
// with no number are sent without a handoff key.
TEST_F(WorkEventsTest, DispatchHandOffPrintsTheCommandForTheUser) {
  stub.on(
      "POST", "/repos/octo/tools/agent-sessions",
      {200, R"({"issue": 12, "handoff": true, "command": "claude --plugin skiv 'work on #12'"})"});
  auto r = skiv({"work", "dispatch", "12", "--handoff", "--mode", "plan", "--instruction", "Go"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "claude --plugin skiv 'work on #12'\n");
  EXPECT_EQ(r.err,
            "Run this where the repository is checked out, with skiv's Claude Code plugin, to work "
            "on #12:\n");
  EXPECT_EQ(stub.requests().back().body,
            R"({"handoff":true,"instruction":"Go","issue":12,"mode":"plan"})");

  stub.on("POST", "/repos/octo/tools/agent-sessions", {200, R"({"handoff": true})"});
  auto bare = skiv({"work", "dispatch", "--title", "New", "--body", "B"});
  EXPECT_EQ(bare.out, "\n");
  EXPECT_EQ(bare.err,
            "Run this where the repository is checked out, with skiv's Claude Code plugin, to work "
            "on #0:\n");
  EXPECT_EQ(stub.requests().back().body, R"({"body":"B","title":"New"})");
}

// The session URL goes to stdout, and the session id, issue and provider URL go to stderr.
// --managed sends handoff false, while neither flag leaves the key out. A missing session id reads
// "a session".
TEST_F(WorkEventsTest, DispatchManagedPrintsTheSession) {
  stub.on("POST", "/repos/octo/tools/agent-sessions",
          {200, R"({"issue": 12, "handoff": false, "session_url": "https://skiv.dev/s/1",
                    "session": {"id": "ses_1"}, "provider_session_url": "https://claude.ai/x"})"});
  auto r = skiv({"work", "dispatch", "12", "--managed"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "https://skiv.dev/s/1\n");
  EXPECT_EQ(r.err,
            "Started ses_1 on #12 on the workspace's Anthropic account.\n"
            "On Anthropic: https://claude.ai/x\n");
  EXPECT_EQ(stub.requests().back().body, R"({"handoff":false,"issue":12})");

  stub.on("POST", "/repos/octo/tools/agent-sessions", {200, R"({"issue": 3})"});
  auto bare = skiv({"work", "dispatch", "3"});
  EXPECT_EQ(bare.out, "\n");
  EXPECT_EQ(bare.err, "Started a session on #3 on the workspace's Anthropic account.\n");
  EXPECT_EQ(stub.requests().back().body, R"({"issue":3})");

  auto json = skiv({"--jq", ".issue", "work", "dispatch", "3"});
  EXPECT_EQ(json.out, "3\n");
  EXPECT_EQ(json.err, "");

  // Asking for both modes must exit 2 without adding a request, so the count is taken first.
  const std::size_t before = stub.requests().size();
  auto both = skiv({"work", "dispatch", "3", "--managed", "--handoff"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(stub.requests().size(), before);
  stub.on("POST", "/repos/octo/tools/agent-sessions",
          {422, R"({"message": "This workspace has no Anthropic connection."})"});
  // A 422 refusal gives status 1 with the service message on stderr.
  auto refused = skiv({"work", "dispatch", "3", "--managed"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("This workspace has no Anthropic connection."), std::string::npos)
      << refused.err;
}

}  // namespace
}  // namespace skiv::test::work_events_e2e

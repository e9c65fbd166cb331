/*
 * Tests the follow loop and its helpers: since_value turning spans into timestamps, retry_delay's
 * backoff, SeenEvents' bounded memory of ids, and follow_events itself. follow_events is driven
 * through FollowSteps, a set of callbacks that Script fills. These give scripted fetch answers,
 * record prints, notices and sleeps, and run a fake clock. The clock moves only on sleep, or by
 * request_seconds on each fetch. Most tests end the loop with a scripted error that stops it, then
 * inspect which after ids were asked for, what was printed, the notices and the sleeps.
 */
#include <gtest/gtest.h>

#include <deque>

#include "commands/work.hpp"

namespace skiv {
namespace {

using commands::work::FollowSteps;
using commands::work::SeenEvents;
using Batch = Result<std::vector<JsonValue>>;

// Minute, hour and day spans, with surrounding blanks trimmed, are subtracted from the given now
// in milliseconds and written as UTC timestamps; "2h" at 12:00:00Z gives 10:00:00Z. Any other
// text, even "15x", comes back trimmed but otherwise unchanged.
TEST(SinceValue, SpansBecomeTimesOtherTextsStay) {
  // 2024-05-01T12:00:00Z
  constexpr std::int64_t kNowMs = 1714564800000;
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"15m", "2024-05-01T11:45:00Z"}, {" 2h ", "2024-05-01T10:00:00Z"},
      {"1d", "2024-04-30T12:00:00Z"},  {"2024-05-01T09:00:00Z", "2024-05-01T09:00:00Z"},
      {"  yesterday ", "yesterday"},   {"15x", "15x"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(commands::work::since_value(in, kNowMs), want) << in;
}

// The argument counts consecutive failures and the delay is 2^(f-1) seconds, held at 30. The sixth
// failure would give 32 and yields 30, and a count of 1000 still yields 30.
TEST(RetryDelay, DoublesUpToThirtySeconds) {
  const int kWant[] = {1, 2, 4, 8, 16, 30, 30, 30};
  for (std::uint64_t f = 1; f <= 8; ++f) {
    EXPECT_EQ(commands::work::retry_delay(f).count(), kWant[f - 1]) << f;
  }
  EXPECT_EQ(commands::work::retry_delay(1000).count(), 30);
}

// The first call with an id records it and returns true; a repeat returns false. Memory holds 1000
// ids and drops the oldest first: after "a" and 999 more ids, one more evicts "a" while "0" stays,
// and "a" then counts as new again.
TEST(SeenEvents, RemembersTheLastThousand) {
  SeenEvents seen;
  EXPECT_TRUE(seen.unseen_events("a"));
  EXPECT_FALSE(seen.unseen_events("a"));
  for (int i = 0; i < 999; ++i) EXPECT_TRUE(seen.unseen_events(std::to_string(i)));
  EXPECT_TRUE(seen.contains("a"));
  EXPECT_TRUE(seen.unseen_events("one more"));  // the 1001st pushes "a" out
  EXPECT_FALSE(seen.contains("a"));
  EXPECT_TRUE(seen.contains("0"));
  EXPECT_TRUE(seen.unseen_events("a"));
}

// The id is the only field that Script's print callback records.
JsonValue event(std::string id) { return JsonValue{{"id", std::move(id)}}; }

// A service, a clock and an output made of scripts: each pass takes the next answer, and time
// moves only when the loop sleeps (plus `slow` seconds for each request that should look held).
struct Script {
  // Answers are consumed front first, and each test queues enough of them for the loop to stop on
  // one.
  std::deque<Batch> answers;
  // The after id passed to each fetch, in order, showing where the loop resumed.
  std::vector<std::string> afters;
  std::vector<std::string> printed;
  std::string notices;
  // Seconds asked for on each sleep; the clock advances by the same amount.
  std::vector<long> sleeps;
  std::chrono::steady_clock::time_point now{};
  // Added to the clock on every fetch, so a request can look as if the service held it open.
  long request_seconds = 0;

  // json_mode sets quiet_recovery. The json-mode test shows this drops the "following again"
  // notice but keeps the failure notices.
  FollowSteps steps(bool json_mode = false) {
    return FollowSteps{
        .fetch =
            [this](const std::string& after) {
              afters.push_back(after);
              now += std::chrono::seconds(request_seconds);
              Batch next = std::move(answers.front());
              answers.pop_front();
              return next;
            },
        .print = [this](const JsonValue& e) -> Status {
          printed.push_back(e.value("id", ""));
          return {};
        },
        .notice = [this](std::string_view text) { notices += text; },
        .sleep =
            [this](std::chrono::seconds s) {
              sleeps.push_back(static_cast<long>(s.count()));
              now += s;
            },
        .now = [this] { return now; },
        .repo = "octo/tools",
        .api = "http://127.0.0.1:9",
        .quiet_recovery = json_mode,
    };
  }
};

Batch events(std::initializer_list<const char*> ids) {
  std::vector<JsonValue> out;
  for (const char* id : ids) out.push_back(event(id));
  return out;
}

// Failures retry after 1, 2 and 4 seconds, with the message trimmed and the delay shown. A success
// prints the "following again" notice and resets the backoff, so the next failure waits 1 second
// again. The after id moves to the last event of each batch, and e2, already printed, is not
// printed twice. The sign-in error is returned at once, with no retry.
TEST(FollowEvents, BacksOffAfterFailuresAndSaysWhenItRecovers) {
  Script script;
  script.answers = {
      std::unexpected(Error::failed("Could not reach x: refused  \n")),
      std::unexpected(Error::failed("HTTP 502")),
      std::unexpected(Error::failed("HTTP 503")),
      events({"e1", "e2"}),
      std::unexpected(Error::failed("HTTP 500")),
      events({"e2", "e3"}),
      std::unexpected(Error::sign_in("Sign in again.")),
  };
  SeenEvents seen;
  auto outcome = commands::work::follow_events(script.steps(), "evt_0", seen);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::SignIn);
  EXPECT_EQ(outcome.error().message, "Sign in again.");
  EXPECT_EQ(script.notices,
            "skiv: Could not reach x: refused Trying again in 1s.\n"
            "skiv: HTTP 502 Trying again in 2s.\n"
            "skiv: HTTP 503 Trying again in 4s.\n"
            "skiv: following octo/tools again.\n"
            "skiv: HTTP 500 Trying again in 1s.\n"
            "skiv: following octo/tools again.\n");
  EXPECT_EQ(script.sleeps, (std::vector<long>{1, 2, 4, 1}));
  EXPECT_EQ(script.printed, (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(script.afters,
            (std::vector<std::string>{"evt_0", "evt_0", "evt_0", "evt_0", "e2", "e2", "e3"}));
}

// The usage error also ends the loop at once, with no retry or notice.
TEST(FollowEvents, InJsonModeRecoversWithoutANotice) {
  Script script;
  script.answers = {std::unexpected(Error::failed("down")), events({"e1"}),
                    std::unexpected(Error::usage("bad"))};
  SeenEvents seen;
  auto outcome = commands::work::follow_events(script.steps(true), "x", seen);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::Usage);
  EXPECT_EQ(script.notices, "skiv: down Trying again in 1s.\n");
}

// When no time passes during a fetch, an empty batch is followed by a 2-second sleep. When each
// fetch takes 25 seconds, the request is taken as held by the service, and the loop asks again
// without sleeping. Sharing seen between the two runs is harmless because no ids arrive.
TEST(FollowEvents, AQuickEmptyAnswerWaitsAHeldOneDoesNot) {
  Script quick;
  quick.answers = {events({}), events({}), std::unexpected(Error::sign_in(""))};
  SeenEvents seen;
  (void)commands::work::follow_events(quick.steps(), "x", seen);
  EXPECT_EQ(quick.sleeps, (std::vector<long>{2, 2}));

  Script held;
  held.request_seconds = 25;
  held.answers = {events({}), events({}), std::unexpected(Error::sign_in(""))};
  (void)commands::work::follow_events(held.steps(), "x", seen);
  EXPECT_TRUE(held.sleeps.empty());
}

// e1 is seeded as seen, so only e2 prints from the first batch. The second answer, fetched after
// e2, repeats ids already seen; the loop treats this as a server that ignores after, and ends with
// an error naming the api URL.
TEST(FollowEvents, AServiceThatIgnoresAfterEndsIt) {
  Script script;
  script.answers = {events({"e1", "e2"}), events({"e1", "e2"})};
  SeenEvents seen;
  seen.unseen_events("e1");
  auto outcome = commands::work::follow_events(script.steps(), "e0", seen);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind, ErrorKind::Failed);
  EXPECT_EQ(outcome.error().message,
            "http://127.0.0.1:9 cannot follow events: the skiv server is older than this CLI.");
  EXPECT_EQ(script.printed, std::vector<std::string>{"e2"});
}

// The print error is returned as it is, ending the loop within the first batch, so one answer is
// enough.
TEST(FollowEvents, APrintingFailureEndsIt) {
  Script script;
  script.answers = {events({"e1", "e2"})};
  auto steps = script.steps();
  steps.print = [](const JsonValue&) -> Status { return fail("disk full"); };
  SeenEvents seen;
  auto outcome = commands::work::follow_events(steps, "e0", seen);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "disk full");
}

}  // namespace
}  // namespace skiv

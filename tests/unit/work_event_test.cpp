/*
 * Checks three pure formatters: check_bucket sorting a check state into a bucket, failure_lines
 * summarising one failure or blocker from JSON, and event_line rendering one followed event. Each
 * test is a table of input and exact expected string, run with piped settings or with terminal
 * settings built by terminal(). The event tests pin two layouts: tab-separated fields off a
 * terminal, and painted, space-separated fields on one.
 */
#include <gtest/gtest.h>

#include "commands/check_bucket.hpp"
#include "commands/work.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

// Fixed at width 80, so only the colour flag differs between the painted and plain terminal cases.
OutputSettings terminal(bool color) { return {.width = 80, .is_tty = true, .color = color}; }
using test::kPiped;

// Matching is exact and case-sensitive: "Failure", "" and "queued" all land in pending. The short
// spellings "failed" and "passed" are accepted alongside the longer service states.
TEST(CheckBucket, SortsStatesIntoFourBuckets) {
  const struct {
    std::string_view state, bucket;
  } kCases[] = {
      {"error", "fail"},     {"stale", "fail"},        {"failure", "fail"},
      {"timed_out", "fail"}, {"cancelled", "fail"},    {"action_required", "fail"},
      {"startup_failure", "fail"}, {"success", "pass"}, {"neutral", "pass"},
      {"skipped", "skip"},   {"queued", "pending"},    {"", "pending"},
      {"Failure", "pending"}, {"failed", "fail"}, {"passed", "pass"},
  };
  for (auto [state, bucket] : kCases) EXPECT_EQ(commands::pr::check_bucket(state), bucket) << state;
}

// The cases show an order of sources. First a check with its combination and landed pulls, then
// other_pull with files, then blocked_by. After those come the first line of a non-blank title,
// then summary, decision.summary, claim.note, session.title and reason. Number lists drop
// non-numbers and negatives and take "number" from objects. A check without a name is called
// "check". Leading blanks of a title are dropped and trailing ones kept.
TEST(FailureLines, SummariseAnIntegrationFailure) {
  const struct {
    std::string_view failure, want;
  } kCases[] = {
      {R"({"check":{"name":"ci","conclusion":"failure"},"combination":[3,{"number":4},"x",-1],)"
       R"("landed":[{"number":2}]})",
       "ci failure with #3, #4 (since it branched: #2 landed)"},
      {R"({"check":{"name":"build"}})", "build"},
      {R"({"check":{"conclusion":"failure"},"combination":[]})", "check failure"},
      {R"({"check":{"name":"build"},"combination":[5]})", "build  with #5"},
      {R"({"check":"ci","other_pull":9,"files":["a.c",1,"b.c"]})", "overlaps #9: a.c, b.c"},
      {R"({"other_pull":9})", "overlaps #9: "},
      {R"({"blocked_by":[]})", "waits on nothing"},
      {R"({"blocked_by":[1,{"number":2}]})", "waits on #1, #2"},
      {R"({"blocked_by":null,"title":"  first line  \nsecond  "})", "first line  "},
      {R"({"blocked_by":"x","summary":"s"})", "s"},
      {R"({"title":"   ","decision":{"summary":"use sqlite"},"note":"n"})", "use sqlite"},
      {R"({"claim":{"note":"cn"},"reason":"r"})", "cn"},
      {R"({"session":{"title":"st"},"reason":"r"})", "st"},
      {R"({"reason":"gone"})", "gone"},
      {R"({"other_pull":-1,"title":7})", ""},
      {"null", ""},
  };
  for (auto [failure, want] : kCases) {
    EXPECT_EQ(commands::work::failure_lines(JsonValue::parse(failure)), want) << failure;
  }
}

// Off a terminal the fields are time, type, item number, text and id, always joined by four tabs,
// even when empty. The time's "T" becomes a space and the fraction and zone are dropped. The
// number comes from data.issue before data.pull, or from data.claim.issue, as an integer or an
// object's "number"; a string, negative or fractional value gives nothing. Control bytes are left
// as they are.
TEST(EventLine, OffATerminalFiveTabSeparatedFields) {
  const struct {
    std::string_view event, want;
  } kCases[] = {
      {R"({"time":"2024-05-01T10:00:00.123+02:00","type":"claim.created","id":"evt_1",)"
       R"("data":{"issue":12,"note":"mine"}})",
       "2024-05-01 10:00:00\tclaim.created\t#12\tmine\tevt_1"},
      {R"({"time":"2024-05-01T10:00:00Z","type":"x"})", "2024-05-01 10:00:00\tx\t\t\t"},
      {R"({"time":"2024-05-01T10:00:00","type":"x"})", "2024-05-01 10:00:00\tx\t\t\t"},
      {R"({"time":"Tuesday","type":"x"})", " uesday\tx\t\t\t"},
      {R"({"time":"2024-05-01T10:00:0\u00e9","type":"x"})", "2024-05-01 10:00:0\u00e9\tx\t\t\t"},
      {R"({})", "\t\t\t\t"},
      {R"({"type":"t","data":{"number":"1","pull":{"number":3},"issue":{"number":2}}})",
       "\tt\t#2\t\t"},
      {R"({"type":"t","data":{"pull":5,"number":-1}})", "\tt\t#5\t\t"},
      {R"({"type":"t","data":{"pull":{"number":3}}})", "\tt\t#3\t\t"},
      {R"({"type":"t","data":{"claim":{"issue":8}}})", "\tt\t#8\t\t"},
      {R"({"type":"t","data":{"claim":{"issue":8.5}}})", "\tt\t\t\t"},
      {R"({"type":"t","data":{"title":"a\u001bb"}})", "\tt\t\ta\x1b" "b\t"},  // unchanged off it
  };
  for (auto [event, want] : kCases) {
    EXPECT_EQ(commands::work::event_line(kPiped, JsonValue::parse(event)), want) << event;
  }
}

// On a terminal, fields are separated by single spaces, and the time and id are dimmed. The type
// is red (31) for failures and expiry, yellow (33) for overlaps, dependencies and handoffs, green
// (32) for passes and merges, and cyan (36) otherwise. The rows "failed.passed" (red) and "overla"
// (cyan) show the choice rests on whole words in the type.
TEST(EventLine, OnATerminalPaintedAndSpaceSeparated) {
  const auto on = terminal(true);
  // These build the expected SGR wrappers independently of the code under test.
  const auto dim = [](std::string_view t) { return "\x1b[2m" + std::string(t) + "\x1b[0m"; };
  const auto in = [](std::string_view code, std::string_view t) {
    return "\x1b[" + std::string(code) + "m" + std::string(t) + "\x1b[0m";
  };
  const struct {
    std::string_view type, code;
  } kColours[] = {
      {"integration.failed", "31"}, {"claim.expired", "31"},     {"expired", "31"},
      {"overlap.detected", "33"},   {"dependency.added", "33"},  {"claim.handoff", "33"},
      {"check.passed", "32"},       {"pull.merged", "32"},       {"claim.created", "36"},
      {"failed.passed", "31"},      {"overla", "36"},            {"passed", "32"},
  };
  for (auto [type, code] : kColours) {
    // Every row uses the same event except for its type, so a mismatch points only at the colour
    // choice.
    JsonValue event = {{"time", "2024-05-01T10:00:00Z"}, {"type", type}, {"id", "evt_9"},
                       {"data", {{"pull", 4}, {"reason", "why"}}}};
    EXPECT_EQ(commands::work::event_line(on, event),
              dim("2024-05-01 10:00:00") + " " + in(code, type) + " #4 why " + dim("evt_9"))
        << type;
  }
  // Without colour; nothing but the time and the type; service text sanitised.
  EXPECT_EQ(commands::work::event_line(terminal(false), JsonValue::parse(R"({"type":"t"})")),
            " t ");
  // On a terminal, ESC, CR and BEL in service text print as \x escapes even without colour.
  EXPECT_EQ(commands::work::event_line(
                terminal(false),
                JsonValue::parse(R"({"type":"a\u001b[2J","id":"\u0007","data":{"note":"x\ry"}})")),
            " a\\x1b[2J x\\x0dy \\x07");
}

}  // namespace
}  // namespace skiv

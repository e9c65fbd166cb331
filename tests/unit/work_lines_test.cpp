/*
 * Tests the line formatters for claims, decisions and blocked items, plus expiry_text, each
 * against a fixed now in seconds. Rows pair JSON input with the exact line expected: kPiped gives
 * plain text, and kColour gives ANSI-painted text that in() rebuilds. The cases pin which fields
 * are read, which spellings of the user are accepted, and what is printed when a field is missing
 * or has the wrong type.
 */
#include <gtest/gtest.h>

#include "commands/work.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

using test::kPiped;
using test::kColour;

// 2024-05-01T12:00:00Z
constexpr std::int64_t kNow = 1714564800;

// Wraps text in an SGR code and a reset, so expected painted strings can be written piece by
// piece.
std::string in(std::string_view code, std::string_view text) {
  return "\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
}

// A future time prints as the span left. Under an hour it is minutes and seconds ("25m0s"), or
// seconds alone ("1s"); longer spans are hours and minutes ("2h30m"). A time at or before now is
// "expired", and text that is not a timestamp, the empty string included, comes back as it is.
TEST(ExpiryText, InTheFutureThePastAndNoTime) {
  const struct {
    std::string_view at, want;
  } kCases[] = {
      {"2024-05-01T12:25:00Z", "in 25m0s"},
      {"2024-05-01T12:00:01Z", "in 1s"},
      {"2024-05-01T14:30:00+00:00", "in 2h30m"},
      {"2024-05-01T12:00:00Z", "expired"},  // at the very second
      {"2024-05-01T11:00:00Z", "expired"},
      {"tomorrow", "tomorrow"},
      {"", ""},
  };
  for (auto [at, want] : kCases) EXPECT_EQ(commands::work::expiry_text(at, kNow), want) << at;
}

// The pieces come in this order: user, harness in parentheses, "on #issue", state, age after
// "since", span after ", expires", name after ", handed to", then the trimmed note after ": ". The
// user may be user.username, author or actor, else "someone". An empty harness, blank note,
// negative issue, empty state and the state "active" are left out. A released claim shows its
// state and drops the expiry.
TEST(ClaimLine, PiecesInOrderOffATerminal) {
  const struct {
    std::string_view claim, want;
  } kCases[] = {
      {R"({"user":{"username":"ada"},"harness":"claude_code","issue":12,"state":"active",)"
       R"("created_at":"2024-05-01T11:00:00Z","expires_at":"2024-05-01T12:30:00Z",)"
       R"("handoff_to":"bob","note":"  the parser  "})",
       "ada (claude_code) on #12 since 1h ago, expires in 30m0s, handed to bob: the parser"},
      {R"({})", "someone"},
      {R"({"harness":"","note":"   ","issue":-3,"state":""})", "someone"},
      // Released: the state shows and the expiry does not.
      {R"({"author":"ada","state":"released","expires_at":"2024-05-01T12:30:00Z"})",
       "ada released"},
      {R"({"actor":"ada","expires_at":"2024-05-01T11:59:00Z"})", "ada, expires expired"},
      {R"({"actor":"ada","expires_at":"soon"})", "ada, expires soon"},
      {R"({"actor":"ada","created_at":"yesterday","handoff_to":""})",
       "ada since yesterday, handed to "},
  };
  for (auto [claim, want] : kCases) {
    EXPECT_EQ(commands::work::claim_line(kPiped, JsonValue::parse(claim), kNow), want) << claim;
  }
}

// The user is bold, the harness and age dim and a stale state yellow, and escape bytes in the user
// print as text. An active claim with only an expiry shows "someone" and the expiry dimmed.
TEST(ClaimLine, PaintedAndSanitisedOnATerminal) {
  const auto claim =
      JsonValue::parse(R"({"user":"ada\u001b[2J","harness":"codex","issue":3,"state":"stale",)"
                       R"("created_at":"2024-05-01T11:58:00Z","handoff_to":"bob","note":"n"})");
  EXPECT_EQ(commands::work::claim_line(kColour, claim, kNow),
            in("1", "ada\\x1b[2J") + in("2", " (codex)") + " on #3 " + in("33", "stale") +
                in("2", " since 2m ago") + ", handed to bob: n");
  const auto active = JsonValue::parse(R"({"expires_at":"2024-05-01T12:00:59Z","state":"active"})");
  EXPECT_EQ(commands::work::claim_line(kColour, active, kNow),
            in("1", "someone") + in("2", ", expires in 59s"));
}

// The confidence colour is matched case-sensitively: tested is cyan, approved green, and anything
// else, "Tested" included, dim. Author and age go dim in parentheses. The author may come from
// user.login, and an unparseable created_at appears as it is. An empty object still prints the
// brackets and ": ".
TEST(DecisionLine, ConfidenceColourAndTheAuthorAndAge) {
  const struct {
    std::string_view decision, want;
  } kCases[] = {
      {R"({"confidence":"tested","kind":"design","summary":"use sqlite","author":"ada",)"
       R"("created_at":"2024-05-01T09:00:00Z"})",
       "[\x1b[36mtested\x1b[0m] design: use sqlite\x1b[2m (ada 3h ago)\x1b[0m"},
      {R"({"confidence":"approved","kind":"k","summary":"s"})", "[\x1b[32mapproved\x1b[0m] k: s"},
      {R"({"confidence":"guess","kind":"k","summary":"s","created_at":"then"})",
       "[\x1b[2mguess\x1b[0m] k: s\x1b[2m (then)\x1b[0m"},
      {R"({"confidence":"Tested","user":{"login":"bo"}})",
       "[\x1b[2mTested\x1b[0m] : \x1b[2m (bo)\x1b[0m"},
      {R"({})", "[] : "},
  };
  for (auto [decision, want] : kCases) {
    EXPECT_EQ(commands::work::decision_line(kColour, JsonValue::parse(decision), kNow), want)
        << decision;
  }
  EXPECT_EQ(
      commands::work::decision_line(
          kPiped, JsonValue::parse(R"({"confidence":"tested","kind":"k","summary":"s"})"), kNow),
      "[tested] k: s");
}

// Claims contribute their user under any accepted spelling, and claims without one are skipped.
// Each pull prints #number and then its status or, failing that, its state. Claims or pulls that
// are not arrays add nothing. The item number is printed as its JSON text, so a string keeps its
// quotes.
TEST(BlockedLine, NumberTitleStateClaimsAndPulls) {
  const struct {
    std::string_view item, want;
  } kCases[] = {
      {R"({"number":4,"title":"Parser","state":"open",)"
       R"("claims":[{"user":"ada"},{"note":"nobody"},{"author":{"username":"bo"}}],)"
       R"("pulls":[{"number":9,"status":"open","state":"x"},{"number":10,"state":"merged"},)"
       R"({"number":11},{}]})",
       "#4 Parser open, claimed by ada, bo, pull requests #9 open, #10 merged, #11, #null"},
      {R"({})", "#null  "},
      {R"({"number":"7","title":"t","state":"closed","claims":[{}],"pulls":[]})",
       "#\"7\" t closed"},
      {R"({"number":7,"claims":"ada","pulls":{"number":1}})", "#7  "},
  };
  for (auto [item, want] : kCases) {
    EXPECT_EQ(commands::work::blocked_line(kPiped, JsonValue::parse(item)), want) << item;
  }
  // On a terminal an open state is green and the claimed-by list dim.
  EXPECT_EQ(commands::work::blocked_line(
                kColour, JsonValue::parse(
                             R"({"number":4,"title":"T","state":"open","claims":[{"user":"a"}]})")),
            "#4 T " + in("32", "open") + in("2", ", claimed by a"));
}

}  // namespace
}  // namespace skiv

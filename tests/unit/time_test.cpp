/*
 * Checks the time helpers against a fixed now, so every expected value stays the same whenever the
 * tests run. parse_timestamp reads service timestamps into Unix seconds, and relative_age and
 * elapsed build short texts from them. format_duration and format_micros print spans and UTC
 * date-times, and parse_span turns a span such as "15m" into a millisecond bound before now.
 */
#include "time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace skiv {
namespace {

// Prints nullopt as "none", so failed and successful parses share one string column in the tables.
std::string describe(std::optional<std::int64_t> t) { return t ? std::to_string(*t) : "none"; }

// The baseline is 1714557600. "+02:00" gives 7200 seconds less, "-05:30" adds 19800, and "-0530"
// adds only 18000. A one-digit offset fails, but unreadable minutes after a valid hour do not. A
// trailing " UTC" or a lower-case "z" reads as UTC, and the year and month fields may carry a
// sign.
TEST(ParseTimestamp, ReadsServiceTimesLeniently) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"2024-05-01T10:00:00Z", "1714557600"},
      {"2024-05-01T10:00:00.123456+02:00", "1714550400"},
      {"2024-05-01 10:00:00", "1714557600"},
      {" \t2024-05-01T10:00:00Z\n", "1714557600"},
      {"\xE3\x80\x80" "2024-05-01T10:00:00Z\xC2\xA0", "1714557600"},  // Unicode blanks
      {"2024-05-01T10:00:00.999999999Z", "1714557600"},  // fractions are ignored, not rounded
      {"2024-05-01T10:00:00-0530", "1714575600"},  // no colon: the minutes are lost
      {"2024-05-01T10:00:00-05:30", "1714577400"},
      {"2024-05-01T10:00:00+05", "1714539600"},
      {"2024-05-01T10:00:00+5", "none"},
      {"2024-05-01T10:00:00+xx:00", "none"},
      {"2024-05-01T10:00:00+05:xx", "1714539600"},  // unreadable minutes count as 0
      {"2024-05-01T10:00:00 UTC", "1714557600"},
      {"2024-05-01T10:00:00z", "1714557600"},
      {"2024/05/01x10-00-00", "1714557600"},  // separators are not examined
      {"2024-05-01", "none"},
      {"2024-05-01T10:00:0", "none"},
      {"2024-13-01T00:00:00Z", "1735689600"},  // month 13 rolls over into 2025
      {"1969-12-31T23:59:59Z", "-1"},
      {"+999-01-01T00:00:00Z", "-30641760000"},
      {"-999-01-01T00:00:00Z", "-93692592000"},
      {"2024-+5-01T00:00:00Z", "1714521600"},
      {"2024-0a-01T10:00:00Z", "none"},
      {"2024-05-0\xC3\xA9T10:00:00Z", "none"},  // a field boundary inside a character
      {"", "none"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(describe(output::parse_timestamp(in)), want) << in;
}

// Under 60 seconds reads "just now". After that come whole minutes, hours and days, rounded down
// (90 seconds is "1m ago", 3599 is "59m ago"), and from 30 days on the first ten bytes of the
// text. A time after now also reads "just now", and text that does not parse comes back unchanged.
TEST(RelativeAge, CountsBackFromNow) {
  const std::int64_t now = 1714557600;  // 2024-05-01T10:00:00Z
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"2024-05-01T09:59:01Z", "just now"},  // 59 seconds
      {"2024-05-01T09:58:30Z", "1m ago"},    // 90 seconds
      {"2024-05-01T09:00:01Z", "59m ago"},
      {"2024-05-01T09:00:00Z", "1h ago"},
      {"2024-04-30T10:00:01Z", "23h ago"},
      {"2024-04-02T10:00:00Z", "29d ago"},
      {"2024-04-01T10:00:00Z", "2024-04-01"},  // 30 days: the date
      {"2024-06-01T10:00:00Z", "just now"},    // the future
      {"yesterday", "yesterday"},
      {"2024-04-0 1T10:00:00Z", "2024-04-0 1T10:00:00Z"},  // no time: unchanged
  };
  for (auto [in, want] : kCases) EXPECT_EQ(output::relative_age(in, now), want) << in;
  // Leading white space counts in the ten bytes; byte ten inside a character gives the whole.
  EXPECT_EQ(output::relative_age("\xC2\xA0" "2024-04-01T10:00:00Z", now), "\xC2\xA0" "2024-04-");
  // Four two-byte spaces and one three-byte space make 11 bytes, so byte ten falls inside the last
  // space and the whole text is returned.
  const std::string straddling = "\xC2\xA0\xC2\xA0\xC2\xA0\xC2\xA0\xE3\x80\x80" "2024-04-01T10:00:00Z";
  EXPECT_EQ(output::relative_age(straddling, now), straddling);
}

// Under a minute prints seconds, under an hour minutes and seconds, and from an hour on hours and
// minutes with the seconds dropped: 90061 is 25h 1m 1s, printed "25h1m". Negative input prints
// "0s", including the int64 minimum, whose negation does not fit.
TEST(FormatDuration, SecondsMinutesHours) {
  const struct {
    std::int64_t in;
    std::string_view want;
  } kCases[] = {{0, "0s"},       {59, "59s"},       {60, "1m0s"},     {3599, "59m59s"},
                {3600, "1h0m"},  {90061, "25h1m"},  {-5, "0s"},
                {std::numeric_limits<std::int64_t>::min(), "0s"}};
  for (auto [in, want] : kCases) EXPECT_EQ(output::format_duration(in), want) << in;
}

// elapsed measures from start to end when end parses, otherwise to now, so a null end and an
// unreadable end both give 3600 seconds, "1h0m". An end before start clamps to "0s". A start that
// is null, not a time, or a number rather than a string gives an empty text.
TEST(Elapsed, FromAStartTimeToAnEndOrNow) {
  const std::int64_t now = 1714557600;
  const JsonValue start = "2024-05-01T09:00:00Z";
  EXPECT_EQ(output::elapsed(start, "2024-05-01T09:01:05Z", now), "1m5s");
  EXPECT_EQ(output::elapsed(start, nullptr, now), "1h0m");
  EXPECT_EQ(output::elapsed(start, "soon", now), "1h0m");
  EXPECT_EQ(output::elapsed(start, "2024-05-01T08:00:00Z", now), "0s");
  EXPECT_EQ(output::elapsed(nullptr, "2024-05-01T09:01:05Z", now), "");
  EXPECT_EQ(output::elapsed("not a time", nullptr, now), "");
  EXPECT_EQ(output::elapsed(1714557600, nullptr, now), "");
}

// Microseconds are cut to whole seconds toward the earlier second, so -1 prints one second before
// the epoch. Years are padded to four characters and grow wider past 9999. A negative year keeps
// its sign inside that width ("-001"), and both int64 extremes print without overflow.
TEST(FormatMicros, PrintsTheUtcDateAndTime) {
  const struct {
    std::int64_t in;
    std::string_view want;
  } kCases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},
      {999999, "1970-01-01 00:00:00"},
      {1714557600123456, "2024-05-01 10:00:00"},
      {951782400000000, "2000-02-29 00:00:00"},
      {253402300799000000, "9999-12-31 23:59:59"},
      {253402300800000000, "10000-01-01 00:00:00"},
      {-62135596800000000, "0001-01-01 00:00:00"},
      {-62198755200000000, "-001-01-01 00:00:00"},
      {std::numeric_limits<std::int64_t>::min(), "-290308-12-21 19:59:05"},
      {std::numeric_limits<std::int64_t>::max(), "294247-01-10 04:00:54"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(time::format_micros(in), want) << in;
}

// parse_span accepts digits followed by one lower-case unit (s, m, h, d or w), with white space
// allowed around them. It returns now minus that span as a millisecond string: "15m" is
// 1714557600000 − 900000 = 1714556700000. Any other text comes back trimmed but otherwise
// unchanged, including signs, decimals, upper-case units and inner spaces.
TEST(ParseSpan, DigitsAndOneUnitGiveABoundElseTheTextTrimmed) {
  const std::int64_t now = 1714557600000;
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"15m", "1714556700000"},
      {"0s", "1714557600000"},
      {"30s", "1714557570000"},
      {"2h", "1714550400000"},
      {"1d", "1714471200000"},
      {" 3d ", "1714298400000"},
      {"1w", "1713952800000"},
      {"15", "15"},
      {"15M", "15M"},
      {"+5m", "+5m"},
      {"-5m", "-5m"},
      {"1.5h", "1.5h"},
      {"2024-05-01", "2024-05-01"},
      {"5 m", "5 m"},
      {"5mm", "5mm"},
      {"m", "m"},
      {"  ", ""},
      {"99999999999999999999m", "99999999999999999999m"},  // more digits than fit
      // Beyond 64 bits the bound stops at the earliest one instead of wrapping into the future.
      {"9223372036854775807w", "-9223372036854775808"},
      {"15250284452w", "-9223370322012000000"},  // the largest that fits
      {"15250284453w", "-9223372036854775808"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(time::parse_span(in, now), want) << in;
  // The clamp also holds when now is already the int64 minimum: subtracting even one second stays
  // at the minimum rather than wrapping.
  EXPECT_EQ(time::parse_span("1s", std::numeric_limits<std::int64_t>::min()),
            "-9223372036854775808");
}

// Against the real clock only a lower bound can be checked; the bound is the fixed now the other
// tests use.
TEST(NowSecs, IsAfterTheTimeThisWasWritten) { EXPECT_GT(output::now_secs(), 1714557600); }

}  // namespace
}  // namespace skiv

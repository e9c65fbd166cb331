// The value parsers of the command line: enums, numbers, counts, claim durations, and the
// default texts.
#include <gtest/gtest.h>

#include <string>

#include "cli/enums.hpp"

namespace skiv::cli {
namespace {

template <class T>
std::string describe(const std::expected<T, ValueError>& r) {
  if (r) {
    if constexpr (std::is_enum_v<T>) {
      return std::string(name_of(*r));
    } else {
      return std::to_string(*r);
    }
  }
  switch (r.error().kind) {
    case ValueError::Kind::invalid_value:
      return "invalid value";
    case ValueError::Kind::invalid_utf8:
      return "invalid utf-8";
    case ValueError::Kind::validation:
      return "error: " + r.error().reason;
  }
  return "?";
}

TEST(ValueEnums, NamesAndAliasesMatchExactly) {
  // Both the hyphen and underscore spellings resolve to the same value, and the description always
  // prints the canonical name.
  EXPECT_EQ(describe(parse_value<EventKind>("tool-call")), "tool_call");
  EXPECT_EQ(describe(parse_value<EventKind>("tool_call")), "tool_call");
  EXPECT_EQ(describe(parse_value<Harness>("claude-code")), "claude_code");
  EXPECT_EQ(describe(parse_value<CloseReason>("not-planned")), "not_planned");
  EXPECT_EQ(describe(parse_value<CacheSort>("last-accessed-at")), "last-accessed-at");
  EXPECT_EQ(describe(parse_value<Shell>("powershell")), "powershell");
  EXPECT_EQ(describe(parse_value<PrState>("merged")), "merged");
  // Matching is exact: no case folding, no trimming, and no empty string. "merged" is a valid
  // PrState but not an IssueState.
  for (const char* bad : {"Open", " open", "open ", "merged", ""}) {
    EXPECT_EQ(describe(parse_value<IssueState>(bad)), "invalid value") << bad;
  }
  EXPECT_EQ(describe(parse_value<Shell>("PowerShell")), "invalid value");
  // For an enum, this non-UTF-8 input is a plain invalid value. The number and duration parsers
  // report invalid_utf8 instead.
  EXPECT_EQ(describe(parse_value<Order>("\xff")), "invalid value");
}

TEST(ValueEnums, HelpLinesAndOrder) {
  // values() lists entries in declaration order with their help text, which may be empty.
  auto sort = EnumInfo<CacheSort>::values();
  ASSERT_EQ(sort.size(), 3u);
  EXPECT_EQ(sort[0].help, "When it was last restored or looked up");
  EXPECT_EQ(sort[1].help, "");
  auto kinds = EnumInfo<EventKind>::values();
  ASSERT_EQ(kinds.size(), 5u);
  EXPECT_EQ(kinds[3].name, "tool_call");
  EXPECT_EQ(kinds[4].help, "A skill the session used: give its name");
  // Harness ends with "other", the text defaults::harness() returns.
  EXPECT_EQ(EnumInfo<Harness>::values().back().name, "other");
}

// parse_number and parse_count give identical results for every case. Leading zeros and one
// leading + are allowed, and any sign after that or a '-' is an invalid digit.
TEST(NumberParser, DecimalWithOptionalPlus) {
  const struct {
    std::string_view in;
    std::string_view want;
  } kCases[] = {
      {"0", "0"},
      {"007", "7"},
      {"+12", "12"},
      {"18446744073709551615", "18446744073709551615"},
      {"", "error: cannot parse integer from empty string"},
      {"+", "error: invalid digit found in string"},
      {"-", "error: invalid digit found in string"},
      {"-5", "error: invalid digit found in string"},
      {"1 2", "error: invalid digit found in string"},
      {"1_000", "error: invalid digit found in string"},
      {"12.", "error: invalid digit found in string"},
      {"++1", "error: invalid digit found in string"},
      {" 1", "error: invalid digit found in string"},
      {"18446744073709551616", "error: number too large to fit in target type"},
      {"99999999999999999999999", "error: number too large to fit in target type"},
      {"99999999999999999999x", "error: invalid digit found in string"},
      {"\xc3", "invalid utf-8"},
  };
  for (auto [in, want] : kCases) {
    EXPECT_EQ(describe(parse_number(in)), want) << in;
    EXPECT_EQ(describe(parse_count(in)), want) << in;
  }
}

// parse_claim_ttl trims surrounding whitespace first. It then reads decimal digits with an
// optional lowercase m, min or h, a bare number meaning minutes, and accepts totals of 1 through
// 240 minutes.
TEST(ClaimDuration, MinutesFromOneToFourHours) {
  const struct {
    std::string_view in;
    std::string_view want;
  } kCases[] = {
      {"30m", "30"},
      {"30", "30"},
      {"30min", "30"},
      {" 30m ", "30"},
      {"\t30m\n", "30"},
      {"2h", "120"},
      {"4h", "240"},
      {"240", "240"},
      {"1", "1"},
      {"007m", "7"},
      {"5h", "error: a claim lasts from 1 minute to 4 hours"},
      {"241", "error: a claim lasts from 1 minute to 4 hours"},
      {"0", "error: a claim lasts from 1 minute to 4 hours"},
      {"0m", "error: a claim lasts from 1 minute to 4 hours"},
      {"0h", "error: a claim lasts from 1 minute to 4 hours"},
      // 4611686018427387905 * 60 wraps to 60 in 64 bits: it must not pass as an hour.
      {"4611686018427387905h", "error: a claim lasts from 1 minute to 4 hours"},
      {"18446744073709551615m", "error: a claim lasts from 1 minute to 4 hours"},
      {"30 m", "error: `30 m` is not a duration: write it as 30m or 2h"},
      {" 30 m ", "error: `30 m` is not a duration: write it as 30m or 2h"},
      {"30M", "error: `30M` is not a duration: write it as 30m or 2h"},
      {"1.5h", "error: `1.5h` is not a duration: write it as 30m or 2h"},
      {"+30m", "error: `+30m` is not a duration: write it as 30m or 2h"},
      {"2hours", "error: `2hours` is not a duration: write it as 30m or 2h"},
      {"m", "error: `m` is not a duration: write it as 30m or 2h"},
      {"", "error: `` is not a duration: write it as 30m or 2h"},
      {"   ", "error: `` is not a duration: write it as 30m or 2h"},
      {"18446744073709551616m",
       "error: `18446744073709551616m` is not a duration: write it as 30m or 2h"},
      {"\xff", "invalid utf-8"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(describe(parse_claim_ttl(in)), want) << in;
}

// Enum defaults are the value names the enum parsers accept, and number defaults are plain decimal
// text.
TEST(DefaultTexts, MadeOnceAsPlainNames) {
  EXPECT_EQ(defaults::limit_20(), "20");
  EXPECT_EQ(defaults::limit_50(), "50");
  EXPECT_EQ(defaults::limit_30(), "30");
  EXPECT_EQ(defaults::tail_60(), "60");
  EXPECT_EQ(defaults::pr_checks_interval(), "10");
  EXPECT_EQ(defaults::run_watch_interval(), "3");
  EXPECT_EQ(defaults::issue_state(), "open");
  EXPECT_EQ(defaults::pr_state(), "open");
  EXPECT_EQ(defaults::cache_order(), "desc");
  EXPECT_EQ(defaults::cache_sort(), "last-accessed-at");
  EXPECT_EQ(defaults::harness(), "other");
  EXPECT_EQ(defaults::event_kind(), "note");
  // The same text object on every call: made once for the life of the process.
  EXPECT_EQ(&defaults::limit_20(), &defaults::limit_20());
  EXPECT_EQ(&defaults::harness(), &defaults::harness());
}

}  // namespace
}  // namespace skiv::cli

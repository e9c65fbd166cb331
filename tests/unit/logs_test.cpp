/*
 * Tests the logs command's helper functions on their own, each fed JSON parsed from literal text.
 * Table-driven cases cover choosing the newest timestamp among entries, matching a project by
 * repository, formatting one entry for terminal and non-terminal output, building the "since"
 * suffix and collecting entry ids into a set.
 */
#include "commands/logs.hpp"

#include <gtest/gtest.h>

namespace skiv {
namespace {

JsonValue parse(const char* text) { return JsonValue::parse(text); }

// Only values that fit a signed 64-bit integer count. Fractions, texts and 18446744073709551615
// (above the int64 maximum) are skipped, and 9223372036854775808 loses to the maximum
// 9223372036854775807. An entry lacking time_us is ignored rather than read as zero, and when
// nothing is usable the result is nullopt.
TEST(LogsNewestTime, TakesTheLargestSigned64BitIntegerOnly) {
  const struct {
    const char* items;
    std::optional<std::int64_t> want;
  } kCases[] = {
      {R"([{"time_us": 5}, {"time_us": 9}, {"time_us": 7}])", 9},
      {R"([{"time_us": -3}, {}])", -3},
      {R"([{"time_us": 9.5}, {"time_us": "10"}, {"time_us": 18446744073709551615}])", std::nullopt},
      {R"([{"time_us": 9223372036854775807}, {"time_us": 9223372036854775808}])",
       9223372036854775807},
      {R"([])", std::nullopt},
  };
  for (auto& c : kCases) {
    auto items = parse(c.items).get<std::vector<JsonValue>>();
    EXPECT_EQ(commands::logs::newest_time_us(items), c.want) << c.items;
  }
}

// Only ASCII letter case may differ. A trailing space, a shorter name, a non-text repository or a
// project that is not an object all fail.
TEST(LogsProject, MatchesTheRepositoryWithoutAsciiCase) {
  const struct {
    const char* project;
    bool want;
  } kCases[] = {{R"({"repository": "Acme/Tools"})", true},
                {R"({"repository": "acme/tools "})", false},
                {R"({"repository": "acme/tool"})", false},
                {R"({"repository": 5})", false},
                {R"("acme/tools")", false}};
  for (auto& c : kCases) {
    EXPECT_EQ(commands::logs::is_repo_project(parse(c.project), "acme/tools"), c.want) << c.project;
  }
}

// Off a terminal, fields are tab-separated, the body's newline is escaped as \n and attributes are
// dumped as compact JSON or null. On a terminal, severity is padded to five columns, attributes
// are dropped, the newline is kept and 0x07 shows as \x07. A missing time prints as the epoch.
// 1600000000000000 µs is 1600000000 s, which is 2020-09-13 12:26:40 UTC, and -1000000 is one
// second before the epoch.
TEST(LogsLine, FormsOnAndOffATerminal) {
  OutputSettings plain;
  OutputSettings tty;
  tty.is_tty = true;
  const struct {
    const char* item;
    std::string off, on;
  } kCases[] = {
      {R"({"time_us": 1600000000000000, "severity": "info", "service": "web", "body": "a\nb",
          "attributes": {"k": [1, "v"]}})",
       "2020-09-13 12:26:40\tinfo\tweb\ta\\nb\t{\"k\":[1,\"v\"]}\n",
       "2020-09-13 12:26:40 info  web a\nb\n"},
      {R"({"severity": "error", "body": "\u0007"})", "1970-01-01 00:00:00\terror\t\t\x07\tnull\n",
       "1970-01-01 00:00:00 error  \\x07\n"},
      {R"({"severity": "verbose", "attributes": null})", "1970-01-01 00:00:00\tverbose\t\t\tnull\n",
       "1970-01-01 00:00:00 verbose  \n"},
      {R"({"time_us": -1000000, "severity": "", "service": "s"})",
       "1969-12-31 23:59:59\t\ts\t\tnull\n", "1969-12-31 23:59:59       s \n"},
  };
  for (auto& c : kCases) {
    EXPECT_EQ(commands::logs::log_line(plain, parse(c.item)), c.off) << c.item;
    EXPECT_EQ(commands::logs::log_line(tty, parse(c.item)), c.on) << c.item;
  }
}

// The span passes through untouched, including its leading space, and a missing span gives an
// empty suffix.
TEST(LogsSince, SaysTheSpanAsTyped) {
  EXPECT_EQ(commands::logs::since_suffix(std::nullopt), "");
  EXPECT_EQ(commands::logs::since_suffix(" 2h"), " in the last  2h");
}

// The numeric id 3 adds no "3", and the only other member is the empty string, standing for
// entries without a text id.
TEST(LogsRememberIds, KeepsEveryIdAndTheEmptyOneForMissingIds) {
  std::unordered_set<std::string> seen;
  commands::logs::remember_ids(parse(R"([{"id": "a"}, {"id": 3}, {}])").get<std::vector<JsonValue>>(),
                               seen);
  EXPECT_EQ(seen, (std::unordered_set<std::string>{"a", ""}));
}

}  // namespace
}  // namespace skiv

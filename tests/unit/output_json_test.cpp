/*
 * Exercises the JSON output path: whole values pretty on a terminal and compact off it, keeping
 * named fields, running a filter, escaping bare texts on a terminal, printing events and turning
 * write failures into errors. Settings come from the field list, the filter and a terminal flag,
 * with colour forced off. Each printer returns a Status, and the helpers keep its error alongside
 * whatever reached stdout, so a failure can be shown to have written nothing.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "commands/work.hpp"
#include "output.hpp"
#include "support/capture.hpp"

namespace skiv {
namespace {

// An empty json text means JSON output with no field list, while nullopt means JSON was not asked
// for.
OutputSettings settings(std::optional<std::string> json, std::optional<std::string> jq,
                        bool tty) {
  auto s = output::settings_from(json, jq, {.stdout_is_tty = tty});
  // Colour is switched off after settings_from, so terminal cases compare plain text without
  // escape codes.
  s.color = false;
  return s;
}

struct Printed {
  std::string out;
  std::optional<Error> error;
};

Printed print_json(const OutputSettings& s, const JsonValue& value) {
  Printed p;
  p.out = test::capture_stdout([&] {
    auto status = output::print_json(s, value);
    if (!status) p.error = status.error();
  });
  return p;
}

// Its keys are unsorted and one member is nested, so the expected outputs show members sorted by
// key at every depth.
const JsonValue kIssue = JsonValue::parse(R"({"title":"Crash","number":7,"labels":{"z":1,"a":[]},"body":null})");

TEST(PrintJson, WholeValuesArePrettyOnATerminalAndCompactOffIt) {
  EXPECT_EQ(print_json(settings("", std::nullopt, true), kIssue).out,
            "{\n  \"body\": null,\n  \"labels\": {\n    \"a\": [],\n    \"z\": 1\n  },\n"
            "  \"number\": 7,\n  \"title\": \"Crash\"\n}\n");
  EXPECT_EQ(print_json(settings("", std::nullopt, false), kIssue).out,
            R"({"body":null,"labels":{"a":[],"z":1},"number":7,"title":"Crash"})" "\n");
  // Texts are written as they are, escapes only where JSON needs them.
  EXPECT_EQ(print_json(settings("", std::nullopt, false),
                       JsonValue("\x1b\"\\\t\x01 \xC3\xA9 1.5")).out,
            "\"\\u001b\\\"\\\\\\t\\u0001 \xC3\xA9 1.5\"\n");
  // Numbers keep their written form: 1.0 stays 1.0 rather than becoming 1, and 2.5e300 is written
  // with an explicit + in its exponent.
  EXPECT_EQ(print_json(settings("", std::nullopt, false), JsonValue::parse("[1.0,2.5e300,-3]")).out,
            "[1.0,2.5e+300,-3]\n");
}

// Selection applies to an object, or to each object element of an array. Other elements and
// non-container values pass through unchanged, a repeated name yields one member, and an element
// lacking the name gets null.
TEST(SelectFields, KeepsTheNamedMembersOfObjectsAndArrayElements) {
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> fields;
    std::string want;
  } kCases[] = {
      {"an object prints in key order", R"({"title":"a","number":1,"x":2})", {"title", "number"},
       R"({"number":1,"title":"a"})"},
      {"a name given twice is one member", R"({"title":"a"})", {"title", "title"},
       R"({"title":"a"})"},
      {"an element lacking a name gets null", R"([{"title":"a","n":1},{"n":2},3])", {"title"},
       R"([{"title":"a"},{"title":null},3])"},
      {"the empty array", "[]", {"title"}, "[]"},
      {"an array of texts is unchanged", R"(["a","b"])", {"title"}, R"(["a","b"])"},
      {"a text is unchanged", R"("x")", {"title"}, R"("x")"},
      {"a number is unchanged", "12", {"title"}, "12"},
  };
  for (const auto& c : kCases) {
    auto got = output::select_fields(JsonValue::parse(c.input), c.fields);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message;
    EXPECT_EQ(got->dump(), c.want) << c.name;
  }
}

// A name counts as known when some element has it: title is found in the third element, so only
// state is reported. The list of available keys comes from the first object alone, skipping the
// leading number and sorted (a, b). The first unknown name in request order is named, and an empty
// object lists nothing after "Available: ".
TEST(SelectFields, AnUnknownNameIsAUsageErrorNamingTheFirstObjectsKeys) {
  const struct {
    std::string input;
    std::vector<std::string> fields;
    std::string want;
  } kCases[] = {
      {R"({"title":"a","number":1})", {"number", "titel", "nope"},
       "Unknown JSON field `titel`. Available: number, title"},
      {R"([1,{"b":1,"a":2},{"title":"x"}])", {"title", "state"},
       "Unknown JSON field `state`. Available: a, b"},
      {R"({})", {"x"}, "Unknown JSON field `x`. Available: "},
  };
  for (const auto& c : kCases) {
    auto got = output::select_fields(JsonValue::parse(c.input), c.fields);
    ASSERT_FALSE(got.has_value()) << c.input;
    EXPECT_EQ(got.error().message, c.want);
    EXPECT_EQ(got.error().kind, ErrorKind::Usage);
    EXPECT_FALSE(got.error().quiet);
  }
}

// Fields are selected before the filter runs, so the filter sees only the kept members, and a
// misspelt field fails before anything is printed. Each filter result prints compactly on its own
// line, with texts unquoted. On a terminal, a bare text shows ESC as \x1b but keeps the tab, while
// off a terminal it is written raw.
TEST(PrintJson, FieldsThenFilterThenResultsOneALine) {
  const auto array = JsonValue::parse(R"([{"number":1,"title":"a"},{"number":2,"title":"b"}])");
  const struct {
    const char* name;
    std::optional<std::string> json, jq;
    bool tty;
    JsonValue value;
    std::string want;
  } kCases[] = {
      {"misspelt field: nothing printed", "titel", std::nullopt, false, kIssue, ""},
      {"fields on a terminal are pretty", "number", std::nullopt, true, kIssue,
       "{\n  \"number\": 7\n}\n"},
      {"the filter sees only the kept fields", "number", "keys", false, kIssue, "[\"number\"]\n"},
      {"texts print bare, one result a line", std::nullopt, ".[].title", false, array, "a\nb\n"},
      {"results are never pretty", std::nullopt, ".[0]", true, array,
       "{\"number\":1,\"title\":\"a\"}\n"},
      {"no results print nothing", std::nullopt, "empty", false, array, ""},
      {"a bare text on a terminal is sanitised", std::nullopt, ".t", true,
       JsonValue::parse(R"({"t":"\u001b[2Jx\ty"})"), "\\x1b[2Jx\ty\n"},
      {"and written unchanged off it", std::nullopt, ".t", false,
       JsonValue::parse(R"({"t":"\u001b[2Jx"})"), "\x1b[2Jx\n"},
  };
  for (const auto& c : kCases) {
    auto p = print_json(settings(c.json, c.jq, c.tty), c.value);
    EXPECT_EQ(p.out, c.want) << c.name;
  }
  // With a filter also present, the field error still comes back as a usage error, and nothing is
  // written.
  auto misspelt = print_json(settings("titel", ".", false), kIssue);
  ASSERT_TRUE(misspelt.error.has_value());
  EXPECT_EQ(misspelt.error->kind, ErrorKind::Usage);
  EXPECT_EQ(misspelt.out, "");
}

// The member's text is returned only when it is a string. Null, a number, an object, an array, an
// absent key or a non-object value all give "", which cannot be told apart from a real empty text.
TEST(GetStr, GivesTheTextOfATextMemberOnly) {
  const auto value = JsonValue::parse(R"({"a":"x","n":null,"k":1,"o":{},"l":["x"],"e":""})");
  EXPECT_EQ(output::get_str(value, "a"), "x");
  for (const char* key : {"n", "k", "o", "l", "e", "missing"}) {
    EXPECT_EQ(output::get_str(value, key), "") << key;
  }
  EXPECT_EQ(output::get_str(JsonValue::parse(R"(["a"])"), "a"), "");
  EXPECT_EQ(output::get_str(JsonValue("a"), "a"), "");
}

// Without JSON options the event goes to the supplied line formatter. JSON prints one compact
// object, even on a terminal, reduced to any named fields. A filter prints each result on its own
// line.
TEST(PrintEvent, LineJsonLineOrFilterResults) {
  const auto event = JsonValue::parse(
      R"({"id":"evt_1","time":"2024-05-01T10:00:00Z","type":"claim.created","data":{"issue":4}})");
  const struct {
    const char* name;
    std::optional<std::string> json, jq;
    std::string want;
  } kCases[] = {
      {"plain: the event line", std::nullopt, std::nullopt,
       "2024-05-01 10:00:00\tclaim.created\t#4\t\tevt_1\n"},
      {"--json: one compact object even on a terminal", "", std::nullopt,
       R"({"data":{"issue":4},"id":"evt_1","time":"2024-05-01T10:00:00Z","type":"claim.created"})"
       "\n"},
      {"--json with fields", "type,id", std::nullopt, R"({"id":"evt_1","type":"claim.created"})" "\n"},
      {"--jq: the filter's results", std::nullopt, ".id, .data.issue", "evt_1\n4\n"},
  };
  for (const auto& c : kCases) {
    // The plain line is the off-terminal form; the JSON forms are asked for on a terminal.
    auto s = settings(c.json, c.jq, c.json.has_value() || c.jq.has_value());
    std::optional<Error> error;
    auto out = test::capture_stdout([&] {
      if (auto st = output::print_event(s, event, commands::work::event_line); !st)
        error = st.error();
    });
    EXPECT_FALSE(error.has_value()) << c.name;
    EXPECT_EQ(out, c.want) << c.name;
  }
  std::optional<Error> error;
  auto out = test::capture_stdout([&] {
    // An unknown field fails before anything is written, and the message lists the event's own
    // keys in sorted order.
    if (auto st = output::print_event(settings("nope", std::nullopt, false), event,
                                      commands::work::event_line);
        !st) {
      error = st.error();
    }
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Unknown JSON field `nope`. Available: data, id, time, type");
  EXPECT_EQ(out, "");
}

// Every write to /dev/full fails with ENOSPC. Both the table printer and the JSON printer must
// therefore return a non-quiet Failed error carrying the system's text for that errno, and it must
// not be taken for a vanished reader.
TEST(WriteStdout, AFailedWriteIsAnErrorWithTheSystemsWords) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Status table, json;
  test::with_stdout(full, [&] {
    table = output::print_table(settings(std::nullopt, std::nullopt, false), {"A"},
                                {{Cell::make("a")}});
    json = output::print_json(settings("", std::nullopt, false), kIssue);
  });
  ::close(full);
  for (const Status* s : {&table, &json}) {
    ASSERT_FALSE(s->has_value());
    EXPECT_EQ(s->error().message, "No space left on device");
    EXPECT_EQ(s->error().kind, ErrorKind::Failed);
    EXPECT_FALSE(s->error().quiet);
    EXPECT_FALSE(output::is_reader_gone(s->error()));
  }
}

// With SIGPIPE ignored, writing into a pipe whose read end is closed fails with EPIPE instead of
// killing the process. That error is recognised as the reader being gone, is quiet and gives exit
// status 1. A Failed error that merely reads "Broken pipe" is not recognised, so recognition does
// not rest on the message text.
TEST(WriteStdout, AReaderThatWentAwayIsRecognisable) {
  auto old = std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  Status status;
  test::with_stdout(fds[1], [&] { status = output::write_stdout("line\n"); });
  ::close(fds[1]);
  // The previous handler is restored, so later tests keep the default SIGPIPE behaviour.
  std::signal(SIGPIPE, old);
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(output::is_reader_gone(status.error()));
  EXPECT_TRUE(status.error().quiet);
  EXPECT_EQ(status.error().exit_status(), 1);
  EXPECT_FALSE(output::is_reader_gone(Error::failed("Broken pipe")));
}

// Text still held in stdio's buffer must reach stdout before the bytes written by write_stdout, so
// output keeps the order of the calls.
TEST(WriteStdout, WhatStdioHeldGoesFirst) {
  auto out = test::capture_stdout([] {
    std::fputs("first ", stdout);
    (void)output::write_stdout("second\n");
  });
  EXPECT_EQ(out, "first second\n");
}

}  // namespace
}  // namespace skiv

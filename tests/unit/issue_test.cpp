/*
 * Checks the issue command's helpers: reading and merging label and assignee names, building issue
 * URLs, and rendering an issue and its timeline as text. Each renderer takes OutputSettings, so
 * the tests run once with default settings and once with a coloured terminal. That pins down both
 * the escape-free text and where escape sequences go. Inputs are parsed from JSON literals and
 * outputs are compared byte for byte, so any change to spacing, separators or order in view_text
 * or timeline_text shows up here.
 */
#include "commands/issue.hpp"

#include <gtest/gtest.h>

#include "commands/comments.hpp"

namespace skiv::commands::issue {
namespace {

using Names = std::vector<std::string>;

// Default settings, which the expected texts below show produce no escape sequences at all.
OutputSettings plain() { return OutputSettings{}; }

// A terminal with colour on: the expectations below show SGR escapes around titles, states and
// dimmed parts, and control bytes inside the data written out as visible text.
OutputSettings coloured_terminal() {
  OutputSettings s;
  s.is_tty = true;
  s.color = true;
  return s;
}

// The owner and name appear as octo/tools in the headers expected below.
const Repo kRepo{"skiv.dev", "octo", "tools"};

// A string entry is taken as it is. An object gives its username if that is a string, otherwise
// its name. Any other entry is skipped: numbers, null, and objects with neither field, like one
// holding only login. A value that is not an array gives an empty list. In the fourth case the
// username 3 is not a string, so "fallback" is used.
TEST(IssueNames, NamesOfReadsStringsUsernamesAndNames) {
  const struct {
    const char* json;
    Names want;
  } kCases[] = {
      {R"(["bug", "ui"])", {"bug", "ui"}},
      {R"([{"name": "bug", "color": "red"}, {"name": "docs"}])", {"bug", "docs"}},
      {R"([{"username": "ann", "name": "Ann B"}, "bob"])", {"ann", "bob"}},
      {R"([{"username": 3, "name": "fallback"}])", {"fallback"}},
      {R"([{"login": "ann"}, 7, null, {"name": "kept"}])", {"kept"}},
      {R"({"name": "not an array"})", {}},
      {R"(null)", {}},
  };
  for (const auto& c : kCases) EXPECT_EQ(names_of(JsonValue::parse(c.json)), c.want) << c.json;
}

// The result keeps the current names in order, minus the removed ones, then appends each added
// name not already present. Both steps ignore ASCII case. Removing a name that is absent changes
// nothing.
TEST(IssueNames, MergeDropsRemovedAndAddsMissingIgnoringAsciiCase) {
  const struct {
    Names current, add, remove, want;
  } kCases[] = {
      {{"bug", "ui"}, {"docs"}, {}, {"bug", "ui", "docs"}},
      // A name present in another case keeps its present form and is not added again.
      {{"Bug", "ui"}, {"bug"}, {}, {"Bug", "ui"}},
      // Removing and adding the same name moves it to the end.
      {{"bug", "ui", "docs"}, {"bug"}, {"BUG"}, {"ui", "docs", "bug"}},
      {{"ann", "bob"}, {}, {"ANN"}, {"bob"}},
      // Names added twice in one go appear once.
      {{}, {"x", "X", "y"}, {}, {"x", "y"}},
      {{"a"}, {}, {"missing"}, {"a"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(merge_names(c.current, c.add, c.remove), c.want);
}

TEST(IssueView, IssueUrl) {
  // The base URL is joined with owner, name, "issues" and the number, one slash between each part.
  EXPECT_EQ(issue_url("https://skiv.dev", kRepo, 12), "https://skiv.dev/octo/tools/issues/12");
}

// An issue with every optional part filled. The body ends in blank lines, and the timeline holds
// one event between two comments.
JsonValue full_issue() {
  return JsonValue::parse(R"({
    "title": "Crash on start",
    "state": "open",
    "author": {"username": "ann"},
    "created_at": "2020-01-02T03:04:05Z",
    "labels": [{"name": "bug"}, {"name": "ui"}],
    "assignees": [{"username": "bob"}, "cy"],
    "milestone": {"title": "v1"},
    "pulls": [{"number": 8, "status": "merged"}, {"number": 9, "status": "open"}],
    "body": "It crashes.\n\n",
    "comments": [
      {"kind": "comment", "author": {"username": "bob"}, "created_at": "2020-01-03T00:00:00Z",
       "body": "Same here."},
      {"kind": "event", "author": {"username": "ann"}, "created_at": "2020-01-04T00:00:00Z",
       "body": "added the bug label"},
      {"kind": "comment", "author": {"username": "cy"}, "created_at": "2020-01-05T00:00:00Z",
       "body": "Fixed?"}
    ],
    "url": "https://skiv.dev/octo/tools/issues/5"
  })");
}

// The header counts only the two comments out of the three timeline entries and shows just the
// date part of created_at. Pull requests read "#number status", joined by commas. The body loses
// its trailing newlines. A hint line shows how to print the comments, using the issue number
// passed in.
TEST(IssueView, ShowsEveryPartWithACommentHint) {
  EXPECT_EQ(view_text(plain(), full_issue(), kRepo, 5, false),
            "Crash on start octo/tools#5\n"
            "open · opened by ann 2020-01-02 · 2 comment(s)\n"
            "Labels: bug, ui\n"
            "Assignees: bob, cy\n"
            "Milestone: v1\n"
            "Pull requests: #8 merged, #9 open\n"
            "\n"
            "It crashes.\n"
            "\n"
            "2 comment(s): skiv issue view 5 --comments\n"
            "\n"
            "https://skiv.dev/octo/tools/issues/5\n");
}

// With comments on, the timeline takes the place of the hint. Each comment is a block headed by
// author and date, with its body indented. The event becomes one indented line under the comment
// before it, with no blank line between them.
TEST(IssueView, WithCommentsPrintsTheTimelineInstead) {
  EXPECT_EQ(view_text(plain(), full_issue(), kRepo, 5, true),
            "Crash on start octo/tools#5\n"
            "open · opened by ann 2020-01-02 · 2 comment(s)\n"
            "Labels: bug, ui\n"
            "Assignees: bob, cy\n"
            "Milestone: v1\n"
            "Pull requests: #8 merged, #9 open\n"
            "\n"
            "It crashes.\n"
            "\n"
            "bob 2020-01-03\n"
            "  Same here.\n"
            "  ann added the bug label 2020-01-04\n"
            "\n"
            "cy 2020-01-05\n"
            "  Fixed?\n"
            "\n"
            "https://skiv.dev/octo/tools/issues/5\n");
}

// With no author, the name and date are blank but the spaces around them stay. A whitespace-only
// body reads "No description.". A milestone title that is not a string, empty pulls, and missing
// labels or assignees each drop their line.
TEST(IssueView, BareIssueLeavesOptionalLinesOut) {
  auto issue = JsonValue::parse(R"({"title": "T", "state": "closed", "body": "  \n",
      "milestone": {"title": 3}, "pulls": [], "comments": [], "url": "U"})");
  EXPECT_EQ(view_text(plain(), issue, kRepo, 1, false),
            "T octo/tools#1\n"
            "closed · opened by   · 0 comment(s)\n"
            "\n"
            "No description.\n"
            "\n"
            "U\n");
}

// The title is bold, and its raw ESC byte is shown as the four characters \x1b instead of being
// sent to the terminal. The state is green, and the reference, the placeholder and the URL are
// dim. A null body counts as no description.
TEST(IssueView, PaintsAndSanitisesOnATerminal) {
  auto issue = JsonValue::parse(R"({"title": "\u001b[2JBad", "state": "open", "body": null,
      "comments": [], "url": "U"})");
  EXPECT_EQ(view_text(coloured_terminal(), issue, kRepo, 1, false),
            "\x1b[1m\\x1b[2JBad\x1b[0m \x1b[2mocto/tools#1\x1b[0m\n"
            "\x1b[32mopen\x1b[0m · opened by   · 0 comment(s)\n"
            "\n"
            "\x1b[2mNo description.\x1b[0m\n"
            "\n"
            "\x1b[2mU\x1b[0m\n");
}

// An event that opens the list gives an indented line with no block before it. An approve verdict
// reads "approved", while other verdicts appear as given. A path with a positive line reads "on
// path:line", and a negative line is left out. CRLF and trailing newlines are trimmed, and an
// empty body gives no body lines. Entries with no author or date, even a bare string, still print
// a header with empty fields.
TEST(Timeline, EntriesOfEachKind) {
  auto timeline = JsonValue::parse(R"([
    {"kind": "event", "author": {"username": "ann"}, "body": "closed this", "created_at": "2020-02-01T00:00:00Z"},
    {"kind": "review", "author": {"username": "bob"}, "verdict": "approve", "body": "LGTM", "created_at": "2020-02-02T00:00:00Z"},
    {"kind": "review", "author": {"username": "cy"}, "verdict": "request_changes", "path": "src/a.cpp", "line": 12,
     "body": "one\r\ntwo\n\n", "created_at": "2020-02-03T00:00:00Z"},
    {"kind": "comment", "author": {"username": "dee"}, "path": "README.md", "line": -1, "body": "", "created_at": "x"},
    {"kind": "comment", "path": "b.txt"},
    "not an object"
  ])");
  EXPECT_EQ(timeline_text(plain(), timeline),
            "  ann closed this 2020-02-01\n"
            "\n"
            "bob approved 2020-02-02\n"
            "  LGTM\n"
            "\n"
            "cy request_changes on src/a.cpp:12 2020-02-03\n"
            "  one\n"
            "  two\n"
            "\n"
            "dee on README.md x\n"
            "\n"
            " on b.txt \n"
            "\n"
            " \n");
}

// An event is dimmed as a whole line. In a review header the author is bold, request_changes is
// red, and the location and date are dim. Body lines stay uncoloured.
TEST(Timeline, ColoursVerdictsAndDimsTheRest) {
  auto timeline = JsonValue::parse(R"([
    {"kind": "event", "author": {"username": "ann"}, "body": "merged", "created_at": "2020-02-01T00:00:00Z"},
    {"kind": "review", "author": {"username": "bob"}, "verdict": "request_changes", "path": "a", "line": 3,
     "body": "b", "created_at": "2020-02-02T00:00:00Z"}
  ])");
  EXPECT_EQ(timeline_text(coloured_terminal(), timeline),
            "\x1b[2m  ann merged 2020-02-01\x1b[0m\n"
            "\n"
            "\x1b[1mbob\x1b[0m \x1b[31mrequest_changes\x1b[0m\x1b[2m on a:3\x1b[0m "
            "\x1b[2m2020-02-02\x1b[0m\n"
            "  b\n");
}

// Any value that is not an array, including a default-constructed one, gives an empty string, not
// an error.
TEST(Timeline, AnythingButAnArrayPrintsNothing) {
  EXPECT_EQ(timeline_text(plain(), JsonValue::parse(R"({"kind": "comment"})")), "");
  EXPECT_EQ(timeline_text(plain(), JsonValue()), "");
}

}  // namespace
}  // namespace skiv::commands::issue

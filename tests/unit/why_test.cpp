// The why command's pure parts: reading TARGET, the path from the repository's root, and the
// lines it prints for an answer.
#include <gtest/gtest.h>

#include "commands/why.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

using commands::why::Target;

using test::kPiped;
using test::kColour;

// Renders a Result as its value, or as "error: " plus the message, so that success rows and
// failure rows share one string column in the tables below.
std::string describe(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error().message;
}

// The cases show that a line is split off only when the text after the last colon is an unsigned
// decimal with at most one leading plus. An empty tail, a sign alone, a minus, trailing letters,
// or a value past the 64-bit maximum (18446744073709551615 parses, one more does not) keep the
// whole text as the path with no line. A target with nothing before its colon, as ":5", also gets
// no line. An earlier "c:" stays in the path because only the last colon counts.
TEST(WhyTarget, ALineOnlyWhenTheTextAfterTheLastColonIsANumber) {
  const struct {
    std::string_view target;
    // The second part of Target is optional, so std::nullopt marks a target that carried no line
    // number.
    Target want;
  } kCases[] = {
      {"a.txt:12", {"a.txt", 12}},
      {"a.txt:+7", {"a.txt", 7}},
      {"a.txt:0", {"a.txt", 0}},
      {"c:/x.txt:3", {"c:/x.txt", 3}},
      {"a.txt:18446744073709551615", {"a.txt", 18446744073709551615u}},
      {"a.txt:18446744073709551616", {"a.txt:18446744073709551616", std::nullopt}},
      {"a.txt:12x", {"a.txt:12x", std::nullopt}},
      {"a.txt:", {"a.txt:", std::nullopt}},
      {"a.txt:+", {"a.txt:+", std::nullopt}},
      {"a.txt:-", {"a.txt:-", std::nullopt}},
      {"a.txt:-3", {"a.txt:-3", std::nullopt}},
      {"a.txt:++3", {"a.txt:++3", std::nullopt}},
      {":5", {":5", std::nullopt}},
      {"a.txt", {"a.txt", std::nullopt}},
  };
  // The target text is streamed with each failure, so the failing row is named.
  for (const auto& c : kCases) {
    EXPECT_EQ(commands::why::split_target(c.target), c.want) << c.target;
  }
}

// The path is joined onto the prefix, which is the working directory relative to the root.
// Backslashes become slashes, "." and empty segments drop, ".." removes one segment, and a leading
// slash starts from the root. For example, "src/" + "a/../../b" goes to src/a, then src, then the
// root, and gives "b". Climbing above the root is an error quoting the slash form of the path. A
// result that is the root itself gives the "Name a file" error. A non-empty prefix with "." or ""
// gives the prefix directory without its trailing slash.
TEST(WhyPath, IsTakenFromTheRootThroughThePrefix) {
  const struct {
    std::string_view prefix, path, want;
  } kCases[] = {
      {"", "README.md", "README.md"},
      {"src/", "../README.md", "README.md"},
      {"src/", "../../x", "error: ../../x is outside the repository."},
      {"", "..", "error: .. is outside the repository."},
      {"src/app/", "a\\b.c", "src/app/a/b.c"},
      {"src/app/", "..\\..\\..\\x", "error: ../../../x is outside the repository."},
      {"src/app/", "/src/main.rs", "src/main.rs"},
      {"src/", "./a//b/./c", "src/a/b/c"},
      {"src/", "a/../../b", "b"},
      {"", ".", "error: Name a file: skiv why PATH[:LINE]."},
      {"", "./", "error: Name a file: skiv why PATH[:LINE]."},
      {"", "", "error: Name a file: skiv why PATH[:LINE]."},
      {"", "/", "error: Name a file: skiv why PATH[:LINE]."},
      {"src/", ".", "src"},
      {"src/", "", "src"},
      {"src/", "..", "error: Name a file: skiv why PATH[:LINE]."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(describe(commands::why::repository_path(c.prefix, c.path)), c.want)
        << c.prefix << " + " << c.path;
  }
  // Both refusals must be Usage errors, not merely failures; describe drops the kind, so it is
  // checked here apart from the table.
  auto outside = commands::why::repository_path("", "../x");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, ErrorKind::Usage);
  auto nothing = commands::why::repository_path("", ".");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ErrorKind::Usage);
}

// A line is printed only for a non-negative integer, or an object whose "number" is one; strings,
// fractions, negatives and null print nothing. A string "status" wins over "state", and a
// non-string status falls back to state. A bare number prints the label and #N with an empty title
// and status, hence the two trailing spaces.
TEST(WhyItemLine, NeedsANumber) {
  const struct {
    std::string_view item, want;
  } kCases[] = {
      {R"({"number":7,"title":"Fix it","status":"merged","state":"closed"})",
       "  Pull    #7 Fix it merged\n"},
      {R"({"number":7,"title":"Fix it","status":1,"state":"closed"})",
       "  Pull    #7 Fix it closed\n"},
      {"42", "  Pull    #42  \n"},
      {R"({"number":-1,"title":"x"})", ""},
      {R"({"number":"7"})", ""},
      {R"({"title":"no number"})", ""},
      {"1.5", ""},
      {"null", ""},
      {R"("7")", ""},
  };
  for (auto [item, want] : kCases) {
    EXPECT_EQ(commands::why::item_line(kPiped, "Pull   ", JsonValue::parse(item)), want) << item;
  }
  // With colour the label, already padded to seven by the caller, is dimmed and an open state is
  // green (ANSI 32).
  EXPECT_EQ(commands::why::item_line(kColour, "Issue  ", JsonValue::parse(R"({"number":3,
                "title":"T","state":"open"})")),
            "  \x1b[2mIssue  \x1b[0m #3 T \x1b[32mopen\x1b[0m\n");
}

// The first line is the target as given. The sha is cut to twelve characters and only the first
// line of the message is kept. The second line holds the author's name, then the date part of the
// timestamp. A decision shows its confidence in brackets, kind, summary, author and date. A
// session shows its id, the user from user.username or author, its harness, and ": title" only
// when a title exists.
TEST(WhyAnswer, ShowsCommitPullIssueDecisionsAndSessions) {
  const char* answer = R"({
    "commit": {"sha": "0123456789abcdef0123", "message": "Make it fast\n\nLong body",
               "author": {"name": "Ann", "username": "ann"}, "date": "2020-01-02T03:04:05Z"},
    "pull": {"number": 12, "title": "Speed", "status": "merged"},
    "issue": {"number": 3, "title": "Slow", "state": "closed"},
    "decisions": [{"kind": "design", "summary": "use a pool", "confidence": "tested",
                   "author": "bob", "created_at": "2020-01-01T00:00:00Z"}],
    "sessions": [{"id": "ses_1", "user": {"username": "cy"}, "harness": "claude_code",
                  "title": "Speed up"}, {"id": "ses_2", "author": "dee", "harness": "codex"}]
  })";
  EXPECT_EQ(commands::why::answer_text(kPiped, "src/a.c:4", JsonValue::parse(answer)),
            "src/a.c:4\n"
            "  Commit  0123456789ab Make it fast\n"
            "          Ann, 2020-01-02\n"
            "  Pull    #12 Speed merged\n"
            "  Issue   #3 Slow closed\n"
            "\n"
            "Decisions\n"
            "  [tested] design: use a pool (bob 2020-01-01)\n"
            "\n"
            "Sessions\n"
            "  ses_1 cy claude_code: Speed up\n"
            "  ses_2 dee codex\n");
}

// Each row drops or reshapes one field. With neither pull nor issue, the push line takes their
// place. A string commit is read as the sha and is also cut to twelve. A commit that is neither a
// string nor an object prints no commit line. The author may be a string or an object, the date
// may sit inside the author, and a date that does not parse is printed as it stands.
TEST(WhyAnswer, FallsBackFieldByField) {
  const struct {
    std::string_view answer, want;
  } kCases[] = {
      // No pull request or issue: the line that says so.
      {R"({"commit":"abc"})",
       "f\n  Commit  abc\n  No pull request merged this line; it came in a push.\n"},
      {R"({"commit":"0123456789abcdefXYZ","pull":null,"issue":null,"decisions":[],"sessions":[]})",
       "f\n  Commit  0123456789ab\n  No pull request merged this line; it came in a push.\n"},
      // A bare number is a pull request: no such line.
      {R"({"pull":42})", "f\n  Pull    #42  \n"},
      // A pull request without a number prints nothing, yet it is there.
      {R"({"pull":{"title":"x"}})", "f\n"},
      // id and subject stand in; the author as a text; the author's date.
      {R"({"commit":{"id":"feed","subject":"s","author":"ann"},"issue":1})",
       "f\n  Commit  feed s\n          ann\n  Issue   #1  \n"},
      {R"({"commit":{"sha":"a","author":{"username":"u","date":"2020-03-04T00:00:00Z"}},"pull":1})",
       "f\n  Commit  a \n          u, 2020-03-04\n  Pull    #1  \n"},
      {R"({"commit":{"date":"not a time"},"pull":1})",
       "f\n  Commit   \n          not a time\n  Pull    #1  \n"},
      // No author and no date: no second line.
      {R"({"commit":{"sha":"abc","message":"m"},"pull":1})",
       "f\n  Commit  abc m\n  Pull    #1  \n"},
      {R"({"commit":7,"pull":1})", "f\n  Pull    #1  \n"},
  };
  for (auto [answer, want] : kCases) {
    EXPECT_EQ(commands::why::answer_text(kPiped, "f", JsonValue::parse(answer)), want) << answer;
  }
}

// On a terminal the target and section headings are bold, the sha yellow and the session harness
// dim. An escape byte from the service prints as the literal text \x1b, so it never reaches the
// terminal as a control code.
TEST(WhyAnswer, PaintsAndSanitisesOnATerminal) {
  const char* answer = R"({"commit":{"sha":"abc","message":"a\u001b[2Jb"},"pull":1,
                           "sessions":[{"id":"s","harness":"h"}]})";
  EXPECT_EQ(commands::why::answer_text(kColour, "f", JsonValue::parse(answer)),
            "\x1b[1mf\x1b[0m\n"
            "  \x1b[2mCommit \x1b[0m \x1b[33mabc\x1b[0m a\\x1b[2Jb\n"
            "  \x1b[2mPull   \x1b[0m #1  \n"
            "\n\x1b[1mSessions\x1b[0m\n"
            "  s  \x1b[2mh\x1b[0m\n");
}

}  // namespace
}  // namespace skiv

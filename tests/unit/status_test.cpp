// The status command's report: its JSON object and its text for a person.
#include <gtest/gtest.h>

#include "commands/status.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

using commands::status::Items;
using commands::status::Report;

using test::kPiped;
using test::kColour;

// Parses a JSON literal and converts it to Items. Every literal in these tests is an array, so
// each call gives the list of entries that one report section renders.
Items items(std::string_view text) { return JsonValue::parse(text).get<Items>(); }

// delivered maps the three outcomes a lookup can have. No result at all (nullopt) becomes a
// generic error with exit status 1. A failed Result passes its own message through unchanged, and
// a successful Result keeps its items.
TEST(StatusDelivered, ANonDeliveringThreadIsALookupFailure) {
  auto missing = commands::status::delivered(std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "A lookup failed.");
  EXPECT_EQ(missing.error().exit_status(), 1);

  // fail builds the error side of Result, so the message checked below is the lookup's own text
  // rather than the generic one.
  auto refused = commands::status::delivered(Result<Items>(fail("Not found.")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Not found.");

  auto found = commands::status::delivered(Result<Items>(items("[1,2]")));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 2u);
}

// report_json writes every section key even when the section is empty. The dump shows the keys in
// sorted order, and repo is null while report.repo is unset.
TEST(StatusReport, JsonHasEveryKeyAndNullWithoutARepository) {
  Report report;
  report.user = "ann";
  report.pulls = items(R"([{"number":1}])");
  report.ci_failures = items(R"([{"severity":"error"}])");
  EXPECT_EQ(commands::status::report_json(report).dump(),
            R"({"assigned":[],"ci_failures":[{"severity":"error"}],"claims":[],)"
            R"("failing_checks":[],"pulls":[{"number":1}],"repo":null,"review_requests":[],)"
            R"("sessions":[],"user":"ann"})");
  // Once repo is set it appears as a string, and sessions is carried into the JSON exactly as
  // given.
  report.repo = "octo/tools";
  report.sessions = items(R"([{"id":"ses_1"}])");
  EXPECT_EQ(commands::status::report_json(report)["repo"], "octo/tools");
  EXPECT_EQ(commands::status::report_json(report)["sessions"].dump(), R"([{"id":"ses_1"}])");
}

// Without a repo, report_text prints only four sections; sessions and claims need a repository.
// Empty sections print "None.", except Assigned, which prints "Nothing.". A blank line separates
// sections, and kPiped gives text with no escape codes.
TEST(StatusReport, TextWithoutARepositoryHasNoSessionsOrClaims) {
  Report report;
  report.user = "ann";
  EXPECT_EQ(commands::status::report_text(kPiped, report),
            "Your open pull requests\n  None.\n\n"
            "Reviews asked of you\n  None.\n\n"
            "Assigned to you\n  Nothing.\n\n"
            "Failing checks\n  None.\n");
}

TEST(StatusReport, TextListsEverySection) {
  Report report;
  report.user = "ann";
  // Each line is repo#number, then the title, then check_status when present. A missing number
  // prints as "#null", a missing repo leaves the line starting at "#", and repo text is printed as
  // given, spaces included.
  report.pulls = items(R"([
      {"repo":"octo/tools","number":5,"title":"Fix crash","check_status":"failure"},
      {"repo":"octo/tools","number":6,"title":"Docs","check_status":"success"},
      {"repo":"not a repo","number":7,"title":"Odd"},
      {"title":"Nothing"}])");
  // A timestamp is cut to its first ten characters, while text that is no time, such as "soon",
  // stays whole. A negative number drops the "#number" part, and so does a missing one, which
  // leaves a trailing space for the empty time field.
  report.review_requests = items(R"([
      {"repo":"octo/web","number":9,"title":"Review me","updated_at":"2020-01-02T03:04:05Z"},
      {"repo":"octo/web","number":-2,"title":"Negative","updated_at":"soon"},
      {"repo":"octo/web","title":"No number"}])");
  report.assigned = items(R"([{"repo":"a/b","number":1,"title":"T","updated_at":"x"}])");
  // Failing checks holds failing_checks entries, printed like pulls, followed by ci_failures
  // entries, printed as repo, title and time with no number.
  report.failing_checks = items(R"([
      {"repo":"octo/tools","number":5,"title":"Fix crash","check_status":"failure"}])");
  report.ci_failures = items(R"([
      {"repo":"octo/tools","title":"CI broke","updated_at":"2020-02-03T00:00:00Z",
       "severity":"error"}])");
  report.repo = "octo/tools";
  // A session line is id, state, harness, "#issue" and branch, each left out when absent; the
  // issue given as the string "4" is not printed. Claims still appear, with "None.", because the
  // repository is set.
  report.sessions = items(R"([
      {"id":"ses_1","state":"active","harness":"claude_code","issue":4,"branch":"fix/4"},
      {"id":"ses_2","state":"idle","harness":"codex","branch":"main"},
      {"id":"ses_3","state":"active","issue":"4"},
      {"id":"ses_4"}])");
  EXPECT_EQ(commands::status::report_text(kPiped, report),
            "Your open pull requests\n"
            "  octo/tools#5 Fix crash failure\n"
            "  octo/tools#6 Docs success\n"
            "  not a repo#7 Odd\n"
            "  #null Nothing\n"
            "\n"
            "Reviews asked of you\n"
            "  octo/web#9 Review me 2020-01-02\n"
            "  octo/web Negative soon\n"
            "  octo/web No number \n"
            "\n"
            "Assigned to you\n"
            "  a/b#1 T x\n"
            "\n"
            "Failing checks\n"
            "  octo/tools#5 Fix crash failure\n"
            "  octo/tools CI broke 2020-02-03\n"
            "\n"
            "Your sessions in octo/tools\n"
            "  ses_1 active claude_code #4 fix/4\n"
            "  ses_2 idle codex main\n"
            "  ses_3 active\n"
            "  ses_4\n"
            "\n"
            "Your claims in octo/tools\n"
            "  None.\n");
}

// With kColour, headings are bold, repo#number is cyan, the failed status red, a time dim,
// "Nothing." dim and an active state green. The escape byte inside the title is shown as the text
// \x1b, so a title cannot send its own codes.
TEST(StatusReport, PaintsAndSanitisesOnATerminal) {
  Report report;
  report.pulls = items(R"([{"repo":"o/n","number":1,"title":"a\u001b[2Jb","check_status":"failed"}])");
  report.review_requests = items(R"([{"repo":"o/n","number":2,"title":"t","updated_at":"x"}])");
  report.repo = "o/n";
  report.sessions = items(R"([{"id":"s","state":"active","harness":"h"}])");
  const std::string text = commands::status::report_text(kColour, report);
  // Only the first section is compared whole: substr runs up to and including the first blank
  // line.
  EXPECT_EQ(text.substr(0, text.find("\n\n") + 2),
            "\x1b[1mYour open pull requests\x1b[0m\n"
            "  \x1b[36mo/n#1\x1b[0m a\\x1b[2Jb \x1b[31mfailed\x1b[0m\n\n");
  EXPECT_NE(text.find("  \x1b[36mo/n#2\x1b[0m t \x1b[2mx\x1b[0m\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \x1b[2mNothing.\x1b[0m\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  s \x1b[32mactive\x1b[0m h\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace skiv

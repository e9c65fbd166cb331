// `skiv issue create`, `edit`, `close`, `reopen` and `comment` against a stub service.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fake_browser.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::issue_changes_e2e {
namespace {

// kSite is the web origin built from the SKIV_DEFAULT_HOST macro; kPage is the issue page prefix
// that the tests complete with a number, so kPage + "12" is the address printed for issue 12.
const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;
// Every issue request in this file goes under this path; the only other target seen is "GET
// /user", which the program sends to turn "@me" into a user name.
const std::string kIssues = "/repos/octo/tools/issues";
const std::string kPage = kSite + "/octo/tools/issues/";

// One recorded request, reduced to the two parts the tests check; the defaulted == lets a whole
// vector of them be compared in order with one EXPECT_EQ.
struct Sent {
  std::string request;  // "METHOD TARGET"
  std::string body;
  bool operator==(const Sent&) const = default;
};

// Lets gtest print a Sent that does not match as "METHOD TARGET BODY" instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
  return os << s.request << " " << s.body;
}

// Each test gets its own stub server and sandbox, so the request log a test inspects holds only
// that test's requests.
class IssueChangeTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  // Takes args by value so it can put "--repo octo/tools" in front, which keeps these tests free
  // of any git remote. It points the program at the stub with a token and hands stdin_text to
  // box.run, which the "-F -" cases use to pipe input.
  RunResult skiv(std::vector<std::string> args,
                 const std::optional<std::string>& stdin_text = std::nullopt) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    return box.run(args, {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}}, stdin_text);
  }
  // Turns the stub's whole request log, in arrival order, into Sent values, so a missing, extra or
  // reordered request fails the comparison.
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& r : stub.requests()) out.push_back({r.method + " " + r.target, r.body});
    return out;
  }
};

// The title " T " is sent with its spaces, the repeated label is sent twice, and the milestone
// goes as the number 3. The assignees are not in the POST: afterwards "@me" is resolved by GET
// /user to "ann", "@bob" loses its "@", and the PATCH uses the number 12 from the POST answer. The
// notice goes to stderr and the address to stdout.
TEST_F(IssueChangeTest, CreateSendsTitleBodyLabelsMilestoneThenAssigns) {
  stub.on("POST", kIssues, {201, R"({"number": 12, "title": " T "})"});
  stub.on("GET", "/user", {200, R"({"username": "ann"})"});
  stub.on("PATCH", kIssues + "/12", {200, R"({"number": 12, "assignees": ["ann", "bob"]})"});
  auto r = skiv({"issue", "create", "-t", " T ", "-b", "Body", "-l", "bug", "-l", "bug", "-m", "3",
                 "-a", "@me", "-a", "@bob"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Opened octo/tools#12\n");
  EXPECT_EQ(r.out, kPage + "12\n");
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST " + kIssues,
                         R"({"body":"Body","labels":["bug","bug"],"milestone":3,"title":" T "})"},
                        {"GET /user", ""},
                        {"PATCH " + kIssues + "/12", R"({"assignees":["ann","bob"]})"},
                    }));
}

// The file's text, blank lines and indentation included, is sent unchanged. "-F -" reads standard
// input, and with no body option the "body" key is left out altogether. The stub answers number 4
// to all three POSTs.
TEST_F(IssueChangeTest, CreateReadsTheBodyFromAFileOrStdin) {
  stub.on("POST", kIssues, {201, R"({"number": 4})"});
  write_file(box.path("body.md"), "\n  From a file.\n\n");
  auto from_file = skiv({"issue", "create", "--title", "T", "--body-file", box.path("body.md")});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  auto from_stdin = skiv({"issue", "create", "--title", "T", "-F", "-"}, "piped\ttext\n");
  EXPECT_EQ(from_stdin.status, 0) << from_stdin.err;
  auto bare = skiv({"issue", "create", "--title", "T"});
  EXPECT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(bare.out, kPage + "4\n");
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST " + kIssues, R"({"body":"\n  From a file.\n\n","title":"T"})"},
                        {"POST " + kIssues, R"({"body":"piped\ttext\n","title":"T"})"},
                        {"POST " + kIssues, R"({"title":"T"})"},
                    }));

  // A body file that cannot be read ends with status 1 and the system's error text, and the count
  // of 3 shows no request was made.
  auto missing = skiv({"issue", "create", "--title", "T", "-F", box.path("nope.md")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "skiv: Could not read " + box.path("nope.md") + ": No such file or directory\n");
  EXPECT_EQ(sent().size(), 3u);
}

// Both are usage errors with status 2 and no request. " \t " is refused as blank, yet " T " in the
// first test was sent untrimmed, so blankness is judged on trimmed text while the title itself is
// sent as given.
TEST_F(IssueChangeTest, CreateRefusesAMissingOrBlankTitleWithoutSending) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"issue", "create", "--body", "b"}, "skiv: A title is needed: pass --title.\n"},
      {{"issue", "create", "--title", " \t "}, "skiv: The title is empty.\n"},
  };
  for (const auto& c : kCases) {
    auto r = skiv(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(stub.requests().empty());
}

// The editor script writes padded text into the file named by its first argument, and SKIV_EDITOR
// makes the program use it. Text from the editor and the typed title are both trimmed, unlike
// --body-file and --body, which are sent as given.
TEST_F(IssueChangeTest, CreateAsksForTheTitleAndTakesTheBodyFromTheEditorAtATerminal) {
  stub.on("POST", kIssues, {201, R"({"number": 7})"});
  stub.on("POST", kIssues + "/7/comments", {201, R"({"id": "c1"})"});
  const std::string editor = box.path("editor.sh");
  write_file(editor, "#!/bin/sh\nprintf '\\n  Written in the editor\\n\\n' > \"$1\"\n");
  // owner_all includes the execute bit; without it the program could not run the script as the
  // editor.
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  std::map<std::string, std::string> env{
      {"SKIV_TOKEN", "t"}, {"SKIV_API_URL", stub.url()}, {"SKIV_EDITOR", editor}};

  // No title and no body are given, so at the terminal the program asks for the title and opens
  // the editor for the body. The output holds the prompt, so the checks look for pieces with find.
  auto created =
      run_at_terminal(box, {"--repo", "octo/tools", "issue", "create"}, env, "  Asked title  \n");
  EXPECT_EQ(created.status, 0) << created.out;
  EXPECT_NE(created.out.find("? Title: "), std::string::npos) << created.out;
  EXPECT_NE(created.out.find("Opened octo/tools#7"), std::string::npos) << created.out;
  EXPECT_NE(created.out.find(kPage + "7\n"), std::string::npos) << created.out;

  // A comment with no --body at a terminal also takes its text from the editor and is posted to
  // issue 7.
  auto commented = run_at_terminal(box, {"--repo", "octo/tools", "issue", "comment", "7"}, env, "");
  EXPECT_EQ(commented.status, 0) << commented.out;

  // With --json nobody reads the editor's page: the body is left out.
  auto as_json =
      run_at_terminal(box, {"--repo", "octo/tools", "issue", "create", "--json"}, env, "T\n");
  EXPECT_EQ(as_json.status, 0) << as_json.out;

  // In order: the trimmed title and editor body, the comment with the editor's text, and the
  // --json create, which carries only the typed title.
  EXPECT_EQ(sent(),
            (std::vector<Sent>{
                {"POST " + kIssues, R"({"body":"Written in the editor","title":"Asked title"})"},
                {"POST " + kIssues + "/7/comments", R"({"body":"Written in the editor"})"},
                {"POST " + kIssues, R"({"title":"T"})"},
            }));

  // The end of input at the question ends the command quietly, with nothing sent.
  auto ended = run_at_terminal(box, {"--repo", "octo/tools", "issue", "create"}, env, "\x04");
  // Status 1, but no "skiv:" error line, and the count staying at 3 shows no request was sent.
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(ended.out.find("skiv:"), std::string::npos) << ended.out;
  EXPECT_EQ(sent().size(), 3u);
}

// --json number prints only that field of the POST answer, and stderr stays empty, so the "✓
// Opened" notice is not written in JSON mode.
TEST_F(IssueChangeTest, CreateReportsAsJsonAndKeepsAnIssueWhoseAssignmentFailed) {
  stub.on("POST", kIssues, {201, R"({"number": 12, "title": "T"})"});
  auto json = skiv({"issue", "create", "-t", "T", "--json", "number"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"number\":12}\n");
  EXPECT_EQ(json.err, "");

  // The POST succeeds and creates issue 12; only the later PATCH fails, with status 1 and the
  // answer's "message". The last request is that PATCH, so nothing removes the issue. "zed" has no
  // "@", so no GET /user is needed.
  stub.on("PATCH", kIssues + "/12", {422, R"({"message": "No such user: zed."})"});
  auto failed = skiv({"issue", "create", "-t", "T", "-a", "zed"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "skiv: No such user: zed.\n");
  EXPECT_EQ(sent().back(), (Sent{"PATCH " + kIssues + "/12", R"({"assignees":["zed"]})"}));
}

// Off a terminal --web only prints the new-issue page, opens no browser and sends nothing; no
// token is set, so none is needed.
TEST_F(IssueChangeTest, CreateWebShowsTheNewIssuePage) {
  FakeBrowser browser(box);
  auto r = box.run({"--repo", "octo/tools", "issue", "create", "--web"},
                   {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kPage + "new\n");
  EXPECT_EQ(browser.opened(), "");
  EXPECT_TRUE(stub.requests().empty());
}

// The stored labels mix objects and names. "bug" matches "Bug" ignoring case, so it is not added
// twice and "Bug" keeps its spelling; "UI" removes "ui"; "docs" is appended. "@bob" removes the
// plain "bob", and "@me" becomes "cy" through GET /user. The PATCH sends both whole lists, with
// keys sorted.
TEST_F(IssueChangeTest, EditMergesLabelsAndAssigneesIntoWholeLists) {
  stub.on("GET", kIssues + "/5", {200, R"({"issue": {"labels": [{"name": "Bug"}, {"name": "ui"}],
      "assignees": [{"username": "ann"}, "bob"]}, "comments": []})"});
  stub.on("GET", "/user", {200, R"({"username": "cy"})"});
  stub.on("PATCH", kIssues + "/5", {200, R"({"number": 5})"});
  auto r = skiv({"issue", "edit", "5", "--add-label", "bug", "--add-label", "docs",
                 "--remove-label", "UI", "--add-assignee", "@me", "--remove-assignee", "@bob"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Edited octo/tools#5\n");
  EXPECT_EQ(r.out, kPage + "5\n");
  EXPECT_EQ(
      sent(),
      (std::vector<Sent>{
          {"GET " + kIssues + "/5", ""},
          {"GET /user", ""},
          {"PATCH " + kIssues + "/5", R"({"assignees":["ann","cy"],"labels":["Bug","docs"]})"},
      }));
}

// Each case PATCHes only the named fields: --remove-milestone sends null, the title keeps its
// spaces, and an empty --body is still sent as "". None of them first GETs the issue, since there
// are no lists to merge.
TEST_F(IssueChangeTest, EditSendsOnlyWhatChanges) {
  stub.on("PATCH", kIssues + "/5", {200, R"({"number": 5})"});
  const struct {
    std::vector<std::string> args;
    std::string body;
  } kCases[] = {
      {{"--remove-milestone"}, R"({"milestone":null})"},
      {{"-t", " New ", "-m", "2"}, R"({"milestone":2,"title":" New "})"},
      {{"--body", ""}, R"({"body":""})"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"issue", "edit", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent().back(), (Sent{"PATCH " + kIssues + "/5", c.body}));
  }
  EXPECT_EQ(sent().size(), 3u);

  // No option that changes anything is a usage error with status 2, and the count of 3 shows
  // nothing was sent.
  auto nothing = skiv({"issue", "edit", "5"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err,
            "skiv: Nothing to change: pass --title, --body, --add-label, --add-assignee or "
            "--milestone.\n");
  EXPECT_EQ(sent().size(), 3u);
}

// The comment is posted before the close. "not-planned" is sent as "not_planned", and with no
// --reason the close body is "{}".
TEST_F(IssueChangeTest, CloseCommentsFirstThenClosesWithTheReason) {
  stub.on("POST", kIssues + "/5/comments", {201, R"({"id": "c1"})"});
  stub.on("POST", kIssues + "/5/close", {200, R"({"number": 5, "state": "closed"})"});
  auto r = skiv({"issue", "close", "5", "--reason", "not-planned", "--comment", "Duplicate."});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Closed octo/tools#5\n");
  EXPECT_EQ(r.out, kPage + "5\n");
  auto plain = skiv({"issue", "close", "5"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  auto completed = skiv({"issue", "close", "5", "-r", "completed"});
  EXPECT_EQ(completed.status, 0) << completed.err;
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST " + kIssues + "/5/comments", R"({"body":"Duplicate."})"},
                        {"POST " + kIssues + "/5/close", R"({"reason":"not_planned"})"},
                        {"POST " + kIssues + "/5/close", "{}"},
                        {"POST " + kIssues + "/5/close", R"({"reason":"completed"})"},
                    }));
}

// Reopen with no options sends "{}" to /reopen and prints the issue page.
TEST_F(IssueChangeTest, ReopenAndAFailedCommentThatStopsTheChange) {
  stub.on("POST", kIssues + "/5/reopen", {200, R"({"number": 5, "state": "open"})"});
  auto r = skiv({"issue", "reopen", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Reopened octo/tools#5\n");
  EXPECT_EQ(r.out, kPage + "5\n");

  // With -c the comment is posted first; its 403 ends the command with status 1 and the answer's
  // message. The log ends at that comment, so no second /reopen is sent.
  stub.on("POST", kIssues + "/5/comments", {403, R"({"message": "Locked."})"});
  auto locked = skiv({"issue", "reopen", "5", "-c", "Again"});
  EXPECT_EQ(locked.status, 1);
  EXPECT_EQ(locked.err, "skiv: Locked.\n");
  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST " + kIssues + "/5/reopen", "{}"},
                        {"POST " + kIssues + "/5/comments", R"({"body":"Again"})"},
                    }));
}

// The --body text is sent with its newlines and spaces. The printed address is kPage + "5#" + the
// "id" of the answer, here "c9".
TEST_F(IssueChangeTest, CommentSendsTheTextAndPrintsItsAddress) {
  stub.on("POST", kIssues + "/5/comments", {201, R"({"id": "c9", "body": "x"})"});
  auto r = skiv({"issue", "comment", "5", "--body", "\n Looks good \n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Commented on octo/tools#5\n");
  EXPECT_EQ(r.out, kPage + "5#c9\n");

  // --json prints the whole answer, keys sorted, and no notice on stderr.
  auto piped = skiv({"issue", "comment", "5", "-F", "-", "--json"}, "from stdin");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, R"({"body":"x","id":"c9"})"
                       "\n");
  EXPECT_EQ(piped.err, "");

  // An answer with no "id" still succeeds, and the address ends with an empty fragment after "#".
  stub.on("POST", kIssues + "/5/comments", {201, R"({"body": "x"})"});
  auto no_id = skiv({"issue", "comment", "5", "-b", "y"});
  EXPECT_EQ(no_id.out, kPage + "5#\n");

  EXPECT_EQ(sent(), (std::vector<Sent>{
                        {"POST " + kIssues + "/5/comments", R"({"body":"\n Looks good \n"})"},
                        {"POST " + kIssues + "/5/comments", R"({"body":"from stdin"})"},
                        {"POST " + kIssues + "/5/comments", R"({"body":"y"})"},
                    }));
}

// Each case is a usage error with status 2 and no request. "-b hi" is not taken as the number. A
// --body of only whitespace and standard input of only newlines both count as no comment, though
// text that is not blank is sent untrimmed.
TEST_F(IssueChangeTest, CommentRefusesAMissingNumberOrText) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> in;
    std::string err;
  } kCases[] = {
      {{"issue", "comment", "-b", "hi"}, std::nullopt, "skiv: Which issue? Give its number.\n"},
      {{"issue", "comment", "5"},
       std::nullopt,
       "skiv: The comment is needed: pass --body or --body-file.\n"},
      {{"issue", "comment", "5", "--body", " \n\t"},
       std::nullopt,
       "skiv: The comment is needed: pass --body or --body-file.\n"},
      {{"issue", "comment", "5", "-F", "-"},
       "\n\n",
       "skiv: The comment is needed: pass --body or --body-file.\n"},
  };
  for (const auto& c : kCases) {
    auto r = skiv(c.args, c.in);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace skiv::test::issue_changes_e2e

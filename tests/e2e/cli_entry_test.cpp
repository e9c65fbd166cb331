// The program's start and end as a user sees them: which stream gets help, version and errors,
// and the exit status of each.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace skiv::test::cli_entry_e2e {
namespace {

std::size_t count_lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(ProgramEntry, HelpAndVersionStreamsAndStatuses) {
  Sandbox box;
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_starts;
  } kCases[] = {
      // A group given nothing: its help on stderr, status 2, no error line.
      {{}, 2, "", "Work with skiv from the command line.\n\nUsage: skiv [OPTIONS] <COMMAND>\n"},
      {{"issue"}, 2, "", "Issues: list, view, create, comment, close, reopen, edit\n\nUsage: skiv issue"},
      {{"auth"}, 2, "", "Sign in, sign out, and set git up to use skiv's credentials\n"},
      // Asked for: stdout, status 0.
      {{"--help"}, 0, "Work with skiv from the command line.\n\nUsage: skiv [OPTIONS] <COMMAND>\n", ""},
      {{"-h"}, 0, "Work with skiv from the command line.\n", ""},
      {{"help"}, 0, "Work with skiv from the command line.\n", ""},
      {{"help", "auth"}, 0, "Sign in, sign out, and set git up to use skiv's credentials\n\nUsage: skiv auth", ""},
      {{"auth", "--help"}, 0, "Sign in, sign out, and set git up to use skiv's credentials\n", ""},
      {{"-V"}, 0, "skiv 0.3.3\n", ""},
      {{"--version"}, 0, "skiv 0.3.3\n", ""},
      {{"issue", "--version"}, 0, "skiv 0.3.3\n", ""},
      {{"issue", "list", "--version"}, 0, "skiv 0.3.3\n", ""},
      {{"pr", "checks", "-V"}, 0, "skiv 0.3.3\n", ""},
      {{"help", "issue", "list"}, 0, "List issues\n\nUsage: skiv issue list [OPTIONS]\n", ""},
      // The help option given to `help` reads as after any command.
      {{"help", "-h"}, 0, "Work with skiv from the command line.\n\nUsage: skiv [OPTIONS] <COMMAND>\n", ""},
      {{"auth", "help", "--help"}, 0, "Sign in, sign out, and set git up to use skiv's credentials\n", ""},
      {{"logs", "-V"}, 0, "skiv 0.3.3\n", ""},
      {{"-R", "o/n", "status", "--version"}, 0, "skiv 0.3.3\n", ""},
  };
  for (auto& c : kCases) {
    std::string joined;
    for (auto& a : c.args) joined += " " + a;
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, c.status) << "skiv" << joined << "\n" << r.err;
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << "skiv" << joined;
    EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << "skiv" << joined;
    if (c.out_starts.empty()) {
      EXPECT_EQ(r.out, "") << "skiv" << joined;
    }
    if (c.err_starts.empty()) {
      EXPECT_EQ(r.err, "") << "skiv" << joined;
    }
    EXPECT_EQ(r.err.find("skiv: "), std::string::npos) << "skiv" << joined;
  }
}

TEST(ProgramEntry, ParseErrorsAreOneLineWithStatusTwo) {
  Sandbox box;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"isue"}, "skiv: unrecognized subcommand 'isue' (a similar subcommand exists: 'issue') See --help.\n"},
      {{"-R", "o/n"}, "skiv: 'skiv' requires a subcommand but one was not provided See --help.\n"},
      {{"--repo"}, "skiv: a value is required for '--repo <[HOST/]OWNER/NAME>' but none was supplied See --help.\n"},
      // The word after a bare --json is its FIELDS, so no command follows.
      {{"--json", "issue"}, "skiv: 'skiv' requires a subcommand but one was not provided See --help.\n"},
      {{"--jsn"}, "skiv: unexpected argument '--jsn' found (a similar argument exists: '--json') See --help.\n"},
      {{"status", "extra"}, "skiv: unexpected argument 'extra' found See --help.\n"},
      {{"help", "nope"}, "skiv: unrecognized subcommand 'nope' See --help.\n"},
      {{"\xff"}, "skiv: unrecognized subcommand '\xEF\xBF\xBD' See --help.\n"},
  };
  for (auto& c : kCases) {
    std::string joined;
    for (auto& a : c.args) joined += " " + a;
    auto r = box.run(c.args);
    EXPECT_EQ(r.status, 2) << "skiv" << joined;
    EXPECT_EQ(r.out, "") << "skiv" << joined;
    EXPECT_EQ(r.err, c.err) << "skiv" << joined;
  }
}

TEST(ProgramEntry, HelpIsNeverWiderThan100Columns) {
  Sandbox box;
  for (auto args : {std::vector<std::string>{"--help"}, {"help", "issue"}, {"status", "-h"}}) {
    auto r = box.run(args, {{"COLUMNS", "300"}});
    ASSERT_EQ(r.status, 0);
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      EXPECT_LE(end - start, 100u) << r.out.substr(start, end - start);
      start = end + 1;
    }
  }
  // Narrower terminals wrap further.
  auto wide = box.run({"--help"}, {{"COLUMNS", "100"}});
  auto narrow = box.run({"--help"}, {{"COLUMNS", "60"}});
  EXPECT_GT(count_lines(narrow.out), count_lines(wide.out));
}

TEST(ProgramEntry, RepositoryVariableShowsInHelp) {
  Sandbox box;
  auto r = box.run({"--help"}, {{"SKIV_REPO", "octo/cat"}});
  EXPECT_NE(r.out.find("[env: SKIV_REPO=octo/cat]"), std::string::npos) << r.out;
}

TEST(ProgramEntry, HelpIntoAClosedPipeStillSucceeds) {
  Sandbox box;
  // The reader exits at once; whether the write lands in the pipe or meets EPIPE, a help that
  // was asked for ends with status 0 and no signal.
  auto r = run_program({"bash", "-c", "\"$0\" --help | true; echo \"${PIPESTATUS[0]}\"", SKIV_BIN},
                       box.env);
  EXPECT_EQ(r.out, "0\n") << r.err;
  // Help and version end with status 0 even when writing them failed (a full disk).
  auto full = run_program({"bash", "-c", "\"$0\" --help >/dev/full; echo \"$?\"", SKIV_BIN}, box.env);
  EXPECT_EQ(full.out, "0\n") << full.err;
}

}  // namespace
}  // namespace skiv::test::cli_entry_e2e

// Parse cases against the real command tree, written as one line of text each: what a command
// line parses to (the leaf command's arguments in definition order) or how it is refused.
//
//   EXPECT_EQ(cli_test::parsed({"issue", "list", "-L", "+5"}), "state=open limit=5");
//   EXPECT_EQ(cli_test::parsed({"repo", "create", "--public", "--private"}), "error: conflict");
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.hpp"
#include "cli/define.hpp"

namespace skiv::cli_test {

// The tree every case parses against, built and finished once.
const cli::CommandNode& tree();

// The arguments of the chosen leaf command that the parse stored, in definition order, as
// "id=value" (lists joined with ",", enum values by name, set flags by their id alone), joined
// with spaces; "" when nothing was stored. Built-in and global options are left out. A refused
// line gives "error: KIND" (the parser's error kind), after checking that it ends the run with
// status 2 and one line of message. The parse is also read into the typed record, which must
// succeed.
std::string parsed(const std::vector<std::string>& args);

// The refusal's one-line message (empty when the line parses).
std::string refusal(const std::vector<std::string>& args);

// Splits a command line at blanks; a word in single quotes keeps its blanks ('' is empty).
std::vector<std::string> words(const std::string& line);

// A command line (split by `words`, without the program's name) and what `parsed` gives for it.
struct Case {
  std::string_view line;
  std::string_view want;
};
void check(std::initializer_list<Case> cases);

// A refused command line and a text its one-line message holds.
struct Refusal {
  std::string_view line;
  std::string_view holds;
};
void check_refusals(std::initializer_list<Refusal> cases);

// The typed command a line reads to; a line that does not parse or read fails the test.
cli::Command command_of(std::string_view line);

}  // namespace skiv::cli_test

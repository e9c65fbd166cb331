// Runs the real binary with its standard output on a pseudo-terminal, for what a program does
// differently on a terminal (tables with headers, colour, opening the browser, asking).
// run_on_terminal keeps standard error a pipe so the two streams can be told apart, with
// standard input /dev/null; run_at_terminal puts all three on the terminal.
//
//   Sandbox box;
//   auto r = run_on_terminal(box, {"issue", "list"}, {{"SKIV_API_URL", stub.url()}});
//   EXPECT_NE(r.out.find("NUMBER"), std::string::npos);
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace skiv::test {

// The terminal is 100 columns wide; output processing is off, so "\n" arrives as written.
RunResult run_on_terminal(const Sandbox& box, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env = {});

// Standard input, output and error all on the terminal, as for a person typing: `typed` is
// typed ahead (echoed, and read when the program asks), and `out` holds the whole screen.
RunResult run_at_terminal(const Sandbox& box, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env,
                          const std::string& typed);

}  // namespace skiv::test

// A stand-in browser for SKIV_BROWSER: a script that appends each address it is given to a
// file and exits with the chosen status, so a test can see what would have been opened.
//
//   FakeBrowser browser(box);
//   auto r = run_on_terminal(box, {"browse"}, {{"SKIV_BROWSER", browser.command()}});
//   EXPECT_EQ(browser.opened(), "https://skiv.dev/o/n\n");
#pragma once

#include <string>

#include "support/sandbox.hpp"

namespace skiv::test {

class FakeBrowser {
 public:
  explicit FakeBrowser(const Sandbox& box, int exit_status = 0);
  const std::string& command() const { return script_; }
  // Every address it was started with, one a line; "" when it never ran.
  std::string opened() const;

 private:
  std::string script_;
  std::string log_;
};

}  // namespace skiv::test

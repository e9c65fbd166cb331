// The fixture of a command's end-to-end tests against a stub service: a fresh home, a stub
// server, and the real binary run with a token, SKIV_API_URL pointing at the stub, NO_COLOR,
// and the words every run starts with (the repository and the command).
//
//   class DeployTest : public ServiceTest {
//    protected:
//     DeployTest() : ServiceTest({"--repo", "octo/tools", "deploy"}) {}
//   };
//   auto r = skiv({"list"});
//   EXPECT_EQ(targets().back(), "GET /repos/octo/tools/deployments?per_page=20");
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {

class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(std::vector<std::string> prefix) : prefix_(std::move(prefix)) {}

  StubServer stub;
  Sandbox box;

  // SKIV_TOKEN, SKIV_API_URL and NO_COLOR, with `extra` on top.
  std::map<std::string, std::string> env(const std::map<std::string, std::string>& extra = {}) const;
  // The prefix and `args`, the way Sandbox::run runs them.
  std::vector<std::string> args(const std::vector<std::string>& rest) const;
  RunResult skiv(const std::vector<std::string>& rest,
                 const std::optional<std::string>& input = std::nullopt,
                 const std::map<std::string, std::string>& extra = {}) const;
  // With standard output on a terminal (run_on_terminal).
  RunResult on_terminal(const std::vector<std::string>& rest,
                        const std::map<std::string, std::string>& extra = {}) const;
  // "METHOD TARGET" of every request the stub received, in order.
  std::vector<std::string> targets() const;

 private:
  std::vector<std::string> prefix_;
};

}  // namespace skiv::test

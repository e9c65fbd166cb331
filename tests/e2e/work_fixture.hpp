// What the end-to-end tests of `skiv work` share: a stub service, a fresh home and the binary
// run with a token against the stub, on the repository octo/tools.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {

class WorkFixture : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  std::map<std::string, std::string> env() const {
    return {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}};
  }
  RunResult skiv(std::vector<std::string> args,
                 const std::map<std::string, std::string>& extra = {}) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    auto all = env();
    for (const auto& [name, value] : extra) all[name] = value;
    return box.run(args, all);
  }
  // "METHOD TARGET BODY" of each request the stub received, the body left out when empty.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) {
      out.push_back(r.method + " " + r.target + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.target);
    return out;
  }
};

}  // namespace skiv::test

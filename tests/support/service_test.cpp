/*
 * Assembles every run of the fixture in layers. The fixed prefix words come first, followed by the
 * test's own words. The environment starts with a test token, the stub's URL and NO_COLOR, takes
 * per-call extras on top, and is laid over the sandbox's environment by Sandbox::run. targets()
 * turns the stub's recorded requests into comparable strings.
 */
#include "support/service_test.hpp"

#include "support/terminal_run.hpp"

namespace skiv::test {

std::map<std::string, std::string> ServiceTest::env(
    const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> all{
      {"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}, {"NO_COLOR", "1"}};
  // Extras win over the defaults, so a test can replace the token, for example with an empty
  // value.
  for (const auto& [k, v] : extra) all[k] = v;
  return all;
}

std::vector<std::string> ServiceTest::args(const std::vector<std::string>& rest) const {
  std::vector<std::string> all = prefix_;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

RunResult ServiceTest::skiv(const std::vector<std::string>& rest,
                            const std::optional<std::string>& input,
                            const std::map<std::string, std::string>& extra) const {
  return box.run(args(rest), env(extra), input);
}

RunResult ServiceTest::on_terminal(const std::vector<std::string>& rest,
                                   const std::map<std::string, std::string>& extra) const {
  // Same arguments and environment as skiv(), but run through run_on_terminal.
  return run_on_terminal(box, args(rest), env(extra));
}

std::vector<std::string> ServiceTest::targets() const {
  std::vector<std::string> out;
  for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
  return out;
}

}  // namespace skiv::test

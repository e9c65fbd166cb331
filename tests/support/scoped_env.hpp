// Sets or removes environment variables of the test process for one scope, restoring the old
// values afterwards: for unit tests of code that reads the environment through src/env.hpp.
//
//   ScopedEnv env({{"SKIV_HOST", "h.example"}}, {"SKIV_API_URL"});
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skiv::test {

class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::pair<std::string, std::string>>& set,
            const std::vector<std::string>& unset = {}) {
    for (auto& [name, value] : set) {
      remember(name);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (auto& name : unset) {
      remember(name);
      ::unsetenv(name.c_str());
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void remember(const std::string& name) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace skiv::test

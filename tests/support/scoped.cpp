/*
 * Changes process-wide state for one scope and puts it back. ScopedCwd records the current
 * directory before chdir and returns to it on destruction. ScopedEnv records each variable's
 * previous value, or its absence, before setting or unsetting it, and replays those on
 * destruction. quiet_git_env returns a map in ScopedEnv's shape, and write_script builds on
 * write_file.
 */
#include "support/scoped.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "env.hpp"
#include "support/sandbox.hpp"

namespace skiv::test {

ScopedCwd::ScopedCwd(const std::string& dir) : saved_(std::filesystem::current_path().string()) {
  // Throwing here means the destructor never runs, so nothing is restored for a chdir that did not
  // happen.
  if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir " + dir);
}

// A destructor cannot report failure, so the result is ignored.
ScopedCwd::~ScopedCwd() { (void)::chdir(saved_.c_str()); }

ScopedEnv::ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
  for (auto& [name, value] : vars) {
    saved_[name] = env::get(name);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

ScopedEnv::~ScopedEnv() {
  for (auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

std::map<std::string, std::optional<std::string>> quiet_git_env(const std::string& ceiling) {
  return {{"GIT_CEILING_DIRECTORIES", ceiling},
          {"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_CONFIG_GLOBAL", "/dev/null"},
          {"GIT_DIR", std::nullopt},
          {"GIT_WORK_TREE", std::nullopt}};
}

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

}  // namespace skiv::test

// Test helpers that change the test process for one scope and put it back: the working
// directory and environment variables (for code that runs git in the current directory or
// reads the environment).
//
//   ScopedCwd in_repo(dir.path());
//   ScopedEnv env({{"SKIV_EDITOR", script}, {"VISUAL", std::nullopt}});
//   ScopedEnv one("SKIV_PROMPT_DISABLED", "1");
#pragma once

#include <map>
#include <optional>
#include <string>

namespace skiv::test {

class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string saved_;
};

// Sets (a value) or unsets (nothing) each variable; restores the old values on exit.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars);
  ScopedEnv(const std::string& name, const std::optional<std::string>& value)
      : ScopedEnv(std::map<std::string, std::optional<std::string>>{{name, value}}) {}
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A git environment that ignores the user's own configuration and stops repository discovery
// at `ceiling`.
std::map<std::string, std::optional<std::string>> quiet_git_env(const std::string& ceiling);

// Writes an executable shell script.
void write_script(const std::string& path, const std::string& body);

}  // namespace skiv::test

// End-to-end test helpers: a fresh temporary home for each test, and the real binary run
// as a child with a clean environment.
//
//   Sandbox box;
//   auto r = box.run({"issue", "list"}, {{"SKIV_API_URL", stub.url()}});
//   EXPECT_EQ(r.status, 0);
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace skiv::test {

// A temporary directory, removed when the test passed and kept (with its path printed) when
// it failed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status; 128 + signal when killed
  std::string out;
  std::string err;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// Runs a program and captures everything. `env` is the whole environment.
RunResult run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env,
                      const std::optional<std::string>& stdin_text = std::nullopt,
                      const std::string& cwd = "");

// A fresh home: HOME, XDG_CONFIG_HOME and SKIV_CONFIG_DIR inside a temporary directory,
// PATH kept, nothing else from the outer environment (no token, no SKIV_ variable).
class Sandbox {
 public:
  Sandbox();
  const std::string& home() const { return dir_.path(); }
  std::string config_dir() const { return dir_.path() + "/config"; }
  std::string config_file() const { return config_dir() + "/config.json"; }
  std::string path(const std::string& name) const { return dir_ / name; }

  // The environment every run gets; tests add to it or override it.
  std::map<std::string, std::string> env;
  std::string cwd;  // empty: the sandbox's home

  RunResult run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& extra_env = {},
                const std::optional<std::string>& stdin_text = std::nullopt) const;

 private:
  TempDir dir_;
};

// The real binary's command line, environment and directory in a sandbox, as the null-ended
// arrays that posix_spawn and execve take: made whole before a fork, after which nothing may be
// allocated. `before`, when given, is a program that runs first and is handed the binary's
// command line (`sh -c '... exec "$@"' sh`).
class BinaryLine {
 public:
  BinaryLine(const Sandbox& box, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& extra_env,
             const std::vector<std::string>& before = {});
  BinaryLine(const BinaryLine&) = delete;
  BinaryLine& operator=(const BinaryLine&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }
  const char* cwd() const { return cwd_.c_str(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
  std::string cwd_;
};

// Runs git in `dir` and fails the test when git fails; returns its stdout.
std::string git(const std::string& dir, const std::vector<std::string>& args);
// A new repository in `dir` with one commit and the given remotes (name, url).
void make_repo(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& remotes = {});

}  // namespace skiv::test

/*
 * Gives end-to-end tests a private temporary home and runs the real binary, or git, as a child
 * process with an environment built from scratch. TempDir makes a unique directory with mkdtemp
 * and removes it on destruction unless the running gtest test has failed. Sandbox owns one TempDir
 * and fills its env map. run() copies that map, lays per-call variables over it and hands it to
 * run_program, which wraps process::run and folds a killing signal into the status. BinaryLine
 * flattens the same command line and environment into null-ended char* arrays ahead of time, and
 * git() and make_repo() build throwaway repositories.
 */
#include "support/sandbox.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "env.hpp"
#include "process.hpp"

namespace skiv::test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern string's own buffer becomes the
  // created directory's path.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/skiv-test-XXXXXX";
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  // current_test_info is null when no test is running, so the folder is kept only for a test that
  // exists and has failed.
  auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result() != nullptr && info->result()->Failed()) {
    std::fprintf(stderr, "kept the temporary folder %s\n", path_.c_str());
    return;
  }
  // The error_code overload keeps remove_all from throwing inside a destructor; a failed removal
  // is ignored.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& text) {
  // Parent folders are created first, so a test can write a nested path directly; trunc replaces
  // any earlier content.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened inserts nothing, so the result is then an empty string.
  ss << in.rdbuf();
  return ss.str();
}

RunResult run_program(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env,
                      const std::optional<std::string>& stdin_text, const std::string& cwd) {
  std::vector<std::string> envv;
  // The map becomes the child's entire environment as KEY=value strings; nothing is inherited from
  // this process.
  for (auto& [k, v] : env) envv.push_back(k + "=" + v);
  process::Options options{.cwd = cwd, .stdin_text = stdin_text, .stdin_null = !stdin_text,
                           .output = process::Output::capture, .env = envv};
  auto outcome = process::run(argv, options);
  RunResult r;
  // When the program cannot be run at all, status stays -1 and err carries the launcher's message
  // instead of the child's output.
  if (!outcome) {
    r.err = outcome.error().message;
    return r;
  }
  // Follows the shell convention, so a child killed by signal 9 reports 137.
  r.status = outcome->signal != 0 ? 128 + outcome->signal : outcome->exit_code;
  r.out = std::move(outcome->out);
  r.err = std::move(outcome->err);
  return r;
}

Sandbox::Sandbox() {
  // config_dir lies inside the home, so this creates both.
  std::filesystem::create_directories(config_dir());
  env["HOME"] = home();
  env["XDG_CONFIG_HOME"] = home() + "/xdg";
  env["SKIV_CONFIG_DIR"] = config_dir();
  env["PATH"] = env::get("PATH").value_or("/usr/bin:/bin");
  // Keeps git from finding a repository in a folder above the sandbox's home.
  env["GIT_CEILING_DIRECTORIES"] = home();
  env["GIT_CONFIG_NOSYSTEM"] = "1";
  env["SKIV_KEYRING"] = "off";
  env["LANG"] = "C.UTF-8";
  // Sanitizer options and TMPDIR are the only other outer variables passed through.
  for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "TMPDIR"}) {
    if (auto v = env::get(keep)) env[keep] = *v;
  }
}

RunResult Sandbox::run(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extra_env,
                       const std::optional<std::string>& stdin_text) const {
  // Works on a copy so per-call variables never change box.env; an extra with the same name
  // overrides the sandbox's value.
  auto full = env;
  for (auto& [k, v] : extra_env) full[k] = v;
  std::vector<std::string> argv{SKIV_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, full, stdin_text, cwd.empty() ? home() : cwd);
}

BinaryLine::BinaryLine(const Sandbox& box, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& extra_env,
                       const std::vector<std::string>& before)
    : args_(before), cwd_(box.cwd.empty() ? box.home() : box.cwd) {
  auto full = box.env;
  for (const auto& [k, v] : extra_env) full[k] = v;
  for (const auto& [k, v] : full) env_.push_back(k + "=" + v);
  args_.push_back(SKIV_BIN);
  args_.insert(args_.end(), args.begin(), args.end());
  // These pointers point into the strings of args_ and env_, which is why copying is deleted: a
  // copy's pointers would still point into the original's strings.
  for (auto& a : args_) argv_.push_back(a.data());
  argv_.push_back(nullptr);
  for (auto& e : env_) envp_.push_back(e.data());
  envp_.push_back(nullptr);
}

std::string git(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git", "-C", dir};
  argv.insert(argv.end(), args.begin(), args.end());
  // git gets its own environment: HOME is the repository folder, so no user configuration is read,
  // and the fixed identity lets commits succeed.
  std::map<std::string, std::string> env{
      {"PATH", env::get("PATH").value_or("/usr/bin:/bin")},
      {"HOME", dir},
      {"GIT_CONFIG_NOSYSTEM", "1"},
      {"GIT_AUTHOR_NAME", "Test"},
      {"GIT_AUTHOR_EMAIL", "test@example.com"},
      {"GIT_COMMITTER_NAME", "Test"},
      {"GIT_COMMITTER_EMAIL", "test@example.com"}};
  auto r = run_program(argv, env);
  // EXPECT rather than ASSERT records the failure and still returns stdout; args must be non-empty
  // for front().
  EXPECT_EQ(r.status, 0) << "git " << args.front() << ": " << r.err;
  return r.out;
}

void make_repo(const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& remotes) {
  std::filesystem::create_directories(dir);
  git(dir, {"init", "-q", "-b", "main"});
  write_file(dir + "/README.md", "hello\n");
  git(dir, {"add", "README.md"});
  // One commit so that HEAD and the main branch exist.
  git(dir, {"commit", "-q", "-m", "First commit"});
  for (auto& [name, url] : remotes) git(dir, {"remote", "add", name, url});
}

}  // namespace skiv::test

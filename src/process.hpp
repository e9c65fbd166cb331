// The one child-process runner: argv only (no shell unless the feature is a shell command),
// both pipes drained together with poll, the child always waited for.
//
//   SKIV_TRY_ASSIGN(auto out, process::run({"git", "remote", "-v"}, {.cwd = dir}));
//   if (out.exit_code != 0) ...
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.hpp"

namespace skiv::process {

enum class Output {
  capture,  // stdout and stderr are collected
  inherit,  // the child writes to our terminal
  discard,  // both go to /dev/null
  inherit_quiet,  // the child writes to our stdout; its stderr goes to /dev/null
};

struct Options {
  std::string cwd;                                // empty: the current directory
  std::optional<std::string> stdin_text;          // fed to the child; nothing: stdin inherited
  bool stdin_null = false;                        // /dev/null as stdin (when no stdin_text)
  Output output = Output::capture;
  std::optional<std::vector<std::string>> env;    // NAME=VALUE; nothing: our environment
  // With Output::capture: the child's stdout goes straight to this descriptor (a file it
  // writes itself) and only its stderr is collected. -1: captured as usual.
  int stdout_fd = -1;
  // The child leads a process group of its own, which end_children() ends as a whole: what it
  // starts goes with it. Only for a child that never reads the terminal (the group is not the
  // terminal's), so with stdin_null or stdin_text.
  bool own_group = false;
};

struct Outcome {
  int exit_code = 0;    // -1 when killed by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;

  bool ok() const { return exit_code == 0; }
};

// Fails only when the program could not be started or waited for
// ("Could not run {}: {}" with the program's name and the system's reason).
Result<Outcome> run(const std::vector<std::string>& argv, const Options& options = {});

// Our environment without SKIV_TOKEN, for every child that is not this program's own to trust
// with the token: the browser, the editor, docker and docker's credential helpers. (git keeps
// it: the credential helper git calls back is this program.)
std::vector<std::string> environment_without_token();

// Ends every child that run() is waiting for, on any thread: SIGTERM (to the whole group of a
// child started with own_group), then waits until each has exited, with every process left in
// its group (run() still reaps the child and returns as usual). One that is still there after
// 10 seconds gets SIGKILL. For a program about to die of a signal, so that no child outlives
// it; safe to call from a thread other than run()'s.
void end_children();

}  // namespace skiv::process

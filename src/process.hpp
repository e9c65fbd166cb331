// The one child-process runner: argv only (no shell unless the feature is a shell command),
// both pipes drained together with poll, the child always waited for.
//
//   SKIV_TRY_ASSIGN(auto out, process::run({"git", "remote", "-v"}, {.cwd = dir}));
//   if (out.exit_code != 0) ...
#pragma once

#include <chrono>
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
  // While the child runs, this process is a child subreaper: what the child starts and leaves
  // behind becomes ours rather than init's, so end_descendants() still finds what stays in our
  // session. The child stays in our process group, part of the terminal's job: it may ask on the
  // terminal, Ctrl-Z stops it with us, Ctrl-C and a signal to the whole job reach it.
  bool adopt_descendants = false;
};

struct Outcome {
  int exit_code = 0;    // -1 when killed by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string out;
  std::string err;

  bool ok() const { return exit_code == 0; }
};

// Fails only when the program could not be started or waited for
// ("Could not run {}: {}" with the program's name and the system's reason; "Operation
// canceled" once end_descendants() has begun).
Result<Outcome> run(const std::vector<std::string>& argv, const Options& options = {});

// Our environment without SKIV_TOKEN, for every child that is not this program's own to trust
// with the token: the browser, the editor, docker and docker's credential helpers. (git keeps
// it: the credential helper git calls back is this program.)
std::vector<std::string> environment_without_token();

// What ending descendants gives one that ignores SIGTERM before SIGKILL, so that it cannot
// keep a program that was told to stop waiting for ever.
inline constexpr std::chrono::milliseconds kEndingGrace{10'000};

// Ends what this process started, for a program about to die of a signal, so that nothing it
// started outlives it:
// - every child run() is waiting for (docker), with /proc or without it;
// - what they started and left in our session (orphans adopted through adopt_descendants);
// - everything those started, in whatever session, while its parent still runs.
// An orphan that has left our session (a daemon that docker's helpers detach, such as an ssh
// master or a key agent) is not ours to end: it is left alone, with what runs under it. So is a
// child our caller handed us, one we had before adopting began (`monitor & exec skiv push`), and
// one that refuses our signal (a privileged helper we may not signal, such as a setuid-root
// program): what refuses SIGTERM is left at once, what refuses SIGKILL once the grace is over,
// and neither is waited for.
// Each gets SIGTERM and then SIGCONT, so that a stopped one ends at once; what they start
// meanwhile is found and ended too. Returns once none that took it runs; one still there after
// `grace` gets SIGKILL. A process is signalled only where nothing else can bear its name: our
// own child by its number (we alone may free it, and do not while this runs), any other through
// a pidfd checked to name one of our descendants. Never by group, so neither a stranger nor our
// own process group (which may hold the shell that started us) is touched. Without /proc, only
// the children run() waits for are found; without pidfds (a kernel before 5.3, an older seccomp
// profile), only our own children are reached. From the moment it begins, run() starts no
// child. Safe to call from a thread other than run()'s.
void end_descendants(std::chrono::milliseconds grace = kEndingGrace);

}  // namespace skiv::process

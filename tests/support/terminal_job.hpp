// The real binary as the foreground job of a terminal, started the way a shell with job control
// starts one: a session leader of its own (the "shell") owns a pseudo-terminal, and the program
// runs in a process group of its own, which the leader makes the terminal's foreground group.
// Standard input, output and error are all on the terminal. For what a program and the children
// it starts may do at a terminal: ask there, be stopped by Ctrl-Z, be interrupted by Ctrl-C.
//
//   TerminalJob job(box, {"push", "app:1"}, {{"PATH", bin}});
//   ASSERT_TRUE(job.expect("Password: ")) << job.screen();
//   job.send("hunter2\n");
//   RunResult r = job.finish();   // r.out holds the whole screen
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/sandbox.hpp"

namespace skiv::test {

class TerminalJob {
 public:
  TerminalJob(const Sandbox& box, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& extra_env);
  // Kills what is left of the job's process group and of the session.
  ~TerminalJob();
  TerminalJob(const TerminalJob&) = delete;
  TerminalJob& operator=(const TerminalJob&) = delete;

  // Reads until the screen holds `text`. False when the terminal closed first, or when a minute
  // passed without it: a program that is stopped for ever must fail the test, not hang it.
  bool expect(std::string_view text);
  // Types `text`: "\x03" is Ctrl-C and "\x1a" Ctrl-Z, which the terminal turns into signals to
  // its foreground group.
  void send(std::string_view text);
  // The program's process id, which is also its process group's.
  pid_t job() const { return job_; }
  const std::string& screen() const { return screen_; }
  // Waits for the program to end (a few minutes at most): its status, 128 + the signal when one
  // ended it, and in `out` the whole screen.
  RunResult finish();

 private:
  bool read_until(std::string_view text, int patience_seconds);

  int master_ = -1;
  pid_t leader_ = -1;
  pid_t job_ = -1;
  std::string screen_;
};

}  // namespace skiv::test

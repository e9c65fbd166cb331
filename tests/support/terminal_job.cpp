#include "support/terminal_job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace skiv::test {

namespace {

constexpr int kExpectPatience = 60;
constexpr int kFinishPatience = 300;

}  // namespace

TerminalJob::TerminalJob(const Sandbox& box, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra_env) {
  int slave = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 100;
  if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("openpty");
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // Made before fork: after it, only async-signal-safe calls.
  const BinaryLine line(box, args, extra_env);

  leader_ = ::fork();
  if (leader_ < 0) throw std::runtime_error("fork");
  if (leader_ == 0) {
    // The shell: a new session whose controlling terminal is the pty.
    ::close(master_);
    ::close(report[0]);
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(120);
    int go[2];
    if (::pipe(go) != 0) ::_exit(121);
    pid_t job = ::fork();
    if (job < 0) ::_exit(122);
    if (job == 0) {
      // The job waits until it is the terminal's foreground group, as under a shell.
      ::close(go[1]);
      ::setpgid(0, 0);
      char ready = 0;
      (void)!::read(go[0], &ready, 1);
      ::close(go[0]);
      for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
      if (slave > 2) ::close(slave);
      // The keys of the terminal reach the job as at a login shell's prompt, however the tests
      // were started (a script's background job, say, starts with SIGINT and SIGQUIT ignored).
      for (int sig : {SIGINT, SIGQUIT, SIGTSTP}) ::signal(sig, SIG_DFL);
      if (::chdir(line.cwd()) != 0) ::_exit(126);
      ::execve(line.argv()[0], line.argv(), line.envp());
      ::_exit(127);
    }
    ::close(go[0]);
    ::setpgid(job, job);
    ::tcsetpgrp(slave, job);
    (void)!::write(go[1], "x", 1);
    ::close(go[1]);
    (void)!::write(report[1], &job, sizeof job);
    ::close(report[1]);
    // The job (and what it starts) holds the terminal from here: it closes once they are done.
    ::close(slave);
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
  }
  ::close(slave);
  ::close(report[1]);
  if (::read(report[0], &job_, sizeof job_) != static_cast<ssize_t>(sizeof job_)) job_ = -1;
  ::close(report[0]);
}

TerminalJob::~TerminalJob() {
  if (leader_ > 0) {
    if (job_ > 0) ::kill(-job_, SIGKILL);
    ::kill(leader_, SIGKILL);
    int status = 0;
    ::waitpid(leader_, &status, 0);
  }
  if (master_ >= 0) ::close(master_);
}

bool TerminalJob::read_until(std::string_view text, int patience_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(patience_seconds);
  while (text.empty() || screen_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text.empty();  // EIO: every end of the terminal's far side is closed
    screen_.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool TerminalJob::expect(std::string_view text) { return read_until(text, kExpectPatience); }

void TerminalJob::send(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(master_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

RunResult TerminalJob::finish() {
  RunResult result;
  if (!read_until("", kFinishPatience) && job_ > 0) ::kill(-job_, SIGKILL);
  int status = 0;
  while (::waitpid(leader_, &status, 0) < 0 && errno == EINTR) {
  }
  leader_ = -1;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = screen_;
  return result;
}

}  // namespace skiv::test

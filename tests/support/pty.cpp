/*
 * Forks a child on a new pseudo-terminal, and the child returns its result over a separate pipe,
 * so the terminal carries only what the child shows. The parent reads the master side into
 * `screen_`, which `expect` searches and `finish` drains, and `send` types into it. `finish` reads
 * the terminal to its end before it reads the pipe and waits for the child.
 */
#include "support/pty.hpp"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace skiv::test {

PtyChild::PtyChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  // The pipe exists before the fork so both sides share it. Each side closes the end it does not
  // use, so the parent's read sees end-of-file once the child exits.
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty");
  if (pid_ == 0) {
    ::close(fds[0]);
    std::string result = body();
    std::string_view rest = result;
    while (!rest.empty()) {
      ssize_t n = ::write(fds[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  result_fd_ = fds[0];
}

PtyChild::~PtyChild() {
  if (master_ >= 0) ::close(master_);
  if (result_fd_ >= 0) ::close(result_fd_);
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool PtyChild::read_some() {
  char buf[4096];
  while (true) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      screen_.append(buf, static_cast<size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    return false;  // EIO: the child closed its end of the terminal
  }
}

bool PtyChild::expect(std::string_view text) {
  while (screen_.find(text) == std::string::npos) {
    if (!read_some()) return false;
  }
  return true;
}

void PtyChild::send(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(master_, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

PtyOutcome PtyChild::finish() {
  PtyOutcome out;
  // The screen first: a child blocked on a full terminal would never close the result pipe.
  while (read_some()) {
  }
  char buf[4096];
  ssize_t n = 0;
  while ((n = ::read(result_fd_, buf, sizeof buf)) > 0) {
    out.result.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  out.screen = screen_;
  return out;
}

}  // namespace skiv::test

/*
 * Runs the binary with standard output on a fresh pseudo-terminal and collects what it writes
 * until both the terminal and the standard-error pipe report their end. run_with_terminal opens
 * the terminal with output processing off and spawns the program with file actions that place its
 * descriptors. It then closes the parent's copies of the child's ends, so that the end of output
 * can be seen, polls master and pipe together, and finally waits for the exit status. The two
 * public functions differ only in whether text is typed: without it, standard input is /dev/null
 * and standard error is the pipe; with it, all three are the terminal and err comes back empty.
 */
#include "support/terminal_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace skiv::test {

namespace {

// Reads what is ready; false once the descriptor has nothing more to give. A pty master
// reports the end with EIO once the child's side is closed.
bool drain(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<size_t>(n));
    return true;
  }
  // A zero read (the pipe's end) and a failed read such as EIO both end the stream; only an
  // interrupted read leaves it open to be polled again.
  return n < 0 && errno == EINTR;
}

RunResult run_with_terminal(const Sandbox& box, const std::vector<std::string>& args,
                            const std::map<std::string, std::string>& extra_env,
                            const std::optional<std::string>& typed) {
  RunResult result;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 100;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    result.err = "openpty failed";
    return result;
  }
  termios mode{};
  ::tcgetattr(slave, &mode);
  // Clearing OPOST stops the terminal turning each "\n" into "\r\n", so out can be compared with
  // plain text.
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ::tcsetattr(slave, TCSANOW, &mode);

  int err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(master);
    ::close(slave);
    result.err = "pipe failed";
    return result;
  }

  const BinaryLine line(box, args, extra_env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (typed) {
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  // With typed text, standard error joins the screen: the child never gets err_pipe's write end,
  // so once the parent closes its copy the pipe reads its end at once.
  posix_spawn_file_actions_adddup2(&actions, typed ? slave : err_pipe[1], 2);
  // The child gets no copy of the master; only the parent reads the screen.
  posix_spawn_file_actions_addclose(&actions, master);
  posix_spawn_file_actions_addchdir_np(&actions, line.cwd());
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, line.argv()[0], &actions, nullptr, line.argv(), line.envp());
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  ::close(err_pipe[1]);
  // A failed spawn closes the parent's two remaining ends and leaves status at its default, with
  // the reason in err.
  if (spawned != 0) {
    ::close(master);
    ::close(err_pipe[0]);
    result.err = "could not start the program";
    return result;
  }

  // Typed ahead: the terminal keeps the text until the program reads it.
  if (typed && !typed->empty()) {
    (void)!::write(master, typed->data(), typed->size());
  }
  pollfd fds[2] = {{master, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    // A stream that has ended gets fd -1, which poll skips, so the loop waits only on what is
    // still open and stops once both have ended.
    for (int i = 0; i < 2; ++i) fds[i].fd = open[i] ? (i == 0 ? master : err_pipe[0]) : -1;
    // Any poll error other than an interruption ends the reading; what was read so far is kept.
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (open[i] && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        open[i] = drain(fds[i].fd, i == 0 ? result.out : result.err);
      }
    }
  }
  ::close(master);
  ::close(err_pipe[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by signal 9 reports 137; otherwise its exit code.
  result.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

}  // namespace

RunResult run_on_terminal(const Sandbox& box, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env) {
  return run_with_terminal(box, args, extra_env, std::nullopt);
}

RunResult run_at_terminal(const Sandbox& box, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env,
                          const std::string& typed) {
  return run_with_terminal(box, args, extra_env, typed);
}

}  // namespace skiv::test

#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "env.hpp"

namespace skiv::process {
namespace {

struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() { close_all(); }
  bool open() { return ::pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void close_all() {
    close_end(0);
    close_end(1);
  }
};

std::string reason(int err) { return std::strerror(err); }

std::string name_of(const std::vector<std::string>& argv) { return argv.empty() ? "" : argv[0]; }

// The children run() is waiting for, as pidfds: a pidfd names its process until it is closed,
// so a signal sent through it can never reach a stranger that took the number of a child
// reaped in the meantime, and polling it waits for the exit without reaping. run() reaps a
// child only while it holds the mutex, and end_children() holds it throughout, so every child
// listed is unreaped while it is ended: its number, and the number of the group it leads, are
// not free to be taken.
struct Child {
  int pidfd = -1;
  pid_t group = 0;  // the process group it leads (own_group), or 0
};

struct Running {
  std::mutex mutex;
  std::vector<Child> children;
};

Running& running() {
  static Running children;
  return children;
}

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void pidfd_signal(int pidfd, int sig) { (void)::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0); }

void signal_child(const Child& child, int sig) {
  if (child.group != 0) {
    (void)::kill(-child.group, sig);
  } else {
    pidfd_signal(child.pidfd, sig);
  }
}

// A child that ignores SIGTERM gets this long before SIGKILL, so that it cannot keep a program
// that was told to stop waiting for ever.
constexpr int kGraceMillis = 10'000;
constexpr int kGroupPollMillis = 10;

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` (none: -1, wait for ever).
int millis_left(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

bool exited_by(int pidfd, std::optional<Clock::time_point> deadline) {
  pollfd fd{pidfd, POLLIN, 0};
  for (;;) {
    int ready = ::poll(&fd, 1, millis_left(deadline));
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // nothing left to wait on
  }
}

// Whether a process of the group is still running: one whose /proc/PID/stat names the group
// and is not a zombie (which has ended, and only waits to be reaped).
bool group_runs(pid_t group) {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool runs = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string path = std::string("/proc/") + entry->d_name + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    // "PID (COMM) STATE PPID PGRP ...": COMM may hold anything, so fields count from its last ')'.
    std::string_view stat(buffer, static_cast<std::size_t>(got));
    std::size_t close = stat.rfind(')');
    if (close == std::string_view::npos || close + 2 >= stat.size()) continue;
    char state = stat[close + 2];
    std::string_view rest = stat.substr(close + 3);  // " PPID PGRP ..."
    std::size_t ppid_end = rest.find(' ', 1);
    if (ppid_end == std::string_view::npos) continue;
    rest.remove_prefix(ppid_end + 1);
    pid_t pgrp = 0;
    if (std::from_chars(rest.data(), rest.data() + rest.size(), pgrp).ec != std::errc()) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      runs = true;
      break;
    }
  }
  ::closedir(proc);
  return runs;
}

// Waits until the child has exited and, for a group leader, until nothing of its group runs.
bool ended_by(const Child& child, std::optional<Clock::time_point> deadline) {
  if (!exited_by(child.pidfd, deadline)) return false;
  if (child.group == 0) return true;
  while (group_runs(child.group)) {
    if (deadline && Clock::now() >= *deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kGroupPollMillis));
  }
  return true;
}

// Registers a started child for end_children() until it has been reaped. Made while the
// caller holds running().mutex across the start, so that end_children() never misses a child
// that has started.
class Tracked {
 public:
  Tracked(pid_t pid, bool own_group, const std::unique_lock<std::mutex>& /*held*/)
      : pid_(pid), child_{pidfd_open(pid), own_group ? pid : 0} {
    if (child_.pidfd < 0) return;  // a kernel without pidfds: the child is not ended early
    running().children.push_back(child_);
  }
  ~Tracked() { forget(); }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  // Waits for the child to exit, then reaps it and takes it off the list in one step: its wait
  // status, or the errno of a wait that failed.
  std::expected<int, int> reap() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0) {
      if (errno != EINTR) return std::unexpected(errno);
    }
    std::lock_guard guard(running().mutex);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return std::unexpected(errno);
    }
    forget_locked();
    return status;
  }

 private:
  void forget() {
    if (child_.pidfd < 0) return;
    std::lock_guard guard(running().mutex);
    forget_locked();
  }
  void forget_locked() {
    if (child_.pidfd < 0) return;
    std::erase_if(running().children, [&](const Child& c) { return c.pidfd == child_.pidfd; });
    ::close(child_.pidfd);
    child_.pidfd = -1;
  }

  pid_t pid_;
  Child child_;
};

}  // namespace

std::vector<std::string> environment_without_token() {
  std::vector<std::string> out = env::all();
  std::erase_if(out, [](const std::string& entry) { return entry.starts_with("SKIV_TOKEN="); });
  return out;
}

void end_children() {
  // Held throughout, so that no child is reaped (and its number reused) while it is ended here.
  std::lock_guard guard(running().mutex);
  for (const Child& child : running().children) signal_child(child, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGraceMillis);
  for (const Child& child : running().children) {
    if (ended_by(child, deadline)) continue;
    signal_child(child, SIGKILL);
    (void)ended_by(child, std::nullopt);
  }
}

Result<Outcome> run(const std::vector<std::string>& argv, const Options& options) {
  if (argv.empty()) return fail("Could not run a program: no program was named");
  auto failure = [&](int err) { return fail("Could not run " + name_of(argv) + ": " + reason(err)); };

  Pipe in, out, err;
  bool capture = options.output == Output::capture;
  bool to_fd = capture && options.stdout_fd >= 0;
  if ((options.stdin_text && !in.open()) || (capture && !to_fd && !out.open()) ||
      (capture && !err.open())) {
    return failure(errno);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_text) {
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  } else if (options.stdin_null) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (to_fd) {
    posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  } else if (capture) {
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  } else if (options.output == Output::discard) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (options.output == Output::inherit_quiet) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

  // The child starts with default signal handling, whatever we ignore (SIGPIPE).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Nor does it inherit signals we block (a command that takes Ctrl-C on a thread of its own).
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_storage = options.env ? *options.env : env::all();
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  std::unique_lock starting(running().mutex);
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return failure(rc);
  Tracked tracked(pid, options.own_group, starting);
  starting.unlock();

  in.close_end(0);
  out.close_end(1);
  err.close_end(1);

  Outcome outcome;
  std::string_view pending = options.stdin_text ? std::string_view(*options.stdin_text) : "";
  if (options.stdin_text) {
    ::fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
    if (pending.empty()) in.close_end(1);
  }
  // Feed stdin and drain both outputs together, so a chatty child never blocks on a full pipe.
  while (in.fd[1] >= 0 || out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int n = 0;
    int in_i = -1, out_i = -1, err_i = -1;
    if (in.fd[1] >= 0) { in_i = n; fds[n++] = {in.fd[1], POLLOUT, 0}; }
    if (out.fd[0] >= 0) { out_i = n; fds[n++] = {out.fd[0], POLLIN, 0}; }
    if (err.fd[0] >= 0) { err_i = n; fds[n++] = {err.fd[0], POLLIN, 0}; }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_i >= 0 && fds[in_i].revents != 0) {
      ssize_t w = ::write(in.fd[1], pending.data(), pending.size());
      if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
      if (w < 0 && errno != EAGAIN && errno != EINTR) pending = {};
      if (pending.empty()) in.close_end(1);
    }
    auto drain = [&](int index, Pipe& pipe, std::string& sink) {
      if (index < 0 || fds[index].revents == 0) return;
      char buf[65536];
      ssize_t r = ::read(pipe.fd[0], buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
      } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
        pipe.close_end(0);
      }
    };
    drain(out_i, out, outcome.out);
    drain(err_i, err, outcome.err);
  }

  auto reaped = tracked.reap();
  if (!reaped) return failure(reaped.error());
  const int status = *reaped;
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.exit_code = -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

}  // namespace skiv::process

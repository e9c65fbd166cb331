#include "process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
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
#include <set>
#include <string_view>

#include "env.hpp"
#include "fileio.hpp"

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

// Whether children may start, and who adopts orphans. end_descendants() holds the mutex
// throughout, so a child has either started (and is found) or is refused, and no run() stops
// this process being a subreaper while descendants are ended, which would hand the orphans they
// leave to init, out of reach.
struct Running {
  std::mutex mutex;
  bool ending = false;
  int adopting = 0;  // runs under way with adopt_descendants
};

Running& running() {
  static Running state;
  return state;
}

void begin_adopting_locked() {
  if (running().adopting++ == 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void end_adopting_locked() {
  if (--running().adopting == 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A started run's share in adopting orphans, given up when the child has been reaped.
class Adoption {
 public:
  explicit Adoption(bool on) : on_(on) {}
  ~Adoption() {
    if (!on_) return;
    std::lock_guard guard(running().mutex);
    end_adopting_locked();
  }
  Adoption(const Adoption&) = delete;
  Adoption& operator=(const Adoption&) = delete;

 private:
  bool on_;
};

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage.
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool pidfd_signal(int pidfd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}
// Until it has been reaped: a zombie is still there, and its number is not free.
bool still_there(int pidfd) { return pidfd_signal(pidfd, 0); }

// What /proc/PID/stat says of a process.
struct Stat {
  char state = 0;
  pid_t parent = 0;
  std::uint64_t started = 0;  // clock ticks after boot: with the number, it names the process
};

std::optional<Stat> stat_of(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  // "PID (COMM) STATE PPID PGRP ... STARTTIME ...": COMM may hold anything, so fields count
  // from its last ')'.
  std::string_view text(buffer, static_cast<std::size_t>(got));
  std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  text.remove_prefix(close + 1);
  std::vector<std::string_view> fields;
  while (fields.size() < 20) {
    std::size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    std::size_t end = text.find(' ', begin);
    fields.push_back(text.substr(begin, end - begin));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  if (fields.size() < 20 || fields[0].size() != 1) return std::nullopt;
  Stat stat;
  stat.state = fields[0][0];
  auto number = [](std::string_view field, auto& into) {
    return std::from_chars(field.data(), field.data() + field.size(), into).ec == std::errc();
  };
  if (!number(fields[1], stat.parent) || !number(fields[19], stat.started)) return std::nullopt;
  return stat;
}

// One of our descendants, named by a pidfd.
struct Descendant {
  fileio::Fd pidfd;
  pid_t pid;
  std::uint64_t started;
};

// Every living descendant of this process, parents before their children. The tree is taken
// from one look at /proc, which is a moment old by the time a process is opened: its number
// may since have gone to another process, or the process to another parent. So each is
// checked after its pidfd is open: its stat read again still names the parent (already
// checked, or this process), and the process and then its parent are still there after the
// read, so neither number was free to be taken meanwhile. A process that fails the check is
// left alone.
std::vector<Descendant> descendants() {
  std::vector<std::pair<pid_t, pid_t>> parent_of;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      pid_t pid = 0;
      std::string_view name(entry->d_name);
      if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
      if (auto stat = stat_of(pid)) parent_of.emplace_back(pid, stat->parent);
    }
    ::closedir(proc);
  }
  const pid_t self = ::getpid();
  std::vector<Descendant> found;
  // Under this process first, then under each one found, in turn: found[p - 1] for p > 0.
  for (std::size_t p = 0; p <= found.size(); ++p) {
    const pid_t under = p == 0 ? self : found[p - 1].pid;
    for (auto [pid, parent] : parent_of) {
      if (parent != under) continue;
      fileio::Fd pidfd(pidfd_open(pid));
      if (pidfd.get() < 0) continue;
      auto stat = stat_of(pid);
      if (!stat || stat->parent != under || stat->state == 'Z' || stat->state == 'X') continue;
      if (!still_there(pidfd.get())) continue;
      if (p > 0 && !still_there(found[p - 1].pidfd.get())) continue;
      found.push_back({std::move(pidfd), pid, stat->started});
    }
  }
  return found;
}

// A descendant that ignores SIGTERM gets this long before SIGKILL, so that it cannot keep a
// program that was told to stop waiting for ever.
constexpr int kGraceMillis = 10'000;

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` (none: -1, wait for ever).
int millis_left(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Whether each has exited (a pidfd reads ready then) before `deadline`.
bool all_exited_by(const std::vector<Descendant>& each, std::optional<Clock::time_point> deadline) {
  for (const Descendant& d : each) {
    pollfd fd{d.pidfd.get(), POLLIN, 0};
    for (;;) {
      int ready = ::poll(&fd, 1, millis_left(deadline));
      if (ready == 0) return false;
      if (ready > 0 || errno != EINTR) break;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> environment_without_token() {
  std::vector<std::string> out = env::all();
  std::erase_if(out, [](const std::string& entry) { return entry.starts_with("SKIV_TOKEN="); });
  return out;
}

void end_descendants() {
  std::lock_guard guard(running().mutex);
  running().ending = true;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGraceMillis);
  // Each is told once; what they start while they end is found on the next look.
  std::set<std::pair<pid_t, std::uint64_t>> told;
  for (;;) {
    std::vector<Descendant> now = descendants();
    if (now.empty()) return;
    for (const Descendant& d : now) {
      if (!told.emplace(d.pid, d.started).second) continue;
      (void)pidfd_signal(d.pidfd.get(), SIGTERM);
      (void)pidfd_signal(d.pidfd.get(), SIGCONT);
    }
    if (!all_exited_by(now, deadline)) break;
  }
  for (;;) {
    std::vector<Descendant> now = descendants();
    if (now.empty()) return;
    for (const Descendant& d : now) (void)pidfd_signal(d.pidfd.get(), SIGKILL);
    (void)all_exited_by(now, std::nullopt);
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_storage = options.env ? *options.env : env::all();
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = ECANCELED;
  {
    // Started under the lock, so that end_descendants() either finds the child or refuses it.
    std::lock_guard starting(running().mutex);
    if (!running().ending) {
      if (options.adopt_descendants) begin_adopting_locked();
      rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
      if (rc != 0 && options.adopt_descendants) end_adopting_locked();
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return failure(rc);
  Adoption adoption(options.adopt_descendants);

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

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return failure(errno);
  }
  if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else {
    outcome.exit_code = -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return outcome;
}

}  // namespace skiv::process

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
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// What /proc/PID/stat says of a process.
struct Stat {
  char state = 0;
  pid_t parent = 0;
  pid_t session = 0;
  std::uint64_t started = 0;  // clock ticks after boot: with the number, it names the process

  bool ended() const { return state == 'Z' || state == 'X'; }
};

std::optional<Stat> stat_of(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  // "PID (COMM) STATE PPID PGRP SESSION ... STARTTIME ...": COMM may hold anything, so fields
  // count from its last ')'.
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
  if (!number(fields[1], stat.parent) || !number(fields[3], stat.session) ||
      !number(fields[19], stat.started)) {
    return std::nullopt;
  }
  return stat;
}

// A process as /proc names it: its number, and when it started.
using Identity = std::pair<pid_t, std::uint64_t>;

// A process seen in one look at /proc.
struct Seen {
  pid_t pid, parent;
  std::uint64_t started;
};

// Every process /proc shows (none without it), each read once.
std::vector<Seen> look() {
  std::vector<Seen> seen;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      pid_t pid = 0;
      std::string_view name(entry->d_name);
      if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
      if (auto stat = stat_of(pid)) seen.push_back({pid, stat->parent, stat->started});
    }
    ::closedir(proc);
  }
  return seen;
}

// The children run() is waiting for, whether children may start, and who adopts orphans.
// run() reaps a child only while it holds the mutex, and end_descendants() holds it throughout,
// so a listed child is unreaped while it is ended: its number is its own, whether it still runs
// or has exited, and may be signalled. A child has either started (and is listed) or is
// refused; and no run() stops this process being a subreaper while descendants are ended, which
// would hand the orphans they leave to init, out of reach.
struct Running {
  std::mutex mutex;
  bool ending = false;
  int adopting = 0;  // runs under way with adopt_descendants
  std::vector<pid_t> children;
  // Our children as adopting first began: our caller's, not the work of what we start. A shell
  // that starts a job and then execs us (`monitor & exec skiv push`) hands us that job as a
  // child. Noted one by one (number and start time) rather than told apart by when they
  // started: the job and the first child of what we start may start in the same clock tick.
  std::optional<std::set<Identity>> callers;
};

Running& running() {
  static Running state;
  return state;
}

// Whether this process has any child: none (ECHILD) is the common case, and needs no look at
// /proc to find them.
bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT | __WALL) == 0 || errno != ECHILD;
}

void begin_adopting_locked() {
  Running& state = running();
  if (!state.callers) {
    state.callers.emplace();
    const pid_t self = ::getpid();
    if (has_children()) {
      for (const Seen& seen : look()) {
        if (seen.parent == self) state.callers->insert({seen.pid, seen.started});
      }
    }
  }
  if (state.adopting++ == 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void end_adopting_locked() {
  if (--running().adopting == 0) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A started child, listed (and, with adopt_descendants, adopting orphans) from its start, made
// under the lock, until it has been reaped.
class Tracked {
 public:
  Tracked(pid_t pid, bool adopting, const std::lock_guard<std::mutex>& /*held*/)
      : pid_(pid), adopting_(adopting) {
    running().children.push_back(pid);
  }
  ~Tracked() {
    if (pid_ == 0) return;
    std::lock_guard guard(running().mutex);
    forget_locked();
  }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  // Waits for the child to exit, then reaps it and takes it off the list in one step, under the
  // lock: its wait status, or the errno of a wait that failed.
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
  void forget_locked() {
    std::erase(running().children, pid_);
    if (adopting_) end_adopting_locked();
    pid_ = 0;
  }

  pid_t pid_;
  bool adopting_;
};

// Through syscall(): glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage. Both
// fail on a kernel before 5.3 (ENOSYS) or under a seccomp profile older than they are (EPERM).
int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
bool pidfd_signal(int pidfd, int sig) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0;
}

// A process to end, and how it is reached: by its number while it is our own child (it stays
// ours, and its number its own, until we reap it, which nothing does while descendants are
// ended), or through a pidfd checked to name it.
struct Target {
  pid_t pid = 0;
  std::uint64_t started = 0;  // from /proc (0 without it): with the number, it names the process
  fileio::Fd pidfd{-1};       // -1: our own child, reached by its number

  Identity identity() const { return {pid, started}; }
};

// Whether the signal reached it, or found it gone. One that refuses it (EPERM: a privileged
// helper, such as a setuid-root program that took the real uid 0) is not ours to end.
bool send(const Target& target, int sig) {
  const bool sent =
      target.pidfd.get() < 0 ? ::kill(target.pid, sig) == 0 : pidfd_signal(target.pidfd.get(), sig);
  return sent || errno == ESRCH;
}

// Whether it has exited (a zombie has). Our own child is asked without being reaped.
bool has_exited(const Target& target) {
  if (target.pidfd.get() >= 0) {
    pollfd fd{target.pidfd.get(), POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(target.pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
    return errno != EINTR;
  }
  return info.si_pid == target.pid;
}

// Until it has been reaped: a zombie is still there, and its number is not free. Our own child
// is, while descendants are ended. One that refuses even the null signal is there while it has
// not exited, whatever refused it.
bool still_there(const Target& target) {
  if (target.pidfd.get() < 0 || pidfd_signal(target.pidfd.get(), 0)) return true;
  return errno == EPERM && !has_exited(target);
}

// Every process that ending descendants must end, parents before their children:
// - the children run() is waiting for (docker), by number, with /proc or without it;
// - our other children, the orphans adopted while a run with adopt_descendants was under way,
//   by number: those still in our session, left there by what we started. An orphan in a
//   session of its own is a daemon that has left us (an ssh master, a key agent), and is left
//   alone with everything under it, unless it is in `work`. A child our caller handed us
//   (`callers`, or any before adopting began) was never an orphan, and is left alone likewise;
// - everything below those, through pidfds: a process whose parent still runs is that parent's
//   work, in whatever session.
// The tree below our children is taken from one look at /proc, which is a moment old by the
// time a process is opened: its number may since have gone to another process, or the process
// to another parent. So each is checked after its pidfd is open: its stat read again still
// names the parent (already checked), and the process and then its parent are still there
// after the read, so neither number was free to be taken meanwhile. A process that fails the
// check, or that no pidfd can name, is not reached now.
// `work` gathers, look after look, every process seen below those found, reached or not. One
// that later loses its parent and comes to us in a session of its own (a worker that docker
// started in a session of its own, and waited for until it was ended) is then still ours to
// end, now by its number; without pidfds, that is how what docker started is reached at all.
std::vector<Target> to_end(std::set<Identity>& work) {
  std::vector<Target> found;
  const auto& children = running().children;
  for (pid_t pid : children) {
    auto stat = stat_of(pid);
    Target child{pid, stat ? stat->started : 0};
    if (!has_exited(child)) found.push_back(std::move(child));
  }
  const std::vector<Seen> seen = look();
  const pid_t self = ::getpid();
  const pid_t session = ::getsid(0);
  // Until adopting has begun, every child run() is not waiting for is our caller's.
  const auto& callers = running().callers;
  for (const Seen& orphan : seen) {
    if (!callers || orphan.parent != self ||
        std::ranges::find(children, orphan.pid) != children.end()) {
      continue;
    }
    // Read after the look: whatever has this number now and names us its parent is our child.
    auto stat = stat_of(orphan.pid);
    if (!stat || stat->parent != self || stat->ended()) continue;
    Target adopted{orphan.pid, stat->started};
    if (callers->contains(adopted.identity())) continue;
    if (stat->session != session && !work.contains(adopted.identity())) continue;
    found.push_back(std::move(adopted));
  }
  // Below each found, in turn: found[p].
  for (std::size_t p = 0; p < found.size(); ++p) {
    const pid_t under = found[p].pid;
    for (const Seen& below : seen) {
      if (below.parent != under) continue;
      fileio::Fd pidfd(pidfd_open(below.pid));
      if (pidfd.get() < 0) continue;
      auto stat = stat_of(below.pid);
      if (!stat || stat->parent != under || stat->ended()) continue;
      Target reached{below.pid, stat->started, std::move(pidfd)};
      if (!still_there(reached) || !still_there(found[p])) continue;
      found.push_back(std::move(reached));
    }
  }
  std::vector<pid_t> under;
  for (const Target& target : found) under.push_back(target.pid);
  std::set<pid_t> walked(under.begin(), under.end());
  for (std::size_t p = 0; p < under.size(); ++p) {
    for (const Seen& below : seen) {
      if (below.parent != under[p] || !walked.insert(below.pid).second) continue;
      work.insert({below.pid, below.started});
      under.push_back(below.pid);
    }
  }
  return found;
}

// How often our own child, which no pidfd names, is asked whether it has exited.
constexpr int kAskMillis = 10;

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline` (none: -1, wait for ever).
int millis_left(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// Whether each has exited before `deadline`.
bool all_exited_by(const std::vector<Target>& each, std::optional<Clock::time_point> deadline) {
  for (const Target& target : each) {
    while (!has_exited(target)) {
      int left = millis_left(deadline);
      if (left == 0) return false;
      if (target.pidfd.get() >= 0) {
        pollfd fd{target.pidfd.get(), POLLIN, 0};
        (void)::poll(&fd, 1, left);  // ready, timed out or interrupted: asked again
      } else {
        const int wait = left < 0 ? kAskMillis : std::min(left, kAskMillis);
        ::usleep(static_cast<useconds_t>(1000 * wait));
      }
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

void end_descendants(std::chrono::milliseconds grace) {
  std::lock_guard guard(running().mutex);
  running().ending = true;
  const auto deadline = Clock::now() + grace;
  // Each is signalled once (`known`), and followed until it has exited, even should it leave our
  // session or lose its parent meanwhile; what they start while they end is found on the next
  // look. One that refuses a signal is dropped from `told`: left as it is, neither signalled
  // again nor waited for. What refuses SIGTERM is left at once, what refuses SIGKILL once the
  // grace is over.
  std::vector<Target> told;
  std::set<Identity> known, work;
  auto take_fresh = [&known, &work] {
    std::vector<Target> fresh = to_end(work);
    std::erase_if(fresh, [&known](const Target& t) { return !known.insert(t.identity()).second; });
    return fresh;
  };
  // Sends `sig` to each of `targets`, and keeps those that took it.
  auto tell = [](std::vector<Target>& targets, int sig) {
    std::erase_if(targets, [sig](const Target& t) { return !send(t, sig); });
  };
  for (;;) {
    std::vector<Target> fresh = take_fresh();
    if (fresh.empty()) return;  // and every one told has exited
    tell(fresh, SIGTERM);
    for (Target& target : fresh) {
      (void)send(target, SIGCONT);
      told.push_back(std::move(target));
    }
    if (!all_exited_by(told, deadline)) break;
  }
  for (;;) {
    for (Target& target : take_fresh()) told.push_back(std::move(target));
    std::erase_if(told, has_exited);
    tell(told, SIGKILL);
    if (told.empty()) return;
    (void)all_exited_by(told, std::nullopt);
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
  std::optional<Tracked> tracked;
  {
    // Started under the lock, so that end_descendants() either finds the child or refuses it.
    std::lock_guard starting(running().mutex);
    if (!running().ending) {
      if (options.adopt_descendants) begin_adopting_locked();
      rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
      if (rc == 0) {
        tracked.emplace(pid, options.adopt_descendants, starting);
      } else if (options.adopt_descendants) {
        end_adopting_locked();
      }
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return failure(rc);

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

  auto reaped = tracked->reap();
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

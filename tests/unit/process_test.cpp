#include "process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "support/restricted.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

TEST(Process, CapturesBothStreamsAndTheExitCode) {
  auto r = process::run({"sh", "-c", "echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  EXPECT_EQ(r->exit_code, 3);
}

TEST(Process, DrainsLargeOutputOnBothStreamsWithoutBlocking) {
  // 1 MiB on each stream: far more than a pipe holds.
  auto r = process::run({"sh", "-c", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->out.size(), 1048576u);
  EXPECT_EQ(r->err.size(), 1048576u);
}

TEST(Process, FeedsStandardInput) {
  std::string big(300000, 'x');
  auto r = process::run({"wc", "-c"}, {.stdin_text = big});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::stoul(r->out), big.size());
}

TEST(Process, ReportsAProgramThatCannotStart) {
  auto r = process::run({"skiv-no-such-program"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "Could not run skiv-no-such-program: No such file or directory");
}

TEST(Process, ReportsASignal) {
  auto r = process::run({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, -1);
  EXPECT_EQ(r->signal, 15);
}

// Once the ending has begun no child starts, so none can outlive a program that is about to die
// of a signal. The ending is for good, so it is shown in a process of its own.
TEST(ProcessDeathTest, StartsNoChildOnceTheEndingHasBegun) {
  EXPECT_EXIT(
      {
        process::end_descendants();
        auto r = process::run({"true"});
        std::fputs(r ? "started" : r.error().message.c_str(), stderr);
        std::_Exit(r ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "Could not run true: Operation canceled");
}

// Where /proc or pidfds are missing (a chroot or a build sandbox; a kernel before 5.3, a seccomp
// profile older than pidfds), the child run() waits for is still ended, by its number, which is
// its own until it is reaped: SIGTERM, then SIGCONT for one that had stopped, and SIGKILL for one
// that shrugs SIGTERM off once the grace is over. Each case runs in a process of its own, since
// the ending is for good.
struct Bare {
  const char* name;
  bool no_proc;
  int pidfds_fail;  // what pidfd_open and pidfd_send_signal fail with; 0: they work
  const char* script;
  const char* want;
};

// The child stops itself, so that it is known to be ready, and is stopped when the ending begins.
constexpr const char* kStopsThenEnds = "trap 'exit 143' TERM; kill -STOP $$; exec sleep 1000";
constexpr const char* kShrugsTermOff = "trap '' TERM; kill -STOP $$; exec sleep 1000";

// In the death test's process: takes away what `bare` says, runs its script, ends it once it has
// stopped and writes how it ended.
[[noreturn]] void end_a_child_in(const Bare& bare) {
  if (bare.no_proc && (!test::hide_proc() || ::access("/proc/self/stat", F_OK) == 0)) {
    std::_Exit(2);
  }
  if (bare.pidfds_fail != 0 &&
      (!test::refuse_pidfds(bare.pidfds_fail) || ::syscall(SYS_pidfd_open, ::getpid(), 0) != -1 ||
       errno != bare.pidfds_fail)) {
    std::_Exit(3);
  }
  std::optional<Result<process::Outcome>> outcome;
  std::atomic<bool> done = false;
  std::thread waiting([&] {
    outcome = process::run({"sh", "-c", bare.script});
    done = true;
  });
  siginfo_t stopped{};
  for (int tries = 0; ::waitid(P_ALL, 0, &stopped, WSTOPPED | WNOWAIT) < 0; ++tries) {
    if (tries == 30'000) std::_Exit(5);  // no child: refused or not yet started
    ::usleep(1000);
  }
  process::end_descendants(std::chrono::milliseconds(300));
  for (int tries = 0; !done; ++tries) {
    if (tries == 30'000) {
      std::fputs("the child was left running", stderr);
      ::kill(stopped.si_pid, SIGKILL);
      std::_Exit(6);
    }
    ::usleep(1000);
  }
  waiting.join();
  if (!*outcome) {
    std::fputs((*outcome).error().message.c_str(), stderr);
    std::_Exit(4);
  }
  std::fprintf(stderr, "exit %d, signal %d", (*outcome)->exit_code, (*outcome)->signal);
  std::_Exit(0);
}

TEST(ProcessDeathTest, EndsItsChildWithoutPidfds) {
  const Bare kCases[] = {
      {"no pidfds", false, ENOSYS, kStopsThenEnds, "exit 143, signal 0"},
      {"pidfds refused", false, EPERM, kStopsThenEnds, "exit 143, signal 0"},
  };
  for (const Bare& c : kCases) {
    EXPECT_EXIT(end_a_child_in(c), ::testing::ExitedWithCode(0), c.want) << c.name;
  }
}

TEST(ProcessDeathTest, EndsItsChildWithoutProc) {
  if (!test::can_hide_proc()) GTEST_SKIP() << "no mount namespace here, so /proc cannot be hidden";
  const Bare kCases[] = {
      {"no /proc", true, 0, kStopsThenEnds, "exit 143, signal 0"},
      {"neither", true, ENOSYS, kStopsThenEnds, "exit 143, signal 0"},
      {"neither, SIGTERM shrugged off", true, ENOSYS, kShrugsTermOff, "exit -1, signal 9"},
  };
  for (const Bare& c : kCases) {
    EXPECT_EXIT(end_a_child_in(c), ::testing::ExitedWithCode(0), c.want) << c.name;
  }
}

// What refuses the ending's signal is left running, and the ending does not wait for it: a
// privileged helper it may not signal, for which a seccomp filter on the ending's thread stands
// in. What refuses SIGTERM is left at once; what takes SIGTERM, shrugs it off and refuses
// SIGKILL, once the grace is over. What refused through a pidfd is not tried again by its
// number once it has become our own child. Each case runs in a process of its own.
struct Refusing {
  const char* name;
  test::Signalling signalling;
  const char* script;  // writes the process id of what must be left running to "$1"
  const char* want;    // what was left, then how the child run() waits for ended
};

// The state letter of a process in /proc (R, S, T, Z ...), or nothing once it is gone.
char state_of(pid_t pid) {
  std::string stat;
  if (std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
    char buffer[512];
    stat.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
    std::fclose(file);
  }
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

[[noreturn]] void end_what_refuses(const Refusing& refusing, const std::string& file) {
  std::optional<Result<process::Outcome>> outcome;
  std::atomic<bool> done = false;
  std::thread waiting([&] {
    outcome = process::run({"sh", "-c", refusing.script, "sh", file}, {.adopt_descendants = true});
    done = true;
  });
  pid_t left = 0;
  for (int tries = 0; left == 0; ++tries) {
    if (tries == 30'000) std::_Exit(5);
    if (std::FILE* written = std::fopen(file.c_str(), "r")) {
      if (std::fscanf(written, "%d\n", &left) != 1) left = 0;
      std::fclose(written);
    }
    ::usleep(1000);
  }
  std::atomic<bool> ended = false;
  std::thread ending([&] {
    if (!test::refuse_signals(refusing.signalling)) std::_Exit(3);
    process::end_descendants(std::chrono::milliseconds(300));
    ended = true;
  });
  for (int tries = 0; !ended; ++tries) {
    if (tries == 30'000) {
      std::fputs("the ending waited for what it may not signal", stderr);
      ::kill(left, SIGKILL);
      std::_Exit(6);
    }
    ::usleep(1000);
  }
  ending.join();
  const char state = state_of(left);
  const bool running = state != 0 && state != 'Z' && state != 'X';
  ::kill(left, SIGKILL);
  waiting.join();
  if (!*outcome) {
    std::fputs((*outcome).error().message.c_str(), stderr);
    std::_Exit(4);
  }
  std::fprintf(stderr, "%s; exit %d, signal %d", running ? "left running" : "ended",
               (*outcome)->exit_code, (*outcome)->signal);
  std::_Exit(0);
}

TEST(ProcessDeathTest, LeavesWhatRefusesItsSignalAndDoesNotWaitForIt) {
  const Refusing kCases[] = {
      {"the child refuses every signal", test::Signalling::refused,
       "echo $$ > \"$1\"; exec sleep 1000", "left running; exit -1, signal 9"},
      {"the child shrugs SIGTERM off and refuses SIGKILL", test::Signalling::sigkill_refused,
       "trap '' TERM; echo $$ > \"$1\"; exec sleep 1000", "left running; exit -1, signal 9"},
      {"the child's child refuses through a pidfd", test::Signalling::refused_by_pidfd,
       "sleep 1000 & echo $! > \"$1\"; wait", "left running; exit -1, signal 15"},
  };
  test::TempDir dir;
  for (const Refusing& c : kCases) {
    const std::string file = dir / "left.pid";
    std::remove(file.c_str());
    EXPECT_EXIT(end_what_refuses(c, file), ::testing::ExitedWithCode(0), c.want) << c.name;
  }
}

TEST(Process, TheTokenFreeEnvironmentLeavesOutSkivTokenAlone) {
  test::ScopedEnv vars(
      {{"SKIV_TOKEN", "secret"}, {"SKIV_TOKEN_FILE", "kept"}, {"MY_SKIV_TOKEN", "kept"}});
  auto env = process::environment_without_token();
  auto has = [&](std::string_view entry) { return std::ranges::find(env, entry) != env.end(); };
  EXPECT_FALSE(has("SKIV_TOKEN=secret"));
  EXPECT_TRUE(has("SKIV_TOKEN_FILE=kept"));
  EXPECT_TRUE(has("MY_SKIV_TOKEN=kept"));
  auto child = process::run({"sh", "-c", "printf %s \"${SKIV_TOKEN-unset}\""}, {.env = env});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->out, "unset");
}

TEST(ErrorKind, ExitStatusIsTwoToThePowerOfTheKind) {
  EXPECT_EQ(Error::failed("x").exit_status(), 1);
  EXPECT_EQ(Error::usage("x").exit_status(), 2);
  EXPECT_EQ(Error::sign_in("x").exit_status(), 4);
  EXPECT_EQ(Error::quiet_error(ErrorKind::Pending).exit_status(), 8);
}

}  // namespace
}  // namespace skiv

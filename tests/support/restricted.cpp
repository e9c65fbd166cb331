/*
 * Restricts the calling process with seccomp filters, credential changes or a private mount
 * namespace, so tests can see how code behaves without pidfds, signals, privileges or /proc.
 * `install` puts a prefix before each rule list that lets calls from other architectures through
 * and then loads the call number. Each rule list therefore starts by comparing call numbers, and
 * `install` sets no_new_privs before loading the filter.
 */
#include "support/restricted.hpp"

#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace skiv::test {

namespace {

// Packs an errno into a seccomp return value so that the call fails with that error; only the bits
// of the data field are kept.
constexpr unsigned refusing(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA);
}

// Installs a seccomp filter for the calls of this architecture: `rules` start with the call's
// number loaded. Another architecture's calls (x32, i386) are let through: their numbers differ.
template <std::size_t N>
bool install(const sock_filter (&rules)[N]) {
  sock_filter filter[4 + N] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  std::copy(rules, rules + N, filter + 4);
  sock_fprog program{static_cast<unsigned short>(4 + N), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

bool refuse_pidfds(int error) {
  // Jump offsets count the rules skipped: a match on pidfd_open skips two rules to the refusal, a
  // match on pidfd_send_signal skips one, and any other call is allowed.
  const sock_filter rules[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, refusing(error)),
  };
  return install(rules);
}

bool refuse_signals(Signalling which) {
  // kill(pid, sig) and pidfd_send_signal(pidfd, sig, ...) both take the signal second.
  const auto second_call =
      static_cast<__u32>(which == Signalling::refused_by_pidfd ? SYS_pidfd_send_signal : SYS_kill);
  // When the signal is not SIGKILL, the jump skips 0 rules (to allow) for sigkill_refused, or 1
  // rule (to refuse) for the other modes. With refused_by_pidfd, kill matches neither call number
  // and is allowed.
  const auto other_signals = static_cast<__u8>(which == Signalling::sigkill_refused ? 0 : 1);
  const sock_filter rules[] = {
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, second_call, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SIGKILL, 1, other_signals),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, refusing(EPERM)),
  };
  return install(rules);
}

bool become_nobody() {
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

bool hide_proc() {
  // Private first, so that the tmpfs stays in this namespace however the host shares its mounts.
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// Tries the change in a forked child so the caller's namespace and /proc stay as they were; the
// wait is retried on EINTR.
bool can_hide_proc() {
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) ::_exit(hide_proc() ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace skiv::test

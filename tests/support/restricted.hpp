// What a sandbox or an older system takes away from a program, taken away from the calling
// process and from what it runs after: for a forked child before it execs, or for a death test's
// own process. Both make only system calls, so they are safe between fork and exec.
//
//   if (!test::refuse_pidfds(ENOSYS)) ::_exit(125);  // as on a kernel before 5.3
//   ::execve(...);
#pragma once

namespace skiv::test {

// pidfd_open and pidfd_send_signal fail with `error`: ENOSYS as on a kernel before 5.3, EPERM as
// under a seccomp profile older than they are. A seccomp filter, which needs no privilege.
// False when it could not be installed.
bool refuse_pidfds(int error);

// Which signals the calling thread may not send to another process: kill() or
// pidfd_send_signal() fails with EPERM, as for a process the caller may not signal (a
// setuid-root helper that took the real uid 0).
enum class Signalling {
  refused,           // every signal, by either call
  refused_by_pidfd,  // every signal through a pidfd; kill() still sends
  sigkill_refused,   // SIGKILL alone, by either call
};
bool refuse_signals(Signalling which);

// The unprivileged user nobody (uid and gid 65534), with no supplementary groups. Needs root;
// false where it is refused.
inline constexpr unsigned kNobody = 65534;
bool become_nobody();

// /proc empty, as in a chroot or a minimal build sandbox: a mount namespace of its own, with a
// tmpfs over /proc. Needs the privilege to make one; false where it is refused.
bool hide_proc();

// Whether hide_proc() works on this machine, tried in a child that then exits.
bool can_hide_proc();

}  // namespace skiv::test

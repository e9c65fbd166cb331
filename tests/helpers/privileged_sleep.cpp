// A privileged helper, as docker may start one or leave one behind: a setuid-root program that
// takes the real uid 0, so that its unprivileged caller may no longer signal it. The test that
// uses it makes a copy of it setuid root.
//
//   privileged_sleep --check   exits 0 when it could take uid 0, 1 where it cannot
//   privileged_sleep FILE      takes uid 0, writes its process id to FILE and sleeps 1000 s
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2 || ::setresuid(0, 0, 0) != 0) return 1;
  if (std::string_view(argv[1]) == "--check") return 0;
  int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool written = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  ::close(fd);
  if (!written) return 1;
  ::sleep(1000);
  return 0;
}

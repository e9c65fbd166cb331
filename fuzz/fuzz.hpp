// Shared by the fuzz targets: a check that stops the run with a message when an invariant
// breaks (a crash alone is not the only finding), and the invariants several targets share.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <string_view>

#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::fuzz {

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) ::skiv::fuzz::broken(#condition); \
  } while (0)

// Text the program shows or sends on: valid UTF-8.
inline void check_text(std::string_view text) { FUZZ_CHECK(textutil::is_utf8(text)); }

// Text bound for a terminal: valid UTF-8 with no control character but tab and line feed.
inline void check_terminal_text(std::string_view text) {
  check_text(text);
  FUZZ_CHECK(terminal::is_clean(text));
}

// Nothing printed by a target reaches the fuzzer's own output.
inline void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

// Standard output caught in memory, so a target can check what a printer wrote.
class CapturedStdout {
 public:
  CapturedStdout() : fd_(memfd_create("stdout", 0)) {
    if (fd_ < 0 || dup2(fd_, STDOUT_FILENO) < 0) std::abort();
  }
  // What was written since the last call.
  std::string take() {
    std::fflush(stdout);
    std::string text(static_cast<std::size_t>(lseek(fd_, 0, SEEK_CUR)), '\0');
    if (pread(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
    if (ftruncate(fd_, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
    return text;
  }

 private:
  int fd_;
};

}  // namespace skiv::fuzz

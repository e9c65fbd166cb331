/*
 * Redirects descriptor 1 for the length of a callback. `with_stdout` swaps in a given descriptor
 * and restores the saved one afterwards. `capture_stdout` hands it an unlinked temporary file,
 * then rewinds and reads the file back.
 */
#include "support/capture.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace skiv::test {

void with_stdout(int fd, const std::function<void()>& body) {
  // Flushing first keeps output buffered earlier from landing in the redirected file.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  if (saved < 0 || ::dup2(fd, STDOUT_FILENO) < 0) throw std::runtime_error("dup2");
  body();
  std::fflush(stdout);
  // A write to /dev/full or a broken pipe sets the stream's error flag, which would otherwise
  // outlast the redirection.
  std::clearerr(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
}

std::string capture_stdout(const std::function<void()>& body) {
  std::string path = std::filesystem::temp_directory_path().string() + "/skiv-stdout-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("mkstemp");
  ::unlink(path.c_str());
  with_stdout(fd, body);
  std::string out;
  char buf[65536];
  ssize_t n = 0;
  ::lseek(fd, 0, SEEK_SET);
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace skiv::test

/*
 * Reads a descriptor or file to its end into a string, and writes a whole buffer, retrying reads
 * and writes that a signal interrupted (EINTR) and reporting any other failure as the system's
 * description. replace_file builds on write_all: it writes a temporary sibling file, syncs it,
 * closes it and renames it over the target, and it removes the temporary file on any failure. Fd
 * closes the descriptor it holds when it is destroyed.
 */
#include "fileio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skiv::fileio {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> read_all(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) return out;
    // An endless source (/dev/zero, a runaway pipe) must end in an error, not in all memory.
    if (out.size() + static_cast<std::size_t>(n) > kMaxRead) {
      // The check runs before appending, so exactly kMaxRead bytes are accepted and one byte more
      // fails.
      return fail("it holds more than 256 MiB, the most that is read");
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  // The descriptor is closed whether or not the read succeeded, so an error result leaves nothing
  // open.
  auto text = read_all(fd);
  ::close(fd);
  return text;
}

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    // A short write leaves the rest for the next pass: if 4 of 10 bytes go out, 6 remain.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status replace_file(const std::string& path, std::string_view text) {
  auto could_not = [&](const std::string& reason) {
    return fail("Could not write " + path + ": " + reason);
  };
  std::string temp = path + ".tmp.XXXXXX";
  // mkostemp rewrites the six X characters in place, so temp then holds the real name that unlink
  // and rename use.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return could_not(std::strerror(errno));
  // Flushed before the rename: after a crash the name holds the old content or the whole new.
  Status written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) written = fail(std::strerror(errno));
  // Close always runs so the descriptor is released, but its error only replaces a success; the
  // first failure is the one reported.
  if (::close(fd) != 0 && written) written = fail(std::strerror(errno));
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) written = fail(std::strerror(errno));
  if (!written) {
    ::unlink(temp.c_str());
    return could_not(written.error().message);
  }
  return {};
}

}  // namespace skiv::fileio

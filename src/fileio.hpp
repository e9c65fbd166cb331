// Whole-stream reads and whole-file writes: everything left on a descriptor or in a file,
// interrupted reads and short writes retried. A read failure is an Error whose message is the
// system's description ("Permission denied"), for the caller to put in context.
//
//   SKIV_TRY_ASSIGN(std::string input, fileio::read_all(STDIN_FILENO));
//   SKIV_TRY(fileio::replace_file(path, id + "\n"));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace skiv::fileio {

// The most either reader takes, as much as the largest answer the client reads; more is an
// Error ("it holds more than 256 MiB, the most that is read").
constexpr std::size_t kMaxRead = std::size_t{256} * 1024 * 1024;

Result<std::string> read_all(int fd);

// The file's bytes; opening and reading fail alike.
Result<std::string> read_file(const std::string& path);

// Writes all of `text`; the error is the system's description.
Status write_all(int fd, std::string_view text);

// An open descriptor, closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // The descriptor held before goes to `other`, which closes it.
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Replaces the file's content with `text` through a unique temporary file (mode 0600) in the
// same directory, flushed to disk and renamed over it, so a reader sees the old content or the
// new, never a part. "Could not write {path}: {reason}"; the temporary file never stays.
Status replace_file(const std::string& path, std::string_view text);

}  // namespace skiv::fileio

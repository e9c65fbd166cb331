/*
 * Copies outgoing bytes into one fixed buffer, hashing and counting each byte as it is copied, and
 * writes the buffer to the descriptor only when it fills or when flush is called. A final flush
 * has to come before finish for the file to hold every hashed byte. sha256_digest hashes a whole
 * string at once.
 */
#include "image/digest.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/image.hpp"

namespace skiv::image {

DigestWriter::DigestWriter(int fd) : fd_(fd), buffer_(big_buffer::Buffer::allocate(kBuffer)) {}

DigestWriter::~DigestWriter() = default;

Status DigestWriter::write(std::string_view bytes) {
  if (!buffer_) return fail(std::strerror(ENOMEM));
  while (!bytes.empty()) {
    if (held_ == kBuffer) {
      SKIV_TRY(flush());
    }
    std::size_t n = std::min(kBuffer - held_, bytes.size());
    std::memcpy(buffer_.data() + held_, bytes.data(), n);
    held_ += n;
    hash_.update(bytes.substr(0, n));
    size_ += n;
    bytes.remove_prefix(n);
  }
  return {};
}

Status DigestWriter::flush() {
  std::size_t done = 0;
  while (done < held_) {
    ssize_t put = ::write(fd_, buffer_.data() + done, held_ - done);
    // An interrupted write is retried, and a short write resumes after the bytes already written.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(std::strerror(errno));
    done += static_cast<std::size_t>(put);
  }
  held_ = 0;
  return {};
}

std::string sha256_digest(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

}  // namespace skiv::image

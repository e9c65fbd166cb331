#include "image/digest.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto_library.hpp"
#include "image/image.hpp"

namespace skiv::image {

struct Sha256::State {
  crypto_library::Sha256 hash;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { state_->hash.update(bytes); }

std::string Sha256::finish() { return "sha256:" + state_->hash.finish(); }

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

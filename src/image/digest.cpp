#include "image/digest.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "image/image.hpp"

namespace skiv::image {

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::finish() {
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, hash, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "sha256:";
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[hash[i] >> 4]);
    out.push_back(kHex[hash[i] & 0xF]);
  }
  return out;
}

DigestWriter::DigestWriter(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBuffer)) {}

DigestWriter::~DigestWriter() = default;

Status DigestWriter::write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (held_ == kBuffer) {
      SKIV_TRY(flush());
    }
    std::size_t n = std::min(kBuffer - held_, bytes.size());
    std::memcpy(buffer_.get() + held_, bytes.data(), n);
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
    ssize_t put = ::write(fd_, buffer_.get() + done, held_ - done);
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

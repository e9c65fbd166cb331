// Streamed SHA-256 in the digest text registries use: "sha256:" and 64 lowercase hex digits;
// and the sink that hashes a compressed layer as it is written to its file. Hashing needs the
// digest library loaded (crypto_library::load(), which read_archive calls first); without it a
// digest is "sha256:" alone, which no check accepts.
//
//   image::Sha256 hash;
//   hash.update(chunk);
//   std::string digest = hash.finish();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "big_buffer.hpp"
#include "crypto_library.hpp"
#include "error.hpp"

namespace skiv::image {

class Sha256 {
 public:
  void update(std::string_view bytes) { hash_.update(bytes); }
  std::string finish() { return "sha256:" + hash_.finish(); }  // once

 private:
  crypto_library::Sha256 hash_;
};

// Bytes on their way to a file through a 1 MiB buffer; every byte the buffer takes is hashed and
// counted, so the digest and size are those of the file's bytes without reading it back.
//
//   image::DigestWriter out(fd);
//   SKIV_TRY(out.write(bytes));
//   SKIV_TRY(out.flush());
//   std::string digest = out.finish();
class DigestWriter {
 public:
  static constexpr std::size_t kBuffer = 1 << 20;

  explicit DigestWriter(int fd);  // the caller keeps and closes `fd`
  ~DigestWriter();
  DigestWriter(const DigestWriter&) = delete;
  DigestWriter& operator=(const DigestWriter&) = delete;

  Status write(std::string_view bytes);  // errors carry the system's reason alone
  Status flush();
  std::uint64_t size() const { return size_; }
  std::string finish() { return hash_.finish(); }  // once, after flush

 private:
  int fd_;
  big_buffer::Buffer buffer_;  // empty when there was no memory for it
  std::size_t held_ = 0;
  Sha256 hash_;
  std::uint64_t size_ = 0;
};

}  // namespace skiv::image

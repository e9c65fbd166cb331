// Streamed SHA-256 in the digest text registries use: "sha256:" and 64 lowercase hex digits.
// It needs the digest library loaded (crypto_library::load(), which read_archive calls first);
// without it a digest is "sha256:" alone, which no check accepts.
//
//   image::Sha256 hash;
//   hash.update(chunk);
//   std::string digest = hash.finish();
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace skiv::image {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  std::string finish();  // once

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace skiv::image

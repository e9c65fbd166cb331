#include "image/digest.hpp"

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

std::string sha256_digest(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.finish();
}

}  // namespace skiv::image

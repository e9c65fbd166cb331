/*
 * Hashes a whole text in one call, loading libcrypto first and treating an empty digest as
 * failure.
 */
#include "digest.hpp"

#include "crypto_library.hpp"

namespace skiv::digest {

Result<std::string> sha256_hex(std::string_view bytes) {
  SKIV_TRY(crypto_library::load());
  crypto_library::Sha256 hash;
  hash.update(bytes);
  std::string hex = hash.finish();
  if (hex.empty()) return fail("Could not compute a SHA-256 digest.");
  return hex;
}

}  // namespace skiv::digest

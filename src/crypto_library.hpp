// libcrypto (OpenSSL), loaded on first use: a streamed SHA-256 through its EVP interface,
// bound once from "libcrypto.so.3" with dlopen. Only this module includes OpenSSL's headers;
// most runs hash nothing and never load the library.
//
//   SKIV_TRY(crypto_library::load());
//   crypto_library::Sha256 hash;
//   hash.update(chunk);
//   std::string hex = hash.finish();
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv::crypto_library {

// Loads libcrypto once, whichever thread asks first: "Could not load libcrypto: {why}".
Status load();

// A streamed SHA-256, through OpenSSL's own code for the processor (SHA-NI, AVX2), which
// hashes an image's layers at the pace of reading them. It needs load() to have succeeded:
// without the library it hashes nothing and finish() gives an empty text.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest in lower-case hexadecimal (64 characters); empty when OpenSSL failed. Once.
  std::string finish();

 private:
  void* context_ = nullptr;  // libcrypto's EVP_MD_CTX
};

}  // namespace skiv::crypto_library

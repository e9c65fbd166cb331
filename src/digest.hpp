// Message digests of texts the program builds, through crypto_library (libcrypto, loaded on
// first use).
//
//   SKIV_TRY_ASSIGN(std::string hex, digest::sha256_hex(R"(["a","b"])"));
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv::digest {

// The SHA-256 digest of the bytes in lower-case hexadecimal (64 characters). Errors: "Could not
// load libcrypto: {why}", and "Could not compute a SHA-256 digest." when it cannot allocate.
Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace skiv::digest

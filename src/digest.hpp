// Message digests, through OpenSSL's EVP interface (the only module that includes it).
//
//   SKIV_TRY_ASSIGN(std::string hex, digest::sha256_hex(R"(["a","b"])"));
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv::digest {

// The SHA-256 digest of the bytes in lower-case hexadecimal (64 characters). OpenSSL fails only
// when it cannot allocate: "Could not compute a SHA-256 digest."
Result<std::string> sha256_hex(std::string_view bytes);

}  // namespace skiv::digest

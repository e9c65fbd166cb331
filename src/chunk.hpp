// Chunk sizes of an image upload: how many bytes of a blob each upload request carries. The
// text of `push --chunk-size` is read by parse_size and bounded by check_size.
//
//   auto bytes = chunk::parse_size("90MB");        // 94371840 (units are powers of 1024)
//   if (bytes) bytes = chunk::check_size(*bytes);  // or "A chunk must be at least 5MiB ..."
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace skiv::chunk {

inline constexpr std::uint64_t kMinSize = 5242880;   // 5 MiB
inline constexpr std::uint64_t kMaxSize = 99614720;  // 95 MiB: a request stays under 100 MB

// A decimal number followed by an optional unit: none or "b" (bytes), "k", "m" or "g",
// each optionally ending in "b" or "ib", in any letter case, white space allowed around
// both. The product is cut to a whole number of bytes (and at most the largest 64-bit one).
// Fails with "`{}` is not a size, like 90MB" naming the trimmed text.
std::expected<std::uint64_t, std::string> parse_size(std::string_view text);

// The size itself when it lies from kMinSize to kMaxSize, both included; else why not.
std::expected<std::uint64_t, std::string> check_size(std::uint64_t bytes);

}  // namespace skiv::chunk

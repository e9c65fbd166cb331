// zlib, loaded on first use: the raw deflate and CRC-32 functions that gzip an image's layers,
// bound once from "libz.so.1" with dlopen. Only this module and the layer compression include
// zlib's header, for its types and constants; most runs compress nothing and never load it.
//
//   SKIV_TRY_ASSIGN(const zlib_library::Zlib* zlib, zlib_library::load());
//   zlib->deflate_reset(&stream);
#pragma once

#include <zlib.h>

#include "error.hpp"

namespace skiv::zlib_library {

struct Zlib {
  decltype(&::deflateInit2_) deflate_init2 = nullptr;  // through deflate_init_raw below
  decltype(&::deflateReset) deflate_reset = nullptr;
  decltype(&::deflateSetDictionary) deflate_set_dictionary = nullptr;
  decltype(&::deflate) deflate = nullptr;
  decltype(&::deflateEnd) deflate_end = nullptr;
  decltype(&::crc32) crc32 = nullptr;
  decltype(&::crc32_combine) crc32_combine = nullptr;

  // deflateInit2 for a raw stream (no zlib or gzip wrapper) at `level`, with the largest window.
  int deflate_init_raw(z_stream& stream, int level) const {
    return deflate_init2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
                         static_cast<int>(sizeof(z_stream)));
  }
};

// Loads zlib once, whichever thread asks first: "Could not load zlib: {why}".
Result<const Zlib*> load();

}  // namespace skiv::zlib_library

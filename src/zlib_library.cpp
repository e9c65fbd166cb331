#include "zlib_library.hpp"

#include "dynlib.hpp"

namespace skiv::zlib_library {
namespace {

// Only a push that compresses a layer needs zlib; every other run is spared loading it.
constexpr const char* kZlibLibrary = "libz.so.1";

const dynlib::Loaded<Zlib>& loaded() {
  static const auto once = dynlib::load<Zlib>(
      kZlibLibrary, "Could not load zlib: ", [](dynlib::Binder& need, Zlib& api) {
        need("deflateInit2_", api.deflate_init2);
        need("deflateReset", api.deflate_reset);
        need("deflateSetDictionary", api.deflate_set_dictionary);
        need("deflate", api.deflate);
        need("deflateEnd", api.deflate_end);
        need("crc32", api.crc32);
        need("crc32_combine", api.crc32_combine);
      });
  return once;
}

}  // namespace

Result<const Zlib*> load() {
  if (loaded().api == nullptr) return fail(loaded().error);
  return loaded().api;
}

}  // namespace skiv::zlib_library

// The configuration file reader: whatever it accepts, it reads back the same after writing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The file is refused before it is read when it is not UTF-8.
  if (!skiv::textutil::is_utf8(text)) return 0;
  auto config = skiv::config::parse(text);
  if (!config) {
    skiv::fuzz::check_text(config.error().message);
    return 0;
  }
  std::string written = skiv::config::render(*config);
  skiv::fuzz::check_text(written);
  auto again = skiv::config::parse(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *config);
  FUZZ_CHECK(skiv::config::render(*again) == written);
  return 0;
}

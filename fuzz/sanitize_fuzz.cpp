// The one terminal sanitiser: its output is valid UTF-8 with no control character but tab and
// line feed, it leaves clean text alone, and sanitising twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string shown = skiv::terminal::sanitize(text);
  skiv::fuzz::check_terminal_text(shown);
  if (skiv::terminal::is_clean(text)) FUZZ_CHECK(shown == text);
  FUZZ_CHECK(skiv::terminal::sanitize(shown) == shown);

  std::string lossy = skiv::textutil::utf8_lossy(text);
  skiv::fuzz::check_text(lossy);
  if (skiv::textutil::is_utf8(text)) FUZZ_CHECK(lossy == text);
  FUZZ_CHECK(skiv::textutil::char_count(lossy) <= lossy.size());
  return 0;
}

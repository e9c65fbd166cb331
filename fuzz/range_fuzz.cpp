// The registry's Range answer: a held byte count is one past the inclusive end the answer
// names (0 for "0-0"), and writing that count back as a range reads as the same count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "registry/client.hpp"

using skiv::registry::parse_range;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto held = parse_range(text)) {
    // The end as written, without its sign and leading zeros, is the held count less one.
    std::size_t dash = text.find('-');
    FUZZ_CHECK(dash != std::string::npos);
    std::string_view end = skiv::textutil::trim(std::string_view(text).substr(dash + 1));
    if (end.starts_with('+')) end.remove_prefix(1);
    while (end.starts_with('0')) end.remove_prefix(1);
    if (*held == 0) {
      FUZZ_CHECK(end.empty());
    } else {
      FUZZ_CHECK(end == std::to_string(*held - 1));
      for (std::string_view form : {"0-", "bytes=0-", " bytes 0-"}) {
        FUZZ_CHECK(parse_range(std::string(form) + std::string(end)) == held);
      }
    }
  }

  // Ranges written from numbers: only a range from 0 is read, and its end comes back.
  FuzzedDataProvider input(data, size);
  auto first = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint64_t>();
  auto end = input.ConsumeIntegral<std::uint64_t>();
  auto read = parse_range(std::to_string(first) + "-" + std::to_string(end));
  if (first != 0 || end == UINT64_MAX) {
    FUZZ_CHECK(!read);
  } else {
    FUZZ_CHECK(read == (end == 0 ? 0 : end + 1));
  }
  return 0;
}

// Value parsers of the command line: chunk sizes, numbers, counts and claim durations. A
// parsed value lies within its bounds, and a decimal number reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "chunk.hpp"
#include "cli/enums.hpp"
#include "fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The command line takes only UTF-8 arguments.
  if (!skiv::textutil::is_utf8(text)) return 0;

  if (auto bytes = skiv::chunk::parse_size(text)) {
    if (auto checked = skiv::chunk::check_size(*bytes)) {
      FUZZ_CHECK(*checked == *bytes);
      FUZZ_CHECK(*bytes >= skiv::chunk::kMinSize && *bytes <= skiv::chunk::kMaxSize);
    } else {
      FUZZ_CHECK(*bytes < skiv::chunk::kMinSize || *bytes > skiv::chunk::kMaxSize);
    }
  } else {
    skiv::fuzz::check_text(bytes.error());
  }

  if (auto number = skiv::cli::parse_number(text)) {
    // Only digits (and one leading "+") were read: the number's own text is what was given.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    FUZZ_CHECK(std::to_string(*number) == digits);
  }
  if (auto count = skiv::cli::parse_count(text)) {
    auto number = skiv::cli::parse_number(text);
    FUZZ_CHECK(number.has_value() && *number == *count);
  }
  if (auto minutes = skiv::cli::parse_claim_ttl(text)) {
    FUZZ_CHECK(*minutes >= 1 && *minutes <= 240);
  }
  return 0;
}

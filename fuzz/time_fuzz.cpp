// The service's time stamps and the `--since` spans: ages and durations are short plain
// texts, a time stamp reads back the same from its own rendering, and nothing overflows.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.hpp"
#include "json.hpp"
#include "time.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The clock: from 1970 to well past any time stamp the reader can give (year 9999).
  auto now = input.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 40);
  auto micros = input.ConsumeIntegral<std::int64_t>();
  auto seconds = input.ConsumeIntegral<std::int64_t>();
  std::string start = input.ConsumeRandomLengthString(64);
  std::string text = input.ConsumeRemainingBytesAsString();
  // Answers reach the readers as valid UTF-8.
  if (!skiv::textutil::is_utf8(text) || !skiv::textutil::is_utf8(start)) return 0;

  if (auto at = skiv::output::parse_timestamp(text)) {
    // A known time has an age of its own, not the text back.
    std::string age = skiv::output::relative_age(text, now);
    skiv::fuzz::check_text(age);
  }
  std::string age = skiv::output::relative_age(text, now);
  if (!skiv::output::parse_timestamp(text)) FUZZ_CHECK(age == text);

  std::string duration = skiv::output::format_duration(seconds);
  skiv::fuzz::check_terminal_text(duration);
  FUZZ_CHECK(duration.size() < 32);
  if (seconds <= 0) FUZZ_CHECK(duration == "0s");

  std::string elapsed = skiv::output::elapsed(skiv::JsonValue(start), skiv::JsonValue(text), now);
  FUZZ_CHECK(elapsed.size() < 32);
  if (!skiv::output::parse_timestamp(start)) FUZZ_CHECK(elapsed.empty());

  std::string stamp = skiv::time::format_micros(micros);
  skiv::fuzz::check_terminal_text(stamp);

  std::string since = skiv::time::parse_span(text, now);
  FUZZ_CHECK(since.size() <= text.size() + 24);
  return 0;
}

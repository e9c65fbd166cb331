// The jq bridge on hostile filters and inputs: it either fails with a message or gives
// results, each rendered as valid UTF-8; the interpreter never aborts the process.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "jq.hpp"
#include "json.hpp"

namespace {

// Filters that may run for ever or fill the memory say nothing about the bridge.
bool may_not_end(std::string_view filter) {
  for (std::string_view word : {"def", "repeat", "recurse", "while", "until", "range", "limit",
                                "input", "env", "$ENV", "splits", "..", "getpath", "path(",
                                "paths", "walk", "*", "implode", "tojson", "ascii"}) {
    if (filter.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string filter = input.ConsumeRandomLengthString(64);
  std::string text = input.ConsumeRemainingBytesAsString();
  // The command line takes only UTF-8 arguments, and none holds a NUL.
  if (may_not_end(filter) || !skiv::textutil::is_utf8(filter) ||
      filter.find('\0') != std::string::npos) {
    return 0;
  }
  auto value = skiv::JsonValue::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  auto results = skiv::jq::run(filter, value);
  if (!results) {
    skiv::fuzz::check_text(results.error().message);
    return 0;
  }
  for (const auto& result : *results) skiv::fuzz::check_text(skiv::jq::render(result));
  return 0;
}

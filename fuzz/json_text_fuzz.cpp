// The fast JSON reader and printer against the nlohmann reader and printer they stand in for:
// the same verdict (JSON, not JSON, too deep) and, for JSON, the same value and the same
// printed bytes, whether the text is read in place (room for the padding) or copied.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz.hpp"
#include "json.hpp"
#include "json_text.hpp"

namespace {

using skiv::JsonValue;
using skiv::json_text::Verdict;

Verdict nlohmann_verdict(const std::string& text) {
  if (skiv::json::nests_too_deep(text)) return Verdict::too_deep;
  JsonValue value = JsonValue::parse(text, nullptr, false);
  return value.is_discarded() ? Verdict::not_json : Verdict::json;
}

std::string dump(const JsonValue& value, int indent) {
  return value.dump(indent, ' ', false, JsonValue::error_handler_t::replace) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // Answers reach the readers only once they are known to be UTF-8.
  if (!skiv::textutil::is_utf8(bytes)) return 0;
  const Verdict want = nlohmann_verdict(bytes);

  // A text that is too deep for one reader may be refused as not JSON by the other, where the
  // fault comes first; only the verdicts of readable nesting must agree exactly.
  auto agree = [&](Verdict got) {
    if (want == Verdict::too_deep || got == Verdict::too_deep) {
      FUZZ_CHECK(got != Verdict::json && want != Verdict::json);
    } else {
      FUZZ_CHECK(got == want);
    }
  };

  skiv::json_text::Read read = skiv::json_text::read(bytes);
  agree(read.verdict);
  JsonValue value;
  if (want == Verdict::json && read.verdict == Verdict::json) {
    value = JsonValue::parse(bytes);
    FUZZ_CHECK(read.value == value);
    FUZZ_CHECK(dump(read.value, -1) == dump(value, -1));
  }

  for (bool padded : {true, false}) {
    std::string held;
    if (padded) held.reserve(skiv::json_text::reserve_for_parse(bytes.size()));
    held.assign(bytes);
    if (!padded) held.shrink_to_fit();
    for (auto style : {skiv::json_text::Style::compact, skiv::json_text::Style::pretty}) {
      std::string printed;
      auto verdict = skiv::json_text::print(held, style, [&](std::string_view piece) -> skiv::Status {
        printed += piece;
        return {};
      });
      FUZZ_CHECK(verdict.has_value());
      agree(*verdict);
      if (*verdict != Verdict::json) {
        FUZZ_CHECK(printed.empty());
        continue;
      }
      FUZZ_CHECK(printed == dump(value, style == skiv::json_text::Style::pretty ? 2 : -1));
    }
  }
  return 0;
}

#include "chunk.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "textutil.hpp"

namespace skiv::chunk {
namespace {

// A run of digits with at most one point and at least one digit ("2.", ".5" and "1.5" are
// numbers; ".", "" and "1.2.3" are not).
std::optional<double> read_decimal(std::string_view run) {
  std::size_t points = 0;
  std::size_t digits = 0;
  for (char c : run) (c == '.' ? points : digits) += 1;
  if (points > 1 || digits == 0) return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (error == std::errc::result_out_of_range) {
    // Too large for a double when its whole part holds a non-zero digit, too small otherwise;
    // either way the product lands on a bound.
    std::string_view whole = run.substr(0, run.find('.'));
    bool large = whole.find_first_not_of('0') != std::string_view::npos;
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

std::optional<double> unit_factor(std::string_view unit_text) {
  std::string unit = textutil::to_lower_ascii(unit_text);
  if (unit.size() >= 2 && unit.ends_with("ib")) {
    unit.resize(unit.size() - 2);
  } else if (unit.ends_with('b')) {
    unit.pop_back();
  }
  if (unit.empty()) return 1.0;
  if (unit == "k") return 1024.0;
  if (unit == "m") return 1048576.0;
  if (unit == "g") return 1073741824.0;
  return std::nullopt;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_size(std::string_view text) {
  // Unicode white space, so that a size pasted with a no-break space around it reads like one
  // typed with a plain space.
  std::string_view trimmed = textutil::trim(text);
  auto not_a_size = [&] {
    return std::unexpected("`" + std::string(trimmed) + "` is not a size, like 90MB");
  };
  std::size_t number_end = trimmed.find_first_not_of("0123456789.");
  if (number_end == std::string_view::npos) number_end = trimmed.size();
  std::optional<double> number = read_decimal(trimmed.substr(0, number_end));
  std::optional<double> factor = unit_factor(textutil::trim(trimmed.substr(number_end)));
  if (!number || !factor) return not_a_size();

  double product = *number * *factor;
  // 2^64 is exact in a double; anything at or above it does not fit.
  constexpr double kBeyond = 18446744073709551616.0;
  if (std::isnan(product) || product <= 0) return 0;
  if (product >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(product);
}

std::expected<std::uint64_t, std::string> check_size(std::uint64_t bytes) {
  if (bytes > kMaxSize) {
    return std::unexpected("A chunk may be at most 95MiB (" + std::to_string(kMaxSize) +
                           " bytes), to stay under the 100 MB a request may carry.");
  }
  if (bytes < kMinSize) {
    return std::unexpected("A chunk must be at least 5MiB (" + std::to_string(kMinSize) +
                           " bytes).");
  }
  return bytes;
}

}  // namespace skiv::chunk

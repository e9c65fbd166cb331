#include "units.hpp"

#include <array>
#include <cstdio>
#include <string_view>

namespace skiv::units {

std::string human_size(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static constexpr std::array<std::string_view, 4> kUnits = {"KiB", "MiB", "GiB", "TiB"};
  double x = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (x >= 1024 && unit + 1 < kUnits.size()) {
    x /= 1024;
    ++unit;
  }
  // printf rounds the exact binary value, so an exact half goes to the even digit.
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.1f ", x);
  return text + std::string(kUnits[unit]);
}

}  // namespace skiv::units

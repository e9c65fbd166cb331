/*
 * Checks human_size: binary units up to TiB, a whole count below 1024 bytes, and one decimal from
 * KiB upward.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "units.hpp"

namespace skiv::units {
namespace {

// 1048575 shows the unit is chosen before rounding. UINT64_MAX is just under 2^24 TiB and rounds
// up to 16777216.0, because TiB is the largest unit.
TEST(HumanSize, UnitsAndRounding) {
  const struct {
    std::uint64_t bytes;
    std::string_view want;
  } kCases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1280, "1.2 KiB"},  // an exact half goes to the even digit
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {std::uint64_t{1} << 30, "1.0 GiB"},
      {std::uint64_t{1} << 40, "1.0 TiB"},
      {std::uint64_t{1} << 50, "1024.0 TiB"},
      {UINT64_MAX, "16777216.0 TiB"},
  };
  for (auto [bytes, want] : kCases) EXPECT_EQ(human_size(bytes), want) << bytes;
}

}  // namespace
}  // namespace skiv::units

/*
 * Tests the chunk-size option's two steps. parse_size turns text with an optional binary unit into
 * a byte count, and check_size keeps that count between 5 MiB and 95 MiB inclusive. describe
 * flattens either result into one string, the number or the error text after "error: ", so each
 * case compares a single string.
 */
#include "chunk.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace skiv::chunk {
namespace {

std::string describe(const std::expected<std::uint64_t, std::string>& r) {
  return r ? std::to_string(*r) : "error: " + r.error();
}

TEST(ChunkParseSize, ReadsNumbersWithBinaryUnits) {
  const struct {
    std::string_view in;
    std::string_view want;
  } kCases[] = {
      {"90MB", "94371840"},
      {"90mb", "94371840"},
      {"90 MiB", "94371840"},
      {"90m", "94371840"},
      {"90M", "94371840"},
      {"  90  MB  ", "94371840"},
      {"\t90\u00a0MB\n", "94371840"},
      {"90", "90"},
      {"5MB", "5242880"},
      {"5mib", "5242880"},
      {"5 M", "5242880"},
      {"95MB", "99614720"},
      {"10240k", "10485760"},
      {"10kb", "10240"},
      {"10 kib", "10240"},
      {"10ib", "10"},
      {"99614720b", "99614720"},
      {"5242880B", "5242880"},
      {"1.5g", "1610612736"},
      {"0.5g", "536870912"},
      {"2.", "2"},
      {".5k", "512"},
      {"0.1k", "102"},  // cut toward zero
      {"007", "7"},
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"99999999999999999999g", "18446744073709551615"},
  };
  // Units are powers of 1024 in either case, with or without b or ib. Blanks around and between
  // number and unit are ignored, a no-break space included. A fraction is multiplied out and cut
  // toward zero: 1.5g is 1.5 × 1073741824 = 1610612736, and 0.1k is 102.4, giving 102. A product
  // past the range saturates at UINT64_MAX.
  for (auto [in, want] : kCases) EXPECT_EQ(describe(parse_size(in)), want) << in;
  // Beyond what a double holds: the product lands on a bound instead of failing.
  EXPECT_EQ(describe(parse_size("1" + std::string(400, '0'))), "18446744073709551615");
  EXPECT_EQ(describe(parse_size("0." + std::string(400, '0') + "1k")), "0");
}

TEST(ChunkParseSize, RefusesWhatIsNoSizeNamingTheTrimmedText) {
  const std::string_view kCases[] = {"lots", "90x", "1.2.3MB", "10 megabytes", "10bb",
                                     "10t",  "MB",  "",        "-5MB",         "1e8",
                                     ".",    "b",   "+5MB",    "5 M B",        "1,5m"};
  // Every refusal quotes the input in backticks, whether it has an exponent, a sign, a comma, a
  // bare unit, a unit split by a blank or the unknown t unit.
  for (std::string_view in : kCases) {
    EXPECT_EQ(describe(parse_size(in)), "error: `" + std::string(in) + "` is not a size, like 90MB")
        << in;
  }
  // The quoted text is the trimmed one, with the surrounding blanks and line feed dropped.
  EXPECT_EQ(describe(parse_size("  lots \n")), "error: `lots` is not a size, like 90MB");
}

TEST(ChunkCheckSize, KeepsSizesWithinBothBoundsInclusive) {
  const std::string kTooSmall = "error: A chunk must be at least 5MiB (5242880 bytes).";
  const std::string kTooLarge =
      "error: A chunk may be at most 95MiB (99614720 bytes), to stay under the 100 MB a request "
      "may carry.";
  const struct {
    std::uint64_t in;
    std::string want;
  } kCases[] = {
      {0, kTooSmall},        {90, kTooSmall},         {5242879, kTooSmall},
      {5242880, "5242880"},  {94371840, "94371840"},  {99614720, "99614720"},
      {99614721, kTooLarge}, {1610612736, kTooLarge}, {UINT64_MAX, kTooLarge},
  };
  // Both bounds are inclusive: 5242879 is one byte too small, 5242880 and 99614720 pass, and
  // 99614721 is one too large.
  for (const auto& [in, want] : kCases) EXPECT_EQ(describe(check_size(in)), want) << in;
}

TEST(ChunkCheckSize, BoundsTheParsedTexts) {
  // The option's whole check: parse, then bound.
  auto size_of = [](std::string_view text) {
    auto bytes = parse_size(text);
    // A parse error passes through unchanged, and only a parsed count goes on to check_size.
    return describe(bytes ? check_size(*bytes) : bytes);
  };
  // 4.99MB is 4.99 × 1048576 ≈ 5232394 bytes after the cut, just under the 5242880 minimum.
  EXPECT_EQ(size_of("4.99MB"), "error: A chunk must be at least 5MiB (5242880 bytes).");
  EXPECT_EQ(size_of("4MB"), "error: A chunk must be at least 5MiB (5242880 bytes).");
  // Only the first 37 characters are compared, the fixed head of the too-large message.
  EXPECT_EQ(size_of("96MB").substr(0, 37), "error: A chunk may be at most 95MiB (");
  EXPECT_EQ(size_of("1g").substr(0, 37), "error: A chunk may be at most 95MiB (");
  EXPECT_EQ(size_of("90MB"), "94371840");
}

}  // namespace
}  // namespace skiv::chunk

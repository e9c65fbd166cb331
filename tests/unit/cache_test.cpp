/*
 * Checks three helpers of the cache command against tables of cases. The first decides which entry
 * texts count as numeric ids. The second reads an unsigned 64-bit field out of parsed JSON. The
 * third renders the usage line with the entry count, the sizes and a percentage share.
 */
#include "commands/cache.hpp"

#include <gtest/gtest.h>

namespace skiv {
namespace {

TEST(CacheEntry, DigitsAloneNameAnId) {
  const struct {
    std::string_view entry;
    bool id;
  } kCases[] = {{"12345", true}, {"0", true},  {"12a", false}, {"-1", false},
                {"+5", false},   {"", false},  {" 1", false},  {"99999999999999999999", true}};
  // Only ASCII digits qualify, with no sign or blank, and length isn't bounded: the twenty-digit
  // case exceeds UINT64_MAX yet still counts as an id.
  for (auto c : kCases) EXPECT_EQ(commands::cache::is_entry_id(c.entry), c.id) << c.entry;
}

TEST(CacheFields, UnsignedIntegersOnly) {
  auto value = JsonValue::parse(R"({"a": 7, "b": -1, "c": 1.5, "d": "8", "e": 18446744073709551615})");
  const struct {
    std::string_view key;
    std::uint64_t want;
  } kCases[] = {{"a", 7}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 18446744073709551615u}, {"f", 0}};
  // A negative, a fraction, a numeric string and a missing key all read as 0, while UINT64_MAX
  // itself comes through whole.
  for (auto c : kCases) EXPECT_EQ(commands::cache::u64_field(value, c.key), c.want) << c.key;
  EXPECT_EQ(commands::cache::u64_field(JsonValue::array(), "a"), 0u);
}

TEST(CacheUsage, ShareRoundsHalfToEven) {
  const struct {
    const char* usage;
    std::string want;
  } kCases[] = {
      {R"({"active_caches_count": 2, "active_caches_size_in_bytes": 1, "quota_bytes": 40})",
       "o/n: 2 entries holding 1 B of 40 B (2%)"},  // 2.5 rounds down to 2
      {R"({"active_caches_count": 1, "active_caches_size_in_bytes": 7, "quota_bytes": 200})",
       "o/n: 1 entry holding 7 B of 200 B (4%)"},  // 3.5 rounds up to 4
      {R"({"active_caches_size_in_bytes": 3000, "quota_bytes": 1000})",
       "o/n: 0 entries holding 2.9 KiB of 1000 B (300%)"},
      {R"({})", "o/n: 0 entries holding 0 B of 0 B"},
  };
  // The share is size over quota and rounds half to even, as the trailing comments show. 3000/1000
  // shows 300%, so the share isn't capped, and an empty object prints no percentage at all. The
  // singular "entry" is used for a count of 1.
  for (auto& c : kCases) EXPECT_EQ(commands::cache::usage_line("o/n", JsonValue::parse(c.usage)), c.want);
}

}  // namespace
}  // namespace skiv

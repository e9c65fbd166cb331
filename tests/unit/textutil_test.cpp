#include "textutil.hpp"

#include <gtest/gtest.h>

namespace skiv {
namespace {

TEST(TextUtil, TrimsUnicodeWhiteSpace) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"  a b \t\r\n", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},      // no-break space, ideographic space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // a zero-width space is not white space
      {"x\xC3\xA9", "x\xC3\xA9"},          // é stays
      {"\x85x\xFF ", "\x85x\xFF"},         // bytes that are not UTF-8 stop the trim
      {" \x0B\x0C", ""},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(textutil::trim(in), want) << in;
}

TEST(TextUtil, ReplacesInvalidSequencesOnce) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"a\xE2\x82"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // a cut three-byte sequence: one mark
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: three
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // an overlong form
  };
  for (auto [in, want] : kCases) {
    EXPECT_EQ(textutil::utf8_lossy(in), want) << in;
    EXPECT_EQ(textutil::is_utf8(in), in == want) << in;
  }
}

TEST(TextUtil, LowerCasesHostNames) {
  EXPECT_EQ(textutil::to_lower("Skiv.DEV:8443"), "skiv.dev:8443");
  EXPECT_EQ(textutil::to_lower("\xC3\x89X"), "\xC3\xA9x");
}

}  // namespace
}  // namespace skiv

/*
 * Checks the text helpers: trimming Unicode white space at both ends or only the end, lossy repair
 * and validation of UTF-8, lower-casing and ASCII case-blind comparison, decoding and encoding one
 * code point, counting characters, a similarity score, reading unsigned 64-bit numbers, and
 * joining. Most tests walk a table of input and expected pairs, so a new case is one more row.
 */
#include "textutil.hpp"

#include <gtest/gtest.h>

namespace skiv {
namespace {

// trim strips Unicode white space, including no-break and ideographic spaces and vertical tab and
// form feed, but not the zero-width space. A byte outside valid UTF-8 counts as non-space, so
// trimming halts at it.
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

// utf8_lossy writes U+FFFD (EF BF BD). A truncated sequence becomes one mark, but a surrogate or
// overlong form gives one mark per byte: the lead is rejected alone, and each following
// continuation byte is then invalid by itself. is_utf8 is true exactly when repair changes
// nothing.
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

// to_lower also folds a non-ASCII letter (the UTF-8 É becomes é), while digits, dots and colons
// stay.
TEST(TextUtil, LowerCasesHostNames) {
  EXPECT_EQ(textutil::to_lower("Skiv.DEV:8443"), "skiv.dev:8443");
  EXPECT_EQ(textutil::to_lower("\xC3\x89X"), "\xC3\xA9x");
}

// Only ASCII letters fold. "@" and "`" differ by the same 0x20 bit as a letter pair yet must not
// match, so the fold cannot simply flip that bit. A prefix such as "prod" does not match the
// longer word.
TEST(TextUtil, ComparesAsciiLettersWithoutCase) {
  const struct {
    std::string_view a, b;
    bool want;
  } kCases[] = {{"Production", "production", true}, {"acme/WEB", "Acme/web", true},
                {"", "", true},  {"prod", "production", false},
                {"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false},  // only ASCII letters fold
                {"a_b", "a-b", false}, {"@", "`", false}};
  for (auto c : kCases) EXPECT_EQ(textutil::equals_ascii_nocase(c.a, c.b), c.want) << c.a << " " << c.b;
}

// code_point_at decodes the sequence at the given byte offset and returns its code, byte length
// and validity. On invalid input the code is 0 and the length says how far to skip: a truncated
// sequence covers its lead plus the continuation bytes present, while a surrogate or stray
// continuation byte covers one byte.
TEST(TextUtil, DecodesOneCodePointAtATime) {
  const struct {
    std::string_view in;
    char32_t code;
    std::size_t length;
    bool valid;
  } kCases[] = {
      {"a", 'a', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xE2\x82x", 0, 2, false},     // cut short: the lead and the one byte that fits
      {"\xED\xA0\x80", 0, 1, false},  // a surrogate: the lead alone
      {"\x80", 0, 1, false},
  };
  for (auto [in, code, length, valid] : kCases) {
    textutil::CodePoint c = textutil::code_point_at(in, 0);
    EXPECT_EQ(c.valid, valid) << in;
    EXPECT_EQ(c.length, length) << in;
    EXPECT_EQ(c.code, code) << in;
  }
}

// For the cut E2 82 followed by x, char_count gives 3, although code_point_at skips those two
// bytes as one length-2 unit. append_utf8 appends after the "<" already in the string, and it
// writes U+FFFD for a surrogate.
TEST(TextUtil, CountsCharactersAndWritesThemBack) {
  EXPECT_EQ(textutil::char_count(""), 0u);
  EXPECT_EQ(textutil::char_count("a\xC3\xA9\xE3\x80\x80"), 3u);
  EXPECT_EQ(textutil::char_count("\xE2\x82x"), 3u);  // bytes that are not UTF-8 count one each
  const struct {
    char32_t code;
    std::string_view want;
  } kCases[] = {
      {'a', "a"},
      {0xE9, "\xC3\xA9"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0xD800, "\xEF\xBF\xBD"},  // a lone surrogate has no UTF-8 form
  };
  for (auto [code, want] : kCases) {
    std::string out = "<";
    textutil::append_utf8(out, code);
    EXPECT_EQ(out, "<" + std::string(want)) << static_cast<std::uint32_t>(code);
  }
}

// trim_end removes only trailing white space, including U+2028 and U+0085. Leading spaces and
// inner line breaks are kept, and an all-blank string becomes empty.
TEST(WhiteSpace, TrailingUnicodeWhiteSpaceIsTrimmed) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"done\n", "done"},
      {"done \t\r\n\v\f", "done"},
      {"done\u00a0\u2003\u3000\u2028\u0085", "done"},
      {"  lead stays\n", "  lead stays"},
      {"inner\nbreak\n", "inner\nbreak"},
      {"   ", ""},
      {"zero\u200b", "zero\u200b"},  // a zero-width space is not white space
      {"bad\xff ", "bad\xff"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(textutil::trim_end(in), want) << in;
}

// Identical strings score exactly 1.0, and an empty string against a non-empty one scores 0.0.
// These tests treat 0.7 as the bar for "close", and "Open" passing it against "open" shows that a
// case difference costs little.
TEST(Similarity, CloseWordsScoreHigh) {
  EXPECT_GT(textutil::similarity("isue", "issue"), 0.7);
  EXPECT_GT(textutil::similarity("Open", "open"), 0.7);
  EXPECT_LT(textutil::similarity("xyzzy", "issue"), 0.7);
  EXPECT_DOUBLE_EQ(textutil::similarity("same", "same"), 1.0);
  EXPECT_DOUBLE_EQ(textutil::similarity("", "x"), 0.0);
}

// read_u64 takes at most one leading plus and then digits only, with leading zeros allowed. It
// rejects empty input, a lone or doubled plus, a minus, spaces and trailing text. It also rejects
// any value above 18446744073709551615, so one past the maximum gives nullopt instead of wrapping.
TEST(ReadU64, TakesAPlusAndDigitsWithin64Bits) {
  const struct {
    std::string_view in;
    std::optional<std::uint64_t> want;
  } kCases[] = {
      {"42", 42},  {"+7", 7}, {"007", 7}, {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {"-1", std::nullopt}, {" 1", std::nullopt}, {"1x", std::nullopt}, {"++1", std::nullopt},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(textutil::read_u64(in), want) << in;
}

// join places the separator only between parts: one part comes back alone, and no parts give an
// empty string.
TEST(Join, PutsTheSeparatorBetweenParts) {
  EXPECT_EQ(textutil::join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(textutil::join(std::vector<std::string>{"a"}, ", "), "a");
  EXPECT_EQ(textutil::join(std::vector<std::string>{}, ", "), "");
}

}  // namespace
}  // namespace skiv

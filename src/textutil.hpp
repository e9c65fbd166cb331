// The text helpers every module shares: UTF-8 decoding and checks, Unicode white space,
// lower-casing, lengths in code points and the similarity behind "did you mean" tips.
//
//   std::string line = std::string(textutil::trim(textutil::utf8_lossy(raw)));
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skiv::textutil {

// The Unicode White_Space characters: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// One step of UTF-8 decoding at byte `at` (which must be inside the text). A valid sequence
// gives its code point and length; otherwise `valid` is false and `length` spans the maximal
// invalid subpart there (at least one byte), the unit that U+FFFD replaces.
struct CodePoint {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};
CodePoint code_point_at(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (U+FFFD for one that has none).
void append_utf8(std::string& out, char32_t code);

// Without the white space at the ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// True when the text is nothing but white space (or empty).
bool is_blank(std::string_view text);

// True when any character of the text is white space.
bool has_space(std::string_view text);

// True when the text holds a carriage return, a line feed or a NUL byte: what would end a line
// of a protocol (an HTTP header, git's credential answer) early.
bool has_line_break(std::string_view text);

// Lower-cased code point by code point (bytes that are not UTF-8 stay as they are).
std::string to_lower(std::string_view text);

// Equal lengths and equal bytes, the ASCII letters A-Z and a-z compared without regard to case
// (names the service matches that way: environments, secret names, repositories).
bool equals_ascii_nocase(std::string_view a, std::string_view b);

// The ASCII letters A-Z lowered, every other byte as it is (header names, schemes, units).
std::string to_lower_ascii(std::string_view text);

// The first `count` characters (code points) of a UTF-8 text; all of it when shorter.
std::string_view first_chars(std::string_view text, std::size_t count);

bool is_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Characters (code points) of a UTF-8 text; bytes that are not UTF-8 count one each.
std::size_t char_count(std::string_view text);

// Jaro-Winkler similarity of two texts compared code point by code point, 0 (nothing alike)
// to 1 (equal).
double similarity(std::string_view a, std::string_view b);

// The parts with `separator` between them.
std::string join(std::span<const std::string> parts, std::string_view separator);

// An optional "+", then one or more ASCII digits and nothing else, the value within 64 bits.
std::optional<std::uint64_t> read_u64(std::string_view text);

// The bytes in lower-case hexadecimal, two digits a byte.
std::string hex(std::span<const unsigned char> bytes);

}  // namespace skiv::textutil

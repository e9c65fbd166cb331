/*
 * Decodes UTF-8 one code point at a time through code_point_at, which the other text helpers here
 * build on: trimming, white-space tests, lower-casing, counting, replacing invalid bytes and
 * similarity all step through text with it. Invalid bytes never stop a helper; each one stops at
 * them, copies them, counts them or replaces them. Lower-casing beyond ASCII and encoding of code
 * points go through utf8proc. The remaining helpers compare, join, parse or hex-encode plain bytes
 * without decoding.
 */
#include "textutil.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace skiv::textutil {
namespace {

// The code point that ends just before `end`, and where it starts; nothing valid: npos.
std::size_t start_of_last(std::string_view s, std::size_t end, char32_t& code) {
  // Tries the shortest candidate first and accepts a start only where a valid sequence of exactly
  // that length ends at `end`. For "é" (C3 A9) with end 2, the lone A9 is invalid, then C3 decodes
  // as two bytes, so the start is 0.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    CodePoint c = code_point_at(s, end - back);
    if (c.valid && c.length == back) {
      code = c.code;
      return end - back;
    }
  }
  return std::string_view::npos;
}

// The code points of a text, a byte that is not UTF-8 as an impossible value of its own, so
// that two texts compare alike only where their characters do.
std::vector<char32_t> code_points(std::string_view text) {
  // This value is above every code point, so an invalid byte never equals a real character; two
  // invalid bytes do equal each other.
  constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = code_point_at(text, i);
    out.push_back(c.valid ? c.code : kNotUtf8);
    i += c.valid ? c.length : 1;
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

CodePoint code_point_at(std::string_view s, std::size_t i) {
  auto b = static_cast<std::uint8_t>(s[i]);
  if (b < 0x80) return {b, 1, true};
  std::size_t len = 0;
  // lo and hi bound the first continuation byte only. The narrowed ranges below reject overlong
  // forms (after E0 and F0), surrogates (after ED) and values past U+10FFFF (after F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes 80-BF, C0, C1 and F5-FF can never start a sequence.
    return {0, 1, false};
  }
  // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and 0x07 for four.
  char32_t c = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    // On a truncated or bad continuation, k is the lead byte plus the continuations accepted so
    // far. For E2 82 followed by "A", the length is 2, and "A" is decoded on its own at the next
    // step.
    if (i + k >= s.size()) return {0, k, false};
    auto n = static_cast<std::uint8_t>(s[i + k]);
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (n < min || n > max) return {0, k, false};
    c = (c << 6) | (n & 0x3F);
  }
  return {c, len, true};
}

void append_utf8(std::string& out, char32_t code) {
  utf8proc_uint8_t bytes[4];
  auto value = static_cast<utf8proc_int32_t>(code);
  // Surrogates and values above U+10FFFF have no encoding, so they are written as U+FFFD; utf8proc
  // then writes one to four bytes.
  if (!utf8proc_codepoint_valid(value)) value = 0xFFFD;
  auto n = utf8proc_encode_char(value, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    CodePoint c = code_point_at(text, i);
    // Stops at the first invalid byte as well as at the first non-space, so trimming never cuts
    // into broken text.
    if (!c.valid || !is_white_space(c.code)) break;
    i += c.length;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    char32_t c = 0;
    std::size_t at = start_of_last(text, end, c);
    // The same rule applies from the end: an invalid byte, or one that start_of_last cannot place,
    // ends the trim.
    if (at == std::string_view::npos || !is_white_space(c)) break;
    end = at;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

bool has_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = code_point_at(text, i);
    if (c.valid && is_white_space(c.code)) return true;
    // An invalid step still advances by at least one byte, so the loop ends.
    i += c.length;
  }
  return false;
}

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Bytes outside A-Z and a-z must match exactly, so non-ASCII letters that differ only in case
  // compare unequal.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_ascii(c);
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts only bytes that are not continuation bytes, so first_chars("héllo", 2) returns "hé"
    // (three bytes) and a count of 0 gives an empty view.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count-- == 0) return text.substr(0, i);
  }
  return text;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    CodePoint c = code_point_at(text, i);
    if (!c.valid) {
      // Invalid bytes are copied as the same maximal subpart that code_point_at reports.
      out.append(text.substr(i, c.length));
    } else if (c.code < 0x80) {
      out += static_cast<char>(c.code >= 'A' && c.code <= 'Z' ? c.code + ('a' - 'A') : c.code);
    } else {
      // Lower-casing may change the byte length, so the reserve is only a starting size.
      append_utf8(out,
                  static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c.code))));
    }
    i += c.length;
  }
  return out;
}

bool has_line_break(std::string_view text) {
  // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would end
  // before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    CodePoint c = code_point_at(bytes, i);
    if (!c.valid) return false;
    i += c.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    CodePoint c = code_point_at(bytes, i);
    if (c.valid) {
      out.append(bytes.substr(i, c.length));
    } else {
      // One U+FFFD per maximal invalid subpart, so "\xE2\x82A" becomes U+FFFD followed by "A".
      out += "\xEF\xBF\xBD";
    }
    i += c.length;
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    CodePoint c = code_point_at(text, i);
    // Unlike utf8_lossy, an invalid stretch advances one byte at a time, so "\xE2\x82" counts as
    // 2.
    i += c.valid ? c.length : 1;
  }
  return count;
}

double similarity(std::string_view a_text, std::string_view b_text) {
  auto a = code_points(a_text);
  auto b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Characters match only within this distance of each other: the longer length halved, minus 1,
  // and at least 0. For "ab" and "ba" the window is 0, no character matches and the result is 0.
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_match(a.size()), b_match(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of b is matched at most once, to the first unmatched equal character in
      // range.
      if (!b_match[j] && a[i] == b[j]) {
        a_match[i] = b_match[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_match[i]) continue;
    while (!b_match[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  // The Jaro score: the average of each text's matched share and the share of matches that are not
  // out of order.
  double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                 (m - static_cast<double>(transpositions) / 2.0) / m) /
                3.0;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

std::string join(std::span<const std::string> parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The separator goes only between parts, so an empty span gives an empty text.
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::optional<std::uint64_t> read_u64(std::string_view text) {
  // Only a leading plus is accepted. "+" alone becomes empty and fails, "-1" fails at the digit
  // check, and leading zeros are allowed.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Rejects values past 2^64 - 1 instead of wrapping, so "18446744073709551616" gives nothing.
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::string hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

}  // namespace skiv::textutil

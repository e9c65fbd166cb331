/*
 * Decodes UTF-8 through utf8proc and builds the text rules on top of that decoding. next steps one
 * code point at a time and turns each undecodable byte into U+FFFD while moving on by one byte.
 * trim, blank, has_white_space and lower all scan with next. valid_utf8 runs the same iteration
 * but stops at the first failure instead of replacing it. lower re-encodes each mapped code point
 * with append_utf8.
 */
#include "unicode.hpp"

#include <utf8proc.h>

namespace skiv::unicode {

char32_t next(std::string_view text, std::size_t& pos) {
  utf8proc_int32_t c = 0;
  auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                              static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
  // A bad sequence gives a non-positive length. Stepping a single byte means a bad lead byte costs
  // one U+FFFD, and decoding starts afresh at the following byte.
  if (len <= 0) {
    ++pos;
    return 0xFFFD;
  }
  pos += static_cast<std::size_t>(len);
  return static_cast<char32_t>(c);
}

bool valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    utf8proc_int32_t c = 0;
    auto len = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + pos),
                                static_cast<utf8proc_ssize_t>(text.size() - pos), &c);
    if (len <= 0) return false;
    pos += static_cast<std::size_t>(len);
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
  // first starts at the size as a "none found" mark. last is the end of the latest non-white code
  // point, so trailing white space falls outside. For example, "  ab " gives first 2 and last 4,
  // which is "ab".
  std::size_t pos = 0, first = text.size(), last = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    if (!is_white_space(next(text, pos))) {
      if (first == text.size()) first = start;
      last = pos;
    }
  }
  // The text is all white space or empty: the result is the empty view at its end, still pointing
  // into text.
  if (first == text.size()) return text.substr(text.size());
  return text.substr(first, last - first);
}

bool blank(std::string_view text) { return trim(text).empty(); }

bool has_white_space(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (is_white_space(next(text, pos))) return true;
  }
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  utf8proc_uint8_t buf[4];
  auto len = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(len));
}

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    char32_t c = next(text, pos);
    // Bytes that are not UTF-8 are kept as they are rather than replaced.
    if (c == 0xFFFD && pos - start == 1 && static_cast<unsigned char>(text[start]) >= 0x80) {
      out += text[start];
      continue;
    }
    append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

}  // namespace skiv::unicode

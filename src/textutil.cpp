#include "textutil.hpp"

#include <utf8proc.h>

#include <cstdint>

namespace skiv::textutil {
namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid there. On an invalid
// sequence `bad` is set to the length of its maximal invalid subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& code, std::size_t& bad) {
  auto b = static_cast<std::uint8_t>(s[i]);
  bad = 1;
  if (b < 0x80) {
    code = b;
    return 1;
  }
  std::size_t len = 0;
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
    return 0;
  }
  char32_t c = b & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    auto n = static_cast<std::uint8_t>(s[i + k]);
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (n < min || n > max) {
      bad = k;
      return 0;
    }
    c = (c << 6) | (n & 0x3F);
  }
  code = c;
  return len;
}

// The code point that ends just before `end`, and where it starts; nothing valid: npos.
std::size_t start_of_last(std::string_view s, std::size_t end, char32_t& code) {
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    std::size_t at = end - back;
    std::size_t bad = 0;
    if (sequence_at(s, at, code, bad) == back) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(text, i, c, bad);
    if (len == 0 || !is_space(c)) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    char32_t c = 0;
    std::size_t at = start_of_last(text, end, c);
    if (at == std::string_view::npos || !is_space(c)) break;
    end = at;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

bool has_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(text, i, c, bad);
    if (len != 0 && is_space(c)) return true;
    i += len == 0 ? bad : len;
  }
  return false;
}

std::string to_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(text, i, c, bad);
    if (len == 0) {
      out.append(text.substr(i, bad));
      i += bad;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else {
      utf8proc_uint8_t buf[4];
      auto lower = utf8proc_tolower(static_cast<utf8proc_int32_t>(c));
      auto n = utf8proc_encode_char(lower, buf);
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    }
    i += len;
  }
  return out;
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(bytes, i, c, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t c = 0;
    std::size_t bad = 0;
    std::size_t len = sequence_at(bytes, i, c, bad);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace skiv::textutil

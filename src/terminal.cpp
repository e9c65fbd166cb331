#include "terminal.hpp"

#include <cstdint>

namespace skiv::terminal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there starts none
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
std::size_t sequence_length(std::string_view text, std::size_t i, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t min = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_control(std::uint32_t code) {
  return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

bool is_clean(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = sequence_length(text, i, code);
    if (length == 0 || is_control(code)) return false;
    i += length;
  }
  return true;
}

std::string sanitize(std::string_view text) {
  if (is_clean(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = sequence_length(text, i, code);
    if (length == 0) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
      ++i;
      continue;
    }
    if (!is_control(code)) {
      out.append(text, i, length);
    } else if (code < 0x80) {
      out += {'\\', 'x', kHex[code >> 4], kHex[code & 0xF]};
    } else {
      out += {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xF]};
    }
    i += length;
  }
  return out;
}

}  // namespace skiv::terminal

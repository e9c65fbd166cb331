#include "terminal.hpp"

#include <cstdint>

#include "textutil.hpp"

namespace skiv::terminal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_control(std::uint32_t code) {
  return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

bool is_clean(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const textutil::CodePoint c = textutil::code_point_at(text, i);
    if (!c.valid || is_control(c.code)) return false;
    i += c.length;
  }
  return true;
}

std::string sanitize(std::string_view text) {
  if (is_clean(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const textutil::CodePoint c = textutil::code_point_at(text, i);
    const std::uint32_t code = c.code;
    if (!c.valid) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
      ++i;
      continue;
    }
    if (!is_control(code)) {
      out.append(text, i, c.length);
    } else if (code < 0x80) {
      out += {'\\', 'x', kHex[code >> 4], kHex[code & 0xF]};
    } else {
      out += {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xF]};
    }
    i += c.length;
  }
  return out;
}

}  // namespace skiv::terminal

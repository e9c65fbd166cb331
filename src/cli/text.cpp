/*
 * UTF-8 text helpers built on utf8proc's decoder. Each function walks the text one code point at a
 * time through decode, which turns any invalid byte into -1 with length 1. The trimmers test each
 * decoded point with is_white_space, while lossy_utf8 and char_count treat each invalid byte as
 * one unit. similarity decodes both texts to code points and scores them with the Jaro-Winkler
 * formula.
 */
#include "cli/text.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

namespace skiv::cli {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes the code point starting at `i`; invalid bytes come back as -1 with length 1.
utf8proc_int32_t decode(std::string_view text, std::size_t i, std::size_t& length) {
  utf8proc_int32_t c = -1;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &c);
  // A failed decode still reports length 1, so every caller's loop moves past the bad byte instead
  // of stopping on it.
  if (n <= 0) {
    length = 1;
    return -1;
  }
  length = static_cast<std::size_t>(n);
  return c;
}

std::vector<utf8proc_int32_t> code_points(std::string_view text) {
  std::vector<utf8proc_int32_t> out;
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) out.push_back(decode(text, i, n));
  return out;
}

}  // namespace

std::string_view trim_start_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t n = 0;
    auto c = decode(text, i, n);
    // An invalid byte ends the trim, so it stays at the start of the result.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_end_white_space(std::string_view text) {
  // Walk forward so multi-byte sequences are judged whole; remember where the tail of white
  // space began.
  std::size_t keep = 0;
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    auto c = decode(text, i, n);
    // keep is the end of the last non-white code point seen, so "ab  " gives 2; invalid bytes
    // count as non-white and are kept.
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) keep = i + n;
  }
  return text.substr(0, keep);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_end_white_space(trim_start_white_space(text));
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if (decode(text, i, n) < 0) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0, n = 0; i < text.size(); i += n) {
    if (decode(text, i, n) < 0) {
      // U+FFFD in UTF-8; decode advances one byte per failure, so two bad bytes become two
      // replacement characters.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(i, n));
    }
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // decode is called only for its length; the count goes up once per step, whether the step was
  // valid or not.
  for (std::size_t i = 0, n = 0; i < text.size(); i += n, ++count) decode(text, i, n);
  return count;
}

double similarity(std::string_view a_text, std::string_view b_text) {
  auto a = code_points(a_text);
  auto b = code_points(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // For lengths 5 and 8 the window is 8/2-1 = 3, so a[i] is compared with b[i-3] through b[i+3].
  std::size_t window = std::max(a.size(), b.size()) / 2;
  window = window > 0 ? window - 1 : 0;
  std::vector<bool> a_match(a.size()), b_match(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > window ? i - window : 0;
    std::size_t hi = std::min(b.size(), i + window + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each character of b is matched at most once, and a[i] takes the first free match in its
      // window.
      if (!b_match[j] && a[i] == b[j]) {
        a_match[i] = b_match[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  std::size_t transpositions = 0;
  // Matched characters are paired in order; each pair that differs is counted, and the formula
  // halves the count.
  for (std::size_t i = 0, j = 0; i < a.size(); ++i) {
    if (!a_match[i]) continue;
    while (!b_match[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  double m = static_cast<double>(matches);
  double jaro = (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
                 (m - static_cast<double>(transpositions) / 2.0) / m) /
                3.0;
  std::size_t prefix = 0;
  while (prefix < 4 && prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  return jaro + static_cast<double>(prefix) * 0.1 * (1.0 - jaro);
}

}  // namespace skiv::cli

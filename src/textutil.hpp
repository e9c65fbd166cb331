// Small text helpers shared by the git helpers, prompts, the editor and the run context:
// Unicode white space trimming and UTF-8 checks.
//
//   std::string line = textutil::trim(textutil::utf8_lossy(raw));
#pragma once

#include <string>
#include <string_view>

namespace skiv::textutil {

// Without the Unicode White_Space characters at the ends (tab to carriage return, space,
// U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// True when the text is nothing but white space (or empty).
bool is_blank(std::string_view text);

// True when any character of the text is white space.
bool has_space(std::string_view text);

// Lower-cased code point by code point (bytes that are not UTF-8 stay as they are).
std::string to_lower(std::string_view text);

bool is_utf8(std::string_view bytes);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace skiv::textutil

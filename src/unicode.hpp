// Text rules shared by the readers of user input: UTF-8 validity, the Unicode White_Space
// class, trimming and lower-casing. Texts are UTF-8 bytes in std::string.
//
//   std::string host = unicode::lower(unicode::trim(text));
#pragma once

#include <string>
#include <string_view>

namespace skiv::unicode {

bool valid_utf8(std::string_view text);

// The White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Decodes the code point at `pos` (advancing it); invalid bytes come back one by one as
// U+FFFD, so a scan never stalls.
char32_t next(std::string_view text, std::size_t& pos);

// Without leading and trailing White_Space.
std::string_view trim(std::string_view text);
bool blank(std::string_view text);
bool has_white_space(std::string_view text);

// Every character through the Unicode lower-case mapping.
std::string lower(std::string_view text);

void append_utf8(std::string& out, char32_t c);

}  // namespace skiv::unicode

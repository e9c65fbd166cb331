// Small text helpers of the command line: UTF-8 decoding, Unicode white space, code-point
// widths and the similarity used for "did you mean" suggestions.
//
//   std::string_view line = cli::trim_end_white_space(message);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skiv::cli {

// Every character of the Unicode White_Space class.
bool is_white_space(char32_t c);

std::string_view trim_end_white_space(std::string_view text);
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

bool valid_utf8(std::string_view text);
// The text with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);
// Characters (code points) of a UTF-8 text; invalid bytes count one each.
std::size_t char_count(std::string_view text);

// Jaro-Winkler similarity of two texts, 0 (nothing alike) to 1 (equal).
double similarity(std::string_view a, std::string_view b);

}  // namespace skiv::cli

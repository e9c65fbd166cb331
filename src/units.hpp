// The program's one rendering of a byte count, shared by the cache command and the image
// push's upload. It depends on nothing else of the program.
//
//   std::string size = units::human_size(1536);  // "1.5 KiB"
#pragma once

#include <cstdint>
#include <string>

namespace skiv::units {

// "{n} B" under 1 KiB, else one decimal (an exact half to the even digit) and KiB to TiB.
std::string human_size(std::uint64_t bytes);

}  // namespace skiv::units

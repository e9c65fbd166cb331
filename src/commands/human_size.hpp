// The program's one rendering of a byte count, shared by deployments, caches and the image
// push. It depends on nothing else of the program.
//
//   std::string size = commands::deploy::human_size(1536);  // "1.5 KiB"
#pragma once

#include <cstdint>
#include <string>

namespace skiv::commands::deploy {

// "{n} B" under 1 KiB, else one decimal (an exact half to the even digit) and KiB to TiB.
std::string human_size(std::uint64_t bytes);

}  // namespace skiv::commands::deploy

// The output settings unit tests print with: a pipe, and an 80-column terminal with colour.
#pragma once

#include "output.hpp"

namespace skiv::test {

inline const OutputSettings kPiped{.width = 80, .is_tty = false, .color = false};
inline const OutputSettings kColour{.width = 80, .is_tty = true, .color = true};

}  // namespace skiv::test

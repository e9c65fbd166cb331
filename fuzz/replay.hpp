// The fuzz targets as the replay driver sees them: each target's entry points under a name of
// its own, so that one program holds them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace skiv::fuzz {

struct ReplayTarget {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
  int (*initialize)(int* argc, char*** argv);  // null where the target has none
};

std::span<const ReplayTarget> replay_targets();

}  // namespace skiv::fuzz

// Small readers and writers that the run and workflow modules share.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "json.hpp"
#include "terminal.hpp"
#include "output.hpp"

namespace skiv::commands::run::detail {

// A member of an object, or null when the value is no object or lacks it.
inline const JsonValue& member(const JsonValue& value, std::string_view key) {
  return json::member_or_null(value, key);
}

using output::for_stderr;
using output::notice;

}  // namespace skiv::commands::run::detail

// The process environment, read in this one place. No code of ours changes it: options are
// passed on as values, never through setenv, so nothing leaks into child processes.
//
//   if (auto token = env::get("SKIV_TOKEN")) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skiv::env {

// The variable's value, or nothing when it is unset (an empty value is returned as "").
std::optional<std::string> get(std::string_view name);

// The value unless it is unset or blank after trimming white space; then nothing.
std::optional<std::string> get_nonblank(std::string_view name);

// Set and neither empty nor "0" (the convention of SKIV_DEBUG and friends).
bool enabled(std::string_view name);

// The whole environment as NAME=VALUE texts, for a child that needs a changed copy.
std::vector<std::string> all();

}  // namespace skiv::env

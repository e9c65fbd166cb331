// Small readers and writers that the run and workflow modules share.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "json.hpp"
#include "terminal.hpp"

namespace skiv::commands::run::detail {

// A member of an object, or null when the value is no object or lacks it.
inline const JsonValue& member(const JsonValue& value, std::string_view key) {
  static const JsonValue kNull;
  const JsonValue* found = json::member(value, key);
  return found ? *found : kNull;
}

// A value as compact JSON text: how run numbers are shown ("null" when missing).
inline std::string json_text(const JsonValue& value) {
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// Text from the service written on stderr: sanitised when stderr is a terminal.
inline std::string for_stderr(std::string_view text) {
  return ::isatty(STDERR_FILENO) ? terminal::sanitize(text) : std::string(text);
}

// Writes a notice on stderr; a failed write there has nowhere to be reported.
inline void notice(const std::string& text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace skiv::commands::run::detail

/*
 * Reads environment variables. get copies a value out of getenv, get_nonblank and enabled build on
 * it, and all copies each NAME=VALUE entry from environ.
 */
#include "env.hpp"

#include <cstdlib>

extern char** environ;

namespace skiv::env {

std::optional<std::string> get(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> get_nonblank(std::string_view name) {
  auto value = get(name);
  if (!value) return std::nullopt;
  auto first = value->find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return std::nullopt;
  auto last = value->find_last_not_of(" \t\n\r\f\v");
  // Both ends lose the same six white-space characters: "  ab \n" becomes "ab".
  return value->substr(first, last - first + 1);
}

bool enabled(std::string_view name) {
  auto value = get(name);
  return value && !value->empty() && *value != "0";
}

std::vector<std::string> all() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
  return out;
}

}  // namespace skiv::env

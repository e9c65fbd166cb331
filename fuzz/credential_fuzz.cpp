// git's credential request as the helper reads it: values are single lines, so nothing the
// helper echoes back can add a line of its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/auth.hpp"
#include "fuzz.hpp"

namespace {

void check_value(const std::optional<std::string>& value) {
  if (!value) return;
  FUZZ_CHECK(value->find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto request = skiv::commands::auth::parse_credential_request(input);
  check_value(request.protocol);
  check_value(request.host);
  check_value(request.username);
  return 0;
}

// Bearer challenges of a registry (WWW-Authenticate). What is read from one is exactly a quoted
// or plain value of the header, never holds a control character (the realm becomes a URL, the
// service part of its query), and writing the parameters back as a challenge reads the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "registry/client.hpp"

namespace {

using skiv::registry::Challenge;
using skiv::registry::parse_challenge;

bool has_control(std::string_view text) {
  return std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string written(const Challenge& c) {
  std::string out = "Bearer realm=" + quoted(c.realm) + ", service=" + quoted(c.service);
  if (c.scope) out += ",scope=" + quoted(*c.scope);
  return out;
}

bool same(const Challenge& a, const Challenge& b) {
  return a.realm == b.realm && a.service == b.service && a.scope == b.scope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  if (auto challenge = parse_challenge(header)) {
    for (const std::string* value : {&challenge->realm, &challenge->service}) {
      FUZZ_CHECK(!has_control(*value));
      FUZZ_CHECK(value->size() <= size);
    }
    if (challenge->scope) FUZZ_CHECK(!has_control(*challenge->scope));
    auto again = parse_challenge(written(*challenge));
    FUZZ_CHECK(again && same(*again, *challenge));
  }

  // Parameters written by a registry come back exactly, commas and quotes included.
  FuzzedDataProvider input(data, size);
  Challenge sent{input.ConsumeRandomLengthString(64), input.ConsumeRandomLengthString(64),
                 std::nullopt};
  if (input.ConsumeBool()) sent.scope = input.ConsumeRandomLengthString(64);
  std::string extra = input.ConsumeRandomLengthString(16);
  std::string header_text = written(sent);
  bool appended = !extra.empty() && extra != "realm" && extra != "service" && extra != "scope" &&
                  extra.find_first_of("=,\" \t\\") == std::string::npos;
  if (appended) header_text += ", " + extra + "=" + quoted(extra);  // an unknown parameter
  bool clean = !has_control(sent.realm) && !has_control(sent.service) &&
               !(sent.scope && has_control(*sent.scope)) && !(appended && has_control(extra));
  auto read = parse_challenge(header_text);
  if (clean) {
    FUZZ_CHECK(read && same(*read, sent));
  } else if (has_control(sent.realm) || has_control(sent.service) || (sent.scope && has_control(*sent.scope))) {
    FUZZ_CHECK(!read);
  }
  return 0;
}

// Hosts: which deployment of the service a run talks to, its web address and API address.
//
//   SKIV_TRY_ASSIGN(Host host, hosts::resolve(config, global.hostname));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace skiv {

struct Config;

struct Host {
  std::string name;  // lower-case host name, with a port when one was given
  std::string site;  // web address, such as https://skiv.dev
  std::string api;   // API base address, such as https://api.skiv.dev
};

namespace hosts {

// The name built into the program (a build setting).
inline constexpr const char* kDefaultHostName = SKIV_DEFAULT_HOST;

// A host as the user typed it, checked: the lower-case host name (with its port) and the
// web address "{scheme}://{name}".
struct Address {
  std::string name;
  std::string site;
};

// Accepts "host", "host:port", "https://host/any/path/", "http://host". Fails (Usage) with
// "`{}://` is not a skiv address: use https://." or "`{}` is not a hostname."
Result<Address> parse_address(std::string_view text);

// The built-in host: https://{name} and https://api.{name}.
Host default_host();

// The host of a run: --hostname, else SKIV_HOST, else the configured default_host, else the
// built-in one; its addresses as configured, built in or derived; SKIV_API_URL replaces the
// API address.
Result<Host> resolve(const Config& config, const std::optional<std::string>& hostname);

// Where a host that is not configured keeps its API: the JSON document at
// "{site}/.well-known/skiv.json" names `api` (and `site` when it differs). The built-in host
// is answered without a request. Both addresses must be https, or http when `site` (as the
// user typed it) is http. Errors (Failed): "{} did not say where its API is ({}): {}",
// "Could not read {}: {}", "{} is not skiv's: {}", "{} names no API.".
Result<Host> discover(std::string_view name, std::string_view site);

// The host a discovery document at `url` describes: the checks and messages of `discover` from
// "is not skiv's" on.
Result<Host> read_discovery(std::string_view name, std::string_view site, std::string_view url,
                            std::string_view body);

}  // namespace hosts
}  // namespace skiv

// Hosts: which deployment of the service a run talks to, its web address and API address.
//
//   SKIV_TRY_ASSIGN(Host host, hosts::resolve(config, global.hostname));
#pragma once

#include <optional>
#include <string>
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

}  // namespace hosts
}  // namespace skiv

// The configuration file, config.json: hosts, their accounts (and tokens when the keychain
// does not hold them), the default host and the command aliases. It is read whole and written
// back whole; a command that changes it does so in one Config::update, under the file's lock.
//
//   SKIV_TRY_ASSIGN(Config config, Config::load());
//   SKIV_TRY(Config::update(add_alias));   // add_alias: Status(Config&), run under the lock
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv {

// Maps are keyed by text and kept in byte order, which is also the order they are written in.
struct UserConfig {
  std::optional<std::string> token;  // only when the token is kept in the file

  bool operator==(const UserConfig&) const = default;
};

struct HostConfig {
  std::string site;                  // the host's web address, "{scheme}://{host}"
  std::string api;                   // the API base address, no trailing "/"
  std::optional<std::string> user;   // the active account
  std::map<std::string, UserConfig> users;

  bool operator==(const HostConfig&) const = default;
};

struct Config {
  std::optional<std::string> default_host;
  std::map<std::string, HostConfig> hosts;
  std::map<std::string, std::string> aliases;  // alias name -> expansion

  bool operator==(const Config&) const = default;

  // A missing or blank file is the empty configuration. Errors: "Could not read {}: {}",
  // "{} is not valid: {}" (the reader's message names the line and column).
  static Result<Config> load();

  // Writes the whole file (0600) through config.json.tmp renamed over config.json, making the
  // directory when needed, under the exclusive lock of the file (config.json.lock).
  Status save() const;

  // A read-modify-write of the file under its lock, from the read to the rename: loads it,
  // lets `change` edit it (an error from `change` writes nothing) and saves it. Runs that
  // change the file at once queue, and none loses what another wrote. Returns what was saved.
  //
  //   auto add = [](Config& c) -> Status { c.aliases["co"] = "pr checkout"; return {}; };
  //   SKIV_TRY(Config::update(add));
  static Result<Config> update(const std::function<Status(Config&)>& change);
};

namespace config {

// Where config.json is: SKIV_CONFIG_DIR, else $XDG_CONFIG_HOME/skiv, else
// $HOME/.config/skiv (or USERPROFILE). Never touches the file system.
Result<std::string> path();

// The reader and writer of the file's text, without the file. `parse` fails with the reader's
// message alone ("missing field `api` at line 3 column 5"); `load` puts the path before it.
Result<Config> parse(std::string_view text);
std::string render(const Config& config);

}  // namespace config
}  // namespace skiv

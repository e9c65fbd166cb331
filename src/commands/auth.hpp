// `skiv auth`: signing in (device code in the browser, or a token on stdin), the accounts that
// are signed in (status, token, switch, logout), and git's use of them (setup-git and the
// credential helper git runs).
//
//   SKIV_TRY(commands::auth::run(std::move(ctx), std::move(command)));   // skiv auth status
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "context.hpp"
#include "error.hpp"
#include "hosts.hpp"
#include "json.hpp"

namespace skiv::commands::auth {

// Takes the context over: login, switch and logout change the configuration and save it.
Status run(Context ctx, cli::AuthCommand command);

// Registers this program as git's credential helper for the host's site, or with `dry_run`
// prints the two git commands that would.
Status setup_git(const Host& host, bool dry_run);

// The host of logout, token and switch: --hostname, else SKIV_HOST (even empty), else the only
// configured host, else the configured default or the built-in one.
Result<Host> pick_host(const Context& ctx);

// The whole answer of `whoami` for the token, and just its `username` (nothing on any failure).
Result<JsonValue> whoami_value(const Host& host, const std::string& token);
std::optional<std::string> whoami(const Host& host, const std::string& token);

// The git command line `setup_git --dry-run` prints for `args` ("git config ...").
std::string shown_git_command(const std::vector<std::string>& args);

// The credential helper's value for git: the executable's path single-quoted for the shell git
// runs it with, then the helper's arguments.
std::string helper_value(std::string_view executable);

// git's credential request: the value of the first "key=value" line with the key, read up to
// an empty line or the end.
struct CredentialRequest {
  std::optional<std::string> protocol;
  std::optional<std::string> host;
  std::optional<std::string> username;
};
CredentialRequest parse_credential_request(std::string_view input);

// The machine's name for the sign-in's client name: COMPUTERNAME, else HOSTNAME (the first
// that is set, even blank), trimmed; when that is empty, /etc/hostname trimmed; "this
// computer" when that cannot be read.
std::string machine_name();

}  // namespace skiv::commands::auth

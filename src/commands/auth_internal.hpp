// What the files of `skiv auth` share among themselves: the arms of the command and the small
// writers they all use. Not for other commands.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "context.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv::commands::auth {

Status status(const Context& ctx, const cli::AuthStatusArgs& args);
Status token(const Context& ctx, const cli::AccountArgs& args);
Status switch_account(Context ctx, const cli::AccountArgs& args);
Status logout(Context ctx, const cli::AccountArgs& args);
Status setup_git_hosts(const Context& ctx, const cli::SetupGitArgs& args);
Status git_credential(const Context& ctx, const cli::GitCredentialArgs& args);

using output::for_stderr;
using output::notice;

// "✓" in green (when colour is on).
std::string check_mark(const Context& ctx);

// A text member of an object (json::text_member), copied, or nothing.
std::optional<std::string> text_member(const JsonValue& value, std::string_view key);

// How often the device flow polls and how long its code lasts, from the service's start
// answer ("interval", default 5 s, 1 s to 60 s; "expires_in", default 900 s, at most a day).
constexpr std::chrono::seconds kMaxPollInterval{60};
constexpr std::chrono::seconds kMaxExpiry{86'400};
struct DeviceTiming {
  std::chrono::seconds interval;
  std::chrono::seconds expiry;
};
DeviceTiming device_timing(const JsonValue& started);

// A token that could not go into a request header (a carriage return, line feed or NUL
// byte) is refused before it is stored.
Status check_token(std::string_view token);

// machine_name with another file in place of /etc/hostname.
std::string machine_name(const std::string& hostname_file);

}  // namespace skiv::commands::auth

// What the files of `skiv auth` share among themselves: the arms of the command and the small
// writers they all use. Not for other commands.
#pragma once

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

// machine_name with another file in place of /etc/hostname.
std::string machine_name(const std::string& hostname_file);

}  // namespace skiv::commands::auth

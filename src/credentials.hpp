// Tokens: which one a run uses (SKIV_TOKEN, the configuration file or the system keychain)
// and where a signed-in account's token is kept. The keychain is the freedesktop Secret
// Service (entry: service "skiv:{host}", the account name); it is loaded and reached only
// when a token is looked up there. No function here fails: a keychain that cannot be used
// is passed over silently, nothing reaches stderr.
//
//   std::optional<Token> token = credentials::token(ctx.config, host.name, global_user);
//   TokenSource where = credentials::store_token(config, host, "octo", text, Storage::keychain);
//   SKIV_TRY(config.save());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "hosts.hpp"

namespace skiv {

enum class TokenSource : std::uint8_t { Env = 0, Keychain = 1, ConfigFile = 2 };

// "SKIV_TOKEN", "keychain" or "config file", as `auth status` shows them.
std::string_view source_word(TokenSource source);

struct Token {
  std::string value;
  std::optional<std::string> user;  // absent for SKIV_TOKEN
  TokenSource source = TokenSource::Env;
};

namespace credentials {

// Where store_token may put a token: the keychain when it works (else the file), or the file
// alone (`auth login --insecure-storage`).
enum class Storage { keychain, config_file };

// False when SKIV_KEYRING is 0, no, off or false (any letter case).
bool keychain_enabled();

// The hosts the user has set up, which alone see SKIV_TOKEN: the built-in host, the configured
// default, a configured host, SKIV_HOST's host.
bool is_own_host(const Config& config, std::string_view host);

// SKIV_TOKEN as every reader takes it: set, UTF-8 and not blank, then trimmed.
std::optional<std::string> env_token();

// The one gate of where SKIV_TOKEN goes: env_token() for a host the user has set up (the
// built-in host, the configured default, a configured host or SKIV_HOST's host), nothing for
// any other host, so a token meant for one host never reaches another.
std::optional<std::string> env_token(const Config& config, std::string_view host);

// The account's token: its non-empty file token, else its keychain entry.
std::optional<Token> stored_token(std::string_view host, std::string_view user,
                                  const UserConfig* record);

// The token a run uses for `host`. With `user` named: that account's stored token (only on a
// configured host). Without: SKIV_TOKEN when the host is one the user has set up (the built-in
// host, the configured default, a configured host or SKIV_HOST's host), else the stored token
// of the host's active account.
std::optional<Token> token(const Config& config, std::string_view host,
                           const std::optional<std::string>& user);

// Keeps a signed-in account's token (keychain if it takes it and reads it back, else the
// file), makes the account active and the host the default when there was none. Changes
// `config` only in memory: the caller saves it.
TokenSource store_token(Config& config, const Host& host, std::string_view user,
                        std::string_view token, Storage storage);

// Removes the account's keychain entry and record; moves the active account and the default
// host on, and drops a host left with no account. The caller saves the configuration.
void forget_user(Config& config, std::string_view host, std::string_view user);

// The host's account names in byte order; empty when the host is not configured.
std::vector<std::string> host_users(const Config& config, std::string_view host);

}  // namespace credentials
}  // namespace skiv

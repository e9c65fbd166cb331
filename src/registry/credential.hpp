// Registry credentials: which user name and secret the registry sign-in presents. The first
// source that yields one wins: --token-stdin, SKIV_TOKEN, the account signed in for the
// registry's host (these three only for the service's own registry hosts), then what Docker's
// client configuration holds for that host (its credential helpers or its stored logins).
//
//   SKIV_TRY_ASSIGN(auto credential, registry::credential_for(config, "skiv.dev", false, read_stdin));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config.hpp"
#include "error.hpp"

namespace skiv::registry {

struct Credential {
  std::string user;    // may be empty
  std::string secret;  // never empty
};

// {user "skiv", secret token}; nothing for an empty token.
std::optional<Credential> from_token(std::string_view token);

// Asks `docker-credential-{helper} get` for the server; nothing on any failure.
std::optional<Credential> docker_helper_credential(std::string_view helper, std::string_view server);

// What Docker's config.json (its text) gives for the registry host: credHelpers, then
// credsStore, then auths. The helper runner is a seam for tests.
using HelperRunner = std::function<std::optional<Credential>(std::string_view, std::string_view)>;
std::optional<Credential> docker_credential(std::string_view config_text, std::string_view registry,
                                            const HelperRunner& helper);

// True for the service's own registries: the built-in host, the configured default host, the
// configured hosts and SKIV_HOST's host. Only these see the program's token.
bool is_own_registry(const Config& config, std::string_view registry);

// The credential for a push to `registry`, or nothing when no source has one (an open registry
// needs none; the sign-in says so when one is asked for). Errors: "Could not read the token
// from stdin: {}", "--token-stdin read an empty token.", and --token-stdin for a registry that
// is not the service's own.
Result<std::optional<Credential>> credential_for(std::string_view registry, bool token_stdin);

// "No token for {}. Sign in with `skiv auth login`, set SKIV_TOKEN, or pass one with --token-stdin."
std::string no_token_message(std::string_view registry);

std::string base64_encode(std::string_view bytes);
// Standard alphabet with padding; nothing for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace skiv::registry

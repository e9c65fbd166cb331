// The run context every handler works from (configuration, global options, output settings),
// and what a handler obtains from it: an API client for the right host with the right token,
// the repository (host, owner, name) a command works on, and the signed-in user for `@me`.
//
//   SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, std::chrono::seconds(15)));
//   auto& [repo, client] = target;
//   SKIV_TRY_ASSIGN(auto issues, client.call(Request::make(client, "list_issues").repo(repo)));
//   SKIV_TRY_ASSIGN(auto login, context::resolve_login(ctx, client, *args.author));
//
// The repository comes from --repo (or SKIV_REPO), else from the git remotes of the current
// directory: "upstream" before "origin", then the first other remote whose host is a
// configured host, the default host or the one named by --hostname (else SKIV_HOST).
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.hpp"
#include "client.hpp"
#include "config.hpp"
#include "error.hpp"
#include "git.hpp"
#include "hosts.hpp"
#include "output.hpp"

namespace skiv {

// Made once per command before its handler starts, and only read afterwards.
struct Context {
  Config config;
  cli::Global global;
  OutputSettings output;
};

// A repository with the client for its host.
struct RepoClient {
  Repo repo;
  Client client;
};

namespace context {

// Loads the configuration (its error fails the command) and makes the output settings.
Result<Context> load(cli::Global global);

// A client for the host of --hostname, SKIV_HOST or the configuration; the token is optional.
Result<Client> client(const Context& ctx);

// A client for `host` with whatever token it has (none, possibly).
Client client_for_host(const Context& ctx, Host host);

// As `client`, failing with `not_signed_in` when the host has no token.
Result<Client> signed_in_client(const Context& ctx);

// "Not signed in to {host}. Run `skiv auth login[ --hostname {host}]`, or set SKIV_TOKEN."
// (kind SignIn).
Error not_signed_in(std::string_view host_name);

// The repository of --repo, else of the git remotes, as written there (no request is made).
Result<Repo> repo_from_remotes(const Context& ctx);

// Among the remotes whose address names a repository on one of `known_hosts`: the first named
// "upstream", else "origin", else the first. Its name and repository.
std::optional<std::pair<std::string, Repo>> choose_remote(std::span<const git::Remote> remotes,
                                                          std::span<const std::string> known_hosts);

// The repository and a client for its host (token optional). A pull request's own working
// copy (owner "pulls") is followed to the repository it belongs to.
Result<RepoClient> resolve_repo(const Context& ctx);

// As `resolve_repo`, but the client must have a token; it gets a 5 s connect time-out and the
// given read and write time-out.
Result<RepoClient> signed_in_repo_client(const Context& ctx, std::chrono::milliseconds read_write);

// The signed-in account's login: the host's active account when SKIV_TOKEN is unset or empty
// (no request), else the `username` of the `whoami` answer.
Result<std::string> current_user(const Context& ctx, const Client& client);

// A person argument: "@me" is `current_user`; anything else loses its leading "@"s.
Result<std::string> resolve_login(const Context& ctx, const Client& client, std::string_view user);

}  // namespace context
}  // namespace skiv

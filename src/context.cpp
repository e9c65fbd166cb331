/*
 * Builds the per-command context from the configuration file and the global options, and turns it
 * into API clients and a target repository. The host comes from hosts::resolve and the token from
 * credentials::token. The repository comes from --repo or from the git remotes; when it lives on
 * another host than the run's, that host is resolved again so its own token is used. A repository
 * owned by "pulls" costs one extra request to find the repository it belongs to.
 */
#include "context.hpp"

#include "credentials.hpp"
#include "env.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::context {
namespace {

// Absent and blank values both count as not given, so a --hostname of only spaces falls through to
// SKIV_HOST.
bool given(const std::optional<std::string>& value) { return value && !textutil::is_blank(*value); }

// The configured hosts (sorted), the default host, and the host the user named for this run
// (--hostname, else SKIV_HOST) when it reads as one.
std::vector<std::string> known_host_names(const Context& ctx) {
  std::vector<std::string> names;
  for (auto& [name, host] : ctx.config.hosts) names.push_back(name);
  // A name may appear twice here; choose_remote only tests whether a host is in the list, so
  // duplicates change nothing.
  names.push_back(hosts::kDefaultHostName);
  std::optional<std::string> named = ctx.global.hostname;
  if (!given(named)) {
    named = env::get("SKIV_HOST");
    // A SKIV_HOST that is not valid UTF-8 is dropped, as if it were unset.
    if (named && !textutil::is_utf8(*named)) named.reset();
  }
  if (named) {
    // A value hosts::parse_address rejects adds nothing, so only parsed host names reach the list.
    if (auto address = hosts::parse_address(*named)) names.push_back(address->name);
  }
  return names;
}

// The repository a pull request's own working copy (pulls/NUMBER) belongs to, from the
// `fork_of` of its service record.
Result<Repo> follow_pull_request_copy(const Repo& copy, const Client& client) {
  // For a working copy the repository's name holds the pull request number, and the record is
  // fetched as owner "pulls" with that number as the name.
  const std::string& number = copy.name;
  auto answer = client.call(
      Request::make(client, "get_repo").path_param("owner", "pulls").path_param("name", number));
  // A failed request is a plain failure carrying the API's message; an answer of an unexpected
  // shape is instead a usage error asking for --repo.
  if (!answer) {
    return fail("This is pull request " + number +
                "'s working copy, and its repository could not be found (" +
                answer.error().message + "). Pass --repo OWNER/NAME.");
  }
  auto unknown = [&] {
    return usage("This is pull request " + number +
                 "'s working copy; say which repository it is for with --repo OWNER/NAME.");
  };
  if (!answer->is_object()) return unknown();
  auto fork_of = answer->find("fork_of");
  if (fork_of == answer->end()) return unknown();
  if (fork_of->is_string()) {
    // A string is parsed by Repo::parse against the copy's host; text it rejects gives the usage
    // error.
    if (auto repo = Repo::parse(fork_of->get_ref<const std::string&>(), copy.host)) return *repo;
    return unknown();
  }
  if (fork_of->is_object()) {
    // The owner is read from `namespace` when that key exists, else from `owner`; a `namespace`
    // that is not a string does not fall back to `owner` and ends in the usage error.
    auto owner =
        fork_of->contains("namespace") ? fork_of->find("namespace") : fork_of->find("owner");
    auto name = fork_of->find("name");
    if (owner != fork_of->end() && owner->is_string() && name != fork_of->end() &&
        name->is_string()) {
      // The result keeps the copy's host; no host is read from the record.
      return Repo{copy.host, owner->get<std::string>(), name->get<std::string>()};
    }
  }
  return unknown();
}

}  // namespace

Result<Context> load(cli::Global global) {
  SKIV_TRY_ASSIGN(Config config, Config::load());
  // Output settings depend only on --json and --jq and stay fixed for the run.
  OutputSettings output = OutputSettings::make(global.json, global.jq);
  return Context{std::move(config), std::move(global), std::move(output)};
}

Client client_for_host(const Context& ctx, Host host) {
  // No account is named, so credentials::token takes SKIV_TOKEN for an own host, else the token of
  // the host's active account.
  auto token = credentials::token(ctx.config, host.name, std::nullopt);
  std::optional<std::string> value;
  if (token) value = std::move(token->value);
  return Client::make(std::move(host), std::move(value));
}

Result<Client> client(const Context& ctx) {
  SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
  return client_for_host(ctx, std::move(host));
}

Result<Client> signed_in_client(const Context& ctx) {
  SKIV_TRY_ASSIGN(Client made, client(ctx));
  if (!made.has_token()) return std::unexpected(not_signed_in(made.host().name));
  return made;
}

Error not_signed_in(std::string_view host_name) {
  // The default host needs no --hostname in the hint; for host "example.org" the message ends "Run
  // `skiv auth login --hostname example.org`, or set SKIV_TOKEN."
  std::string flag =
      host_name == hosts::kDefaultHostName ? "" : " --hostname " + std::string(host_name);
  return Error::sign_in("Not signed in to " + std::string(host_name) + ". Run `skiv auth login" +
                        flag + "`, or set SKIV_TOKEN.");
}

std::optional<std::pair<std::string, Repo>> choose_remote(
    std::span<const git::Remote> remotes, std::span<const std::string> known_hosts) {
  // Remotes whose URL does not parse, or whose host is not in known_hosts, are dropped; the rest
  // keep the remotes' order.
  std::vector<std::pair<std::string, Repo>> candidates;
  for (auto& remote : remotes) {
    auto repo = git::parse_remote_url(remote.url);
    if (!repo) continue;
    for (auto& host : known_hosts) {
      if (repo->host == host) {
        candidates.emplace_back(remote.name, std::move(*repo));
        break;
      }
    }
  }
  // A remote named "upstream" wins over "origin" whatever their order; only when neither exists
  // does the first candidate win.
  for (std::string_view preferred : {"upstream", "origin"}) {
    for (auto& candidate : candidates) {
      if (candidate.first == preferred) return candidate;
    }
  }
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

Result<Repo> repo_from_remotes(const Context& ctx) {
  // --repo is taken as written against the resolved host, without reading git; a blank --repo
  // counts as absent.
  if (given(ctx.global.repo)) {
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
    return Repo::parse(*ctx.global.repo, host.name);
  }
  auto remotes = git::remotes();
  if (remotes.empty()) {
    return usage(
        "Not in a git repository with a skiv remote. Say which repository with --repo "
        "OWNER/NAME.");
  }
  auto chosen = choose_remote(remotes, known_host_names(ctx));
  if (!chosen) {
    return usage(
        "None of this repository's remotes is on a skiv host you are signed in to. Pass --repo "
        "OWNER/NAME, or --hostname for a self-hosted skiv.");
  }
  return std::move(chosen->second);
}

Result<RepoClient> resolve_repo(const Context& ctx) {
  SKIV_TRY_ASSIGN(Repo repo, repo_from_remotes(ctx));
  SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
  if (host.name != repo.host) {
    // The repository lives on another host than the run's: its own host, with its own token.
    SKIV_TRY_ASSIGN(host, hosts::resolve(ctx.config, repo.host));
  }
  Client made = client_for_host(ctx, std::move(host));
  // The lookup needs a client, so it runs after the host is settled; the repository it finds keeps
  // the copy's host and this same client.
  if (repo.owner == "pulls") {
    SKIV_TRY_ASSIGN(repo, follow_pull_request_copy(repo, made));
  }
  return RepoClient{std::move(repo), std::move(made)};
}

Result<RepoClient> signed_in_repo_client(const Context& ctx, std::chrono::milliseconds read_write) {
  SKIV_TRY_ASSIGN(RepoClient target, resolve_repo(ctx));
  if (!target.client.has_token()) {
    return std::unexpected(not_signed_in(target.client.host().name));
  }
  // The connect time-out is fixed at 5 s; only the read and write time-out follows the caller's
  // value.
  Client timed = target.client.with_timeouts(std::chrono::seconds(5), read_write);
  return RepoClient{std::move(target.repo), std::move(timed)};
}

Result<std::string> current_user(const Context& ctx, const Client& client) {
  auto token = env::get("SKIV_TOKEN");
  // With a non-empty SKIV_TOKEN the configured active account is not used and the API is asked; a
  // SKIV_TOKEN of only spaces is non-empty here and so also leads to the request.
  if (!token || token->empty()) {
    auto host = ctx.config.hosts.find(client.host().name);
    if (host != ctx.config.hosts.end() && host->second.user) return *host->second.user;
  }
  // A request error is passed on; an answer without a string `username` becomes the failure below.
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "whoami")));
  if (answer.is_object()) {
    auto username = answer.find("username");
    if (username != answer.end() && username->is_string()) return username->get<std::string>();
  }
  return fail("The API did not say who you are.");
}

Result<std::string> resolve_login(const Context& ctx, const Client& client, std::string_view user) {
  // Only the exact text "@me" asks the API: "@@me" loses both "@"s and becomes "me", and "@alice"
  // becomes "alice".
  if (user == "@me") return current_user(ctx, client);
  while (user.starts_with('@')) user.remove_prefix(1);
  return std::string(user);
}

}  // namespace skiv::context

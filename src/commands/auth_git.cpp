// git's side of the accounts: `auth setup-git`, and `auth git-credential`, which git runs as
// its credential helper and which must never fail on what git sends.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "commands/auth.hpp"
#include "commands/auth_internal.hpp"
#include "credentials.hpp"
#include "output.hpp"
#include "textutil.hpp"

namespace skiv::commands::auth {
namespace {

// The request's lines, up to the first empty line (git's end of request) or the end.
std::string read_request() {
  std::string text;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (true) {
    ssize_t n = ::getline(&line, &capacity, stdin);
    if (n <= 0) break;
    std::string_view read(line, static_cast<std::size_t>(n));
    text += read;
    if (read == "\n" || read == "\r\n") break;
  }
  std::free(line);
  return text;
}

void drain_stdin() {
  char buf[4096];
  while (std::fread(buf, 1, sizeof buf, stdin) > 0) {
  }
}

// SKIV_TOKEN goes to git only for the host a command would use it for (SKIV_HOST's, else the
// default), so a credential request for another configured host gets that host's own account.
bool env_token_for(const Config& config, std::string_view host) {
  if (!credentials::env_token()) return false;
  auto run_host = hosts::resolve(config, std::nullopt);
  return run_host && run_host->name == host;
}

// The token to hand git: the named account's, else SKIV_TOKEN where it applies, else the host's
// active account's.
std::optional<Token> credential_token(const Config& config, const std::string& host,
                                      const std::optional<std::string>& account) {
  if (account) return credentials::token(config, host, account);
  if (env_token_for(config, host)) return credentials::token(config, host, std::nullopt);
  auto configured = config.hosts.find(host);
  if (configured == config.hosts.end() || !configured->second.user) return std::nullopt;
  return credentials::token(config, host, configured->second.user);
}

}  // namespace

CredentialRequest parse_credential_request(std::string_view input) {
  CredentialRequest request;
  while (!input.empty()) {
    auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string value(line.substr(equals + 1));
    std::optional<std::string>* slot = key == "protocol" ? &request.protocol
                                       : key == "host"   ? &request.host
                                       : key == "username" ? &request.username
                                                           : nullptr;
    if (slot != nullptr && !*slot) *slot = std::move(value);
  }
  return request;
}

Status setup_git_hosts(const Context& ctx, const cli::SetupGitArgs& args) {
  // Every host is resolved before git is touched, so a bad entry changes nothing.
  std::vector<Host> targets;
  if (ctx.global.hostname || ctx.config.hosts.empty()) {
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
    targets.push_back(std::move(host));
  } else {
    for (const auto& [name, record] : ctx.config.hosts) {
      SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, name));
      targets.push_back(std::move(host));
    }
  }
  for (const Host& host : targets) {
    SKIV_TRY(setup_git(host, args.dry_run));
    if (!args.dry_run) {
      notice(check_mark(ctx) + " git uses skiv's credentials for " + for_stderr(host.site) + ".\n");
    }
  }
  return {};
}

Status git_credential(const Context& ctx, const cli::GitCredentialArgs& args) {
  if (args.operation != "get") {
    drain_stdin();
    return {};
  }
  CredentialRequest request = parse_credential_request(read_request());
  if (!request.protocol || !request.host) return {};
  const std::string& protocol = *request.protocol;
  if (protocol != "https" && protocol != "http") return {};
  const std::string host_name = textutil::to_lower(*request.host);
  auto configured = ctx.config.hosts.find(host_name);
  bool known = configured != ctx.config.hosts.end();
  if (!known && host_name != hosts::kDefaultHostName) return {};

  auto host = hosts::resolve(ctx.config, host_name);
  if (!host) return {};
  // A token for an https site never travels over plain http.
  if (!host->site.starts_with(protocol + "://")) return {};

  std::optional<std::string> account;
  if (request.username && known && configured->second.users.contains(*request.username)) {
    account = request.username;
  }
  auto token = credential_token(ctx.config, host_name, account);
  if (!token) return {};
  std::string username = token->user ? *token->user : whoami(*host, token->value).value_or("skiv");
  // git reads one key=value a line: a line break would add keys of the service's choosing
  // (`host=` another site) to the answer.
  if (textutil::has_line_break(username) || textutil::has_line_break(token->value)) {
    return fail("The account name or token for " + host_name +
                " holds a line break or NUL byte: git is not answered.");
  }
  return output::write_stdout("protocol=" + protocol + "\nhost=" + host_name +
                              "\nusername=" + username + "\npassword=" + token->value + "\n");
}

}  // namespace skiv::commands::auth

// The accounts that are signed in: `auth status`, `auth token`, `auth switch`, `auth logout`.
#include <algorithm>
#include <utility>
#include <vector>

#include "commands/auth.hpp"
#include "commands/auth_internal.hpp"
#include "credentials.hpp"
#include "env.hpp"
#include "output.hpp"
#include "prompt.hpp"

namespace skiv::commands::auth {
namespace {

// Error text given to a configured account whose stored token cannot be found; that row keeps
// `valid` false and no whoami call is made for it.
constexpr std::string_view kTokenGone = "its token is not in the keychain any more";

// One row of `auth status`: who the token belongs to and whether the service takes it.
JsonValue account_object(std::string_view host, JsonValue user, bool active,
                         std::optional<TokenSource> source, const std::optional<std::string>& token,
                         bool show_token) {
  // Every key is present from the start, as null or false, so each JSON row has the same shape
  // whatever fails; record_check later fills `valid`, `scopes` and `error`.
  JsonValue object = {{"host", host},   {"user", std::move(user)}, {"active", active},
                      {"source", nullptr}, {"valid", false},      {"scopes", nullptr},
                      {"error", nullptr}, {"token", nullptr}};
  if (source) object["source"] = source_word(*source);
  // The token enters the row only with show_token; otherwise it stays null and status_text prints
  // no Token line for the row.
  if (token && show_token) object["token"] = *token;
  return object;
}

// Fills `valid`, `scopes` and `error` from the whoami answer (or its failure).
void record_check(JsonValue& object, const Result<JsonValue>& answer) {
  // On a failed whoami only the error's message is kept and `valid` stays false, so the row prints
  // with the red X.
  if (!answer) {
    object["error"] = answer.error().message;
    return;
  }
  object["valid"] = true;
  const JsonValue& value = *answer;
  // Scopes are copied only from an object `token` member holding `scopes`; otherwise they stay
  // null, and status_text then prints "full access".
  if (value.is_object() && value.contains("token") && value["token"].is_object() &&
      value["token"].contains("scopes")) {
    object["scopes"] = value["token"]["scopes"];
  }
}

// Null and any other non-string value give the fallback, so a missing user prints "?" and a
// missing source prints "nowhere".
std::string text_or(const JsonValue& value, std::string_view fallback) {
  return value.is_string() ? value.get<std::string>() : std::string(fallback);
}

// A host heading is printed only when the row's host differs from the row before, so consecutive
// rows of one host share a single heading.
std::string status_text(const Context& ctx, const JsonValue& accounts) {
  // Host, user, scope and error texts pass through output::safe before they are written.
  auto safe = [&](std::string_view text) { return output::safe(ctx.output, text); };
  std::string out;
  const JsonValue* previous = nullptr;
  for (const JsonValue& account : accounts) {
    if (previous == nullptr || (*previous)["host"] != account["host"]) {
      out += output::paint(ctx.output, "1", safe(text_or(account["host"], ""))) + "\n";
    }
    previous = &account;
    std::string active = account["active"] == true ? " (active)" : "";
    std::string user = safe(text_or(account["user"], "?"));
    if (account["valid"] == true) {
      out += "  " + output::paint(ctx.output, "32", "✓") + " Signed in as " + user + active +
             ", token from " + text_or(account["source"], "nowhere") + "\n";
      std::string scopes;
      if (const JsonValue& list = account["scopes"]; list.is_array()) {
        for (const JsonValue& scope : list) {
          if (!scope.is_string()) continue;
          if (!scopes.empty()) scopes += ", ";
          scopes += safe(scope.get<std::string>());
        }
      }
      bool listed = account["scopes"].is_array() && !account["scopes"].empty();
      out += "    Scopes: " + (listed ? scopes : std::string("full access")) + "\n";
    } else {
      out += "  " + output::paint(ctx.output, "31", "X") + " " + user + active + ": " +
             safe(text_or(account["error"], "")) + "\n";
    }
    if (account["token"].is_string()) out += "    Token: " + account["token"].get<std::string>() + "\n";
  }
  return out;
}

}  // namespace

// When SKIV_HOST is set, resolve gets no name, just as in the final fallback, so the
// single-configured-host shortcut is skipped.
Result<Host> pick_host(const Context& ctx) {
  if (ctx.global.hostname) return hosts::resolve(ctx.config, ctx.global.hostname);
  if (env::get("SKIV_HOST")) return hosts::resolve(ctx.config, std::nullopt);
  if (ctx.config.hosts.size() == 1) return hosts::resolve(ctx.config, ctx.config.hosts.begin()->first);
  return hosts::resolve(ctx.config, std::nullopt);
}

// Rows are built in order: first the SKIV_TOKEN row, when that token applies to the resolved host,
// then every stored user of each listed host. The result is a quiet SignIn error when there are no
// rows, or when an active row fails its check.
Status status(const Context& ctx, const cli::AuthStatusArgs& args) {
  std::vector<std::string> names;
  if (ctx.global.hostname) {
    // With --hostname only that one address's name is listed, and an address that cannot be parsed
    // ends the command before any row is built.
    SKIV_TRY_ASSIGN(hosts::Address address, hosts::parse_address(*ctx.global.hostname));
    names.push_back(std::move(address.name));
  } else {
    for (const auto& [name, record] : ctx.config.hosts) names.push_back(name);
  }

  JsonValue accounts = JsonValue::array();
  std::optional<std::string> from_env;
  // The one-argument-free call only tells whether a token is set; the two-argument call gives it
  // for the resolved host, and a nullopt adds no env row.
  if (credentials::env_token()) {
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
    from_env = credentials::env_token(ctx.config, host.name);
  }
  if (from_env) {
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, ctx.global.hostname));
    auto answer = whoami_value(host, *from_env);
    JsonValue user = nullptr;
    // The row's user is the answer's `username` text, else null, which status_text prints as "?".
    if (auto name = answer ? text_member(*answer, "username") : std::nullopt) user = *name;
    JsonValue object =
        account_object(host.name, std::move(user), true, TokenSource::Env, from_env, args.show_token);
    record_check(object, answer);
    accounts.push_back(std::move(object));
  }
  for (const std::string& name : names) {
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, name));
    auto configured = ctx.config.hosts.find(name);
    for (const std::string& user : credentials::host_users(ctx.config, name)) {
      const HostConfig& record = configured->second;
      // While the env token is in use no stored account is marked active, so only the env row can
      // make broken_active true.
      bool active = !from_env && record.user == user;
      auto token = credentials::stored_token(name, user, &record.users.at(user));
      std::optional<std::string> value;
      if (token) value = token->value;
      JsonValue object = account_object(name, user, active,
                                        token ? std::optional(token->source) : std::nullopt, value,
                                        args.show_token);
      if (token) {
        record_check(object, whoami_value(host, token->value));
      } else {
        // Without a stored token there is nothing to check, so the row gets kTokenGone as its
        // error.
        object["error"] = kTokenGone;
      }
      accounts.push_back(std::move(object));
    }
  }

  // JSON mode prints the array even when it is empty; text mode instead prints a notice for no
  // rows.
  if (ctx.output.json_mode()) {
    SKIV_TRY(output::print_json(ctx.output, accounts));
  } else if (!accounts.empty()) {
    SKIV_TRY(output::write_stdout(status_text(ctx, accounts)));
  }
  if (accounts.empty()) {
    if (!ctx.output.json_mode()) notice("Not signed in to any host. Run `skiv auth login`.\n");
    return std::unexpected(Error::quiet_error(ErrorKind::SignIn));
  }
  // Every row is printed first; the exit status then fails if the active account's token was
  // refused, even when other accounts are valid.
  bool broken_active = std::ranges::any_of(
      accounts, [](const JsonValue& a) { return a["active"] == true && a["valid"] != true; });
  if (broken_active) return std::unexpected(Error::quiet_error(ErrorKind::SignIn));
  return {};
}

Status token(const Context& ctx, const cli::AccountArgs& args) {
  SKIV_TRY_ASSIGN(Host host, pick_host(ctx));
  auto found = credentials::token(ctx.config, host.name, args.user);
  // Fails with not_signed_in when credentials::token finds nothing for this host and the --user
  // given, if any.
  if (!found) return std::unexpected(context::not_signed_in(host.name));
  return output::write_stdout(found->value + "\n");
}

// The target is --user when it is stored, else the other account when there are exactly two, else
// a numbered prompt for three or more. Without a terminal, --user is required; with fewer than two
// accounts the command is a usage error.
Status switch_account(Context ctx, const cli::AccountArgs& args) {
  SKIV_TRY_ASSIGN(Host host, pick_host(ctx));
  auto configured = ctx.config.hosts.find(host.name);
  if (configured == ctx.config.hosts.end()) {
    return std::unexpected(context::not_signed_in(host.name));
  }
  HostConfig& record = configured->second;
  const std::vector<std::string> names = credentials::host_users(ctx.config, host.name);

  std::string target;
  if (args.user) {
    if (!record.users.contains(*args.user)) {
      return usage(*args.user + " is not signed in on " + host.name + ".");
    }
    target = *args.user;
  } else if (names.size() < 2) {
    return usage("Only one account is signed in on " + host.name + ".");
  } else if (names.size() == 2) {
    // Example: users alice and bob with alice active gives bob; when the active user is bob, or is
    // neither of them, names[0] is chosen.
    target = record.user == names[0] ? names[1] : names[0];
  } else if (prompt::can_prompt()) {
    std::vector<std::string> shown;
    // The prompt shows stderr-safe names, while the chosen index selects the raw name.
    for (const auto& name : names) shown.push_back(for_stderr(name));
    SKIV_TRY_ASSIGN(std::size_t chosen, prompt::pick_number("Which account?", shown));
    target = names[chosen];
  } else {
    return std::unexpected(prompt::needed("The account", "--user"));
  }

  // The target is checked again against the configuration that Config::update hands over, since
  // that one may differ from ctx.config as read at start.
  SKIV_TRY(Config::update([&](Config& config) -> Status {
    auto now = config.hosts.find(host.name);
    if (now == config.hosts.end() || !now->second.users.contains(target)) {
      return fail(target + " is not signed in on " + host.name + ".");
    }
    now->second.user = target;
    return {};
  }));
  notice(check_mark(ctx) + " " + for_stderr(target) + " is now the active account on " + host.name +
         ".\n");
  return {};
}

// The account is --user, else the host's active user; it fails when neither exists or the account
// is not stored on the host.
Status logout(Context ctx, const cli::AccountArgs& args) {
  SKIV_TRY_ASSIGN(Host host, pick_host(ctx));
  auto configured = ctx.config.hosts.find(host.name);
  std::optional<std::string> account = args.user;
  if (!account && configured != ctx.config.hosts.end()) account = configured->second.user;
  if (!account) return fail("Not signed in to " + host.name + ".");
  if (configured == ctx.config.hosts.end() || !configured->second.users.contains(*account)) {
    return fail(*account + " is not signed in on " + host.name + ".");
  }

  auto forget = [&](Config& config) -> Status {
    credentials::forget_user(config, host.name, *account);
    return {};
  };
  // ctx.config is replaced by the updated configuration, so the check below sees the active
  // account that forget_user left for the host, if any.
  SKIV_TRY_ASSIGN(ctx.config, Config::update(forget));
  notice(check_mark(ctx) + " Signed out of " + host.name + " as " + for_stderr(*account) + ".\n");
  if (auto left = ctx.config.hosts.find(host.name); left != ctx.config.hosts.end() && left->second.user) {
    notice("  " + for_stderr(*left->second.user) + " is now the active account there.\n");
  }
  return {};
}

}  // namespace skiv::commands::auth

/*
 * Finds the user name and secret that a registry push presents, and holds the base64 codec that
 * Basic credentials need. credential_for loads the configuration and checks whether the registry
 * is one of the service's own hosts. It then tries its sources in order: a token from stdin, then
 * the environment token and the stored signed-in account (own hosts only), then Docker's
 * config.json through docker_credential. That function tries credHelpers and credsStore through
 * the helper runner, then decodes a stored "user:secret" pair from auths. Only the --token-stdin
 * path returns errors; every other source that fails yields no credential.
 */
#include "registry/credential.hpp"

#include <unistd.h>

#include <cstdint>

#include "credentials.hpp"
#include "env.hpp"
#include "fileio.hpp"
#include "hosts.hpp"
#include "json.hpp"
#include "process.hpp"
#include "textutil.hpp"

namespace skiv::registry {
namespace {

// Docker's client configuration: $DOCKER_CONFIG/config.json, else ~/.docker/config.json.
std::optional<std::string> docker_config_path() {
  // DOCKER_CONFIG wins over HOME, and HOME over USERPROFILE; with none of them set there is no
  // path.
  if (auto dir = env::get("DOCKER_CONFIG")) return *dir + "/config.json";
  if (auto home = env::get("HOME")) return *home + "/.docker/config.json";
  if (auto profile = env::get("USERPROFILE")) return *profile + "/.docker/config.json";
  return std::nullopt;
}

std::optional<Credential> ask_helper_twice(const HelperRunner& helper, std::string_view name,
                                           std::string_view registry) {
  if (auto found = helper(name, registry)) return found;
  return helper(name, "https://" + std::string(registry));
}

// The stored token of the account signed in for the host, when the host is configured.
std::optional<Credential> signed_in_account(const Config& config, std::string_view host) {
  auto entry = config.hosts.find(std::string(host));
  // No entry for the host, or no current user on it, means no stored account.
  if (entry == config.hosts.end() || !entry->second.user) return std::nullopt;
  const std::string& user = *entry->second.user;
  auto record = entry->second.users.find(user);
  const UserConfig* stored = record == entry->second.users.end() ? nullptr : &record->second;
  auto token = credentials::stored_token(host, user, stored);
  if (!token) return std::nullopt;
  // The stored token is trimmed, and a blank one yields nothing through from_token.
  return from_token(textutil::trim(token->value));
}

}  // namespace

std::string no_token_message(std::string_view registry) {
  return "No token for " + std::string(registry) +
         ". Sign in with `skiv auth login`, set SKIV_TOKEN, or pass one with --token-stdin.";
}

std::optional<Credential> from_token(std::string_view token) {
  if (token.empty()) return std::nullopt;
  return Credential{"skiv", std::string(token)};
}

// Base64 is a few lines of our own: credentials are short, and the digest library is not
// loaded for them.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Every 3 input bytes become 4 characters, rounded up: 5 bytes reserve 4*((5+2)/3) = 8.
  out.reserve(4 * ((bytes.size() + 2) / 3));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::size_t left = bytes.size() - i;
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1)
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    // A lone final byte "M" (0x4D) gives group 0x4D0000, whose sextets 19 and 16 are "TQ",
    // followed by "==".
    out += kBase64[(group >> 18) & 0x3F];
    out += kBase64[(group >> 12) & 0x3F];
    out += left > 1 ? kBase64[(group >> 6) & 0x3F] : '=';
    out += left > 2 ? kBase64[group & 0x3F] : '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Empty text passes this check and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t group = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::uint32_t sextet = 0;
    if (c >= 'A' && c <= 'Z') {
      sextet = static_cast<std::uint32_t>(c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      sextet = static_cast<std::uint32_t>(c - 'a' + 26);
    } else if (c >= '0' && c <= '9') {
      sextet = static_cast<std::uint32_t>(c - '0' + 52);
    } else if (c == '+' || c == '/') {
      sextet = c == '+' ? 62 : 63;
    } else if (c != '=' || i < text.size() - padding) {
      return std::nullopt;  // padding only at the end, at most two
    }
    group = group << 6 | sextet;
    if (i % 4 == 3) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
    }
  }
  out.resize(out.size() - padding);
  return out;
}

std::optional<Credential> docker_helper_credential(std::string_view helper, std::string_view server) {
  auto outcome = process::run(
      {"docker-credential-" + std::string(helper), "get"},
      {.stdin_text = std::string(server), .env = process::environment_without_token()});
  // A helper that cannot be run or exits unsuccessfully gives nothing.
  if (!outcome || !outcome->ok()) return std::nullopt;
  // Parsed without exceptions: output that is not JSON is not an object and yields nothing.
  JsonValue answer = JsonValue::parse(outcome->out, nullptr, false);
  const std::string* secret = answer.is_object() ? json::text_member(answer, "Secret") : nullptr;
  if (secret == nullptr || secret->empty()) return std::nullopt;
  const std::string* user = json::text_member(answer, "Username");
  // Without a Username the user is "skiv".
  return Credential{user != nullptr ? *user : "skiv", *secret};
}

std::optional<Credential> docker_credential(std::string_view config_text, std::string_view registry,
                                            const HelperRunner& helper) {
  JsonValue config = JsonValue::parse(config_text, nullptr, false);
  if (!config.is_object()) return std::nullopt;
  if (const JsonValue* helpers = json::member(config, "credHelpers"); helpers && helpers->is_object()) {
    if (const std::string* name = json::text_member(*helpers, registry)) {
      // A registry listed under credHelpers uses only that helper: its answer ends the search, and
      // credsStore and auths are never read.
      return ask_helper_twice(helper, *name, registry);
    }
  }
  if (const std::string* store = json::text_member(config, "credsStore"); store && !store->empty()) {
    // A credsStore that finds nothing falls through to auths.
    if (auto found = ask_helper_twice(helper, *store, registry)) return found;
  }
  const JsonValue* auths = json::member(config, "auths");
  if (auths == nullptr || !auths->is_object()) return std::nullopt;
  // Members are visited in byte order of their names, which is the order the value keeps.
  for (const auto& [name, value] : auths->items()) {
    std::string_view host = name;
    if (host.starts_with("https://")) {
      host.remove_prefix(8);
    } else if (host.starts_with("http://")) {
      host.remove_prefix(7);
    }
    host = host.substr(0, host.find('/'));
    if (host != registry) continue;
    const std::string* auth = json::text_member(value, "auth");
    // The first matching key decides: a missing auth, bad base64, text that is not UTF-8, or no
    // secret after the colon ends the search without trying later keys.
    if (auth == nullptr) return std::nullopt;
    auto decoded = base64_decode(textutil::trim(*auth));
    if (!decoded || !textutil::is_utf8(*decoded)) return std::nullopt;
    std::size_t colon = decoded->find(':');
    if (colon == std::string::npos || colon + 1 == decoded->size()) return std::nullopt;
    // The split is at the first colon, so the secret may hold colons and the user may be empty.
    return Credential{decoded->substr(0, colon), decoded->substr(colon + 1)};
  }
  return std::nullopt;
}

bool is_own_registry(const Config& config, std::string_view registry) {
  // A name that does not parse as an address is never an own registry.
  auto address = hosts::parse_address(registry);
  return address && credentials::is_own_host(config, address->name);
}

Result<std::optional<Credential>> credential_for(std::string_view registry, bool token_stdin) {
  // A configuration file that cannot be read only means no signed-in account.
  Config config = Config::load().value_or(Config{});
  bool own = is_own_registry(config, registry);
  if (token_stdin) {
    // The program's token goes only to its own hosts, so --token-stdin for any other host is an
    // error.
    if (!own) {
      return fail(std::string(registry) + " is not a skiv registry, so it gets no skiv token: " +
                  "sign in there with `docker login " + std::string(registry) + "`.");
    }
    auto text = fileio::read_all(STDIN_FILENO);
    if (!text) return fail("Could not read the token from stdin: " + text.error().message);
    std::string_view token = textutil::trim(*text);
    if (token.empty()) return fail("--token-stdin read an empty token.");
    return from_token(token);
  }
  if (own) {
    // The environment token is preferred over the stored account.
    if (auto token = credentials::env_token()) return from_token(*token);
    if (auto address = hosts::parse_address(registry)) {
      if (auto stored = signed_in_account(config, address->name)) return stored;
    }
  }
  auto path = docker_config_path();
  // No config path, or a file that cannot be read, means no credential rather than an error.
  if (!path) return std::optional<Credential>();
  auto text = fileio::read_file(*path);
  if (!text) return std::optional<Credential>();
  return docker_credential(*text, registry, docker_helper_credential);
}

}  // namespace skiv::registry

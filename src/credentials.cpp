/*
 * Finds and stores API tokens for host accounts, either in the configuration or in the desktop
 * keychain through libsecret, which is loaded at run time. token() chooses among SKIV_TOKEN (only
 * for hosts the user has set up), a token kept in the account's record in the file, and the
 * keychain entry addressed by service "skiv:HOST" and the account name. store_token and
 * forget_user only edit a Config in memory, so the caller must save it. A keychain failure shows
 * up as a missing token or a failed store and never as an error, and setting SKIV_KEYRING to 0,
 * no, off or false turns the keychain off.
 */
#include "credentials.hpp"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <algorithm>

#include "dynlib.hpp"
#include "env.hpp"
#include "textutil.hpp"

namespace skiv {
namespace {

// libsecret, and glib with it, is loaded on the first keychain call rather than linked: most
// runs never touch the keychain and should not pay for loading glib, nor start its D-Bus
// client. Only the types come from the headers.
struct SecretApi {
  // Each pointer is filled by dynlib::bind; secret_api hands the struct out only when all nine
  // symbols, these and the four handler setters, are bound.
  decltype(&secret_password_lookup_sync) lookup = nullptr;
  decltype(&secret_password_store_sync) store = nullptr;
  decltype(&secret_password_clear_sync) clear = nullptr;
  decltype(&secret_password_free) free_password = nullptr;
  decltype(&g_error_free) free_error = nullptr;
};

// These handlers discard every message, so glib writes nothing to stderr.
void drop_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput drop_structured_log(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
void drop_print(const gchar*) {}

// Loads libsecret once; null when it is not installed. glib's warnings (such as "Cannot
// autolaunch D-Bus without X11 $DISPLAY") would otherwise go to our stderr: every log and
// print handler of glib is replaced before the first call, since a keychain failure is
// absorbed, never shown.
const SecretApi* secret_api() {
  // The lambda runs once, on the first call, and its result, null included, is kept for the run,
  // so a missing library is not searched for again.
  static const SecretApi* api = []() -> const SecretApi* {
    // RTLD_LOCAL keeps glib's symbols out of the global namespace; they are reached only through
    // the bound pointers.
    void* library = ::dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    decltype(&g_log_set_default_handler) set_log_handler = nullptr;
    decltype(&g_log_set_writer_func) set_log_writer = nullptr;
    decltype(&g_set_print_handler) set_print = nullptr;
    decltype(&g_set_printerr_handler) set_printerr = nullptr;
    // The struct is static so the pointer returned from the lambda stays valid afterwards.
    static SecretApi loaded;
    if (!dynlib::bind(library, "g_log_set_default_handler", set_log_handler) ||
        !dynlib::bind(library, "g_log_set_writer_func", set_log_writer) ||
        !dynlib::bind(library, "g_set_print_handler", set_print) ||
        !dynlib::bind(library, "g_set_printerr_handler", set_printerr) ||
        !dynlib::bind(library, "secret_password_lookup_sync", loaded.lookup) ||
        !dynlib::bind(library, "secret_password_store_sync", loaded.store) ||
        !dynlib::bind(library, "secret_password_clear_sync", loaded.clear) ||
        !dynlib::bind(library, "secret_password_free", loaded.free_password) ||
        !dynlib::bind(library, "g_error_free", loaded.free_error)) {
      // A library lacking any one of the symbols counts as not installed.
      return nullptr;
    }
    // The handlers are installed before any secret call, so even the first lookup's warnings are
    // dropped.
    set_log_handler(drop_log, nullptr);
    set_log_writer(drop_structured_log, nullptr, nullptr);
    set_print(drop_print);
    set_printerr(drop_print);
    return &loaded;
  }();
  return api;
}

// One item per host and account; the attributes are the entry's address.
const SecretSchema kSchema = {
    "dev.skiv.Token",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

// service_of("example.org") is "skiv:example.org"; Entry::set strips those five leading characters
// again for its label.
std::string service_of(std::string_view host) { return "skiv:" + std::string(host); }

class Entry {
 public:
  Entry(std::string_view host, std::string_view account)
      : service_(service_of(host)), account_(account) {}

  std::optional<std::string> get() const {
    const SecretApi* api = secret_api();
    if (api == nullptr) return std::nullopt;
    GError* error = nullptr;
    // The attribute name and value pairs end with nullptr and must name the same attributes as the
    // schema.
    gchar* secret = api->lookup(&kSchema, nullptr, &error, "service", service_.c_str(), "account",
                                account_.c_str(), nullptr);
    // The error is freed and otherwise ignored; a failed lookup and a missing item both end in
    // nullopt.
    if (error != nullptr) api->free_error(error);
    if (secret == nullptr) return std::nullopt;
    // The secret is copied before free_password releases libsecret's buffer.
    std::string out = secret;
    api->free_password(secret);
    return out;
  }

  bool set(std::string_view secret) const {
    const SecretApi* api = secret_api();
    if (api == nullptr) return false;
    // substr(5) drops "skiv:", so account alice on example.org gets the label "skiv token for
    // alice on example.org".
    std::string label = "skiv token for " + account_ + " on " + service_.substr(5);
    // A std::string gives the NUL-terminated text the C call needs, which a string_view need not
    // end in.
    std::string text(secret);
    GError* error = nullptr;
    gboolean stored = api->store(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                 nullptr, &error, "service", service_.c_str(), "account",
                                 account_.c_str(), nullptr);
    if (error != nullptr) api->free_error(error);
    // The store succeeds only with a true return and no error.
    return stored && error == nullptr;
  }

  void remove() const {
    const SecretApi* api = secret_api();
    if (api == nullptr) return;
    GError* error = nullptr;
    api->clear(&kSchema, nullptr, &error, "service", service_.c_str(), "account", account_.c_str(),
               nullptr);
    // A failed removal is ignored; forget_user edits the configuration either way.
    if (error != nullptr) api->free_error(error);
  }

 private:
  std::string service_;
  std::string account_;
};

// SKIV_TOKEN is the token of the hosts the user has set up, so a --hostname naming some
// other host does not carry it there.

}  // namespace

std::string_view source_word(TokenSource source) {
  switch (source) {
    case TokenSource::Env: return "SKIV_TOKEN";
    case TokenSource::Keychain: return "keychain";
    case TokenSource::ConfigFile: return "config file";
  }
  // Reached only for a value outside the three named sources.
  return "";
}

namespace credentials {

bool keychain_enabled() {
  auto value = env::get("SKIV_KEYRING");
  // An unset or non-UTF-8 value leaves the keychain on; the value is lowered but not trimmed, so
  // "OFF" turns it off while "off " does not.
  if (!value || !textutil::is_utf8(*value)) return true;
  std::string word = textutil::to_lower(*value);
  return word != "0" && word != "no" && word != "off" && word != "false";
}

// A host is the user's own when it is the default host name, the configured default, a configured
// host or the host SKIV_HOST parses to; --hostname is not consulted, so a host named only there
// gets no SKIV_TOKEN.
bool is_own_host(const Config& config, std::string_view host) {
  if (host == hosts::kDefaultHostName) return true;
  if (config.default_host && *config.default_host == host) return true;
  if (config.hosts.contains(std::string(host))) return true;
  auto from_env = env::get("SKIV_HOST");
  if (!from_env || !textutil::is_utf8(*from_env) || textutil::is_blank(*from_env)) return false;
  auto address = hosts::parse_address(*from_env);
  return address && address->name == host;
}

std::optional<std::string> env_token() {
  auto value = env::get("SKIV_TOKEN");
  if (!value || !textutil::is_utf8(*value) || textutil::is_blank(*value)) return std::nullopt;
  // Blanks around the token are trimmed off.
  return std::string(textutil::trim(*value));
}

std::optional<std::string> env_token(const Config& config, std::string_view host) {
  if (!is_own_host(config, host)) return std::nullopt;
  return env_token();
}

std::optional<Token> stored_token(std::string_view host, std::string_view user,
                                  const UserConfig* record) {
  // A non-empty token in the file wins over the keychain, and an empty one counts as none.
  if (record != nullptr && record->token && !record->token->empty()) {
    return Token{*record->token, std::string(user), TokenSource::ConfigFile};
  }
  if (!keychain_enabled()) return std::nullopt;
  auto secret = Entry(host, user).get();
  // An empty keychain secret also counts as no token.
  if (!secret || secret->empty()) return std::nullopt;
  return Token{std::move(*secret), std::string(user), TokenSource::Keychain};
}

std::optional<Token> token(const Config& config, std::string_view host,
                           const std::optional<std::string>& user) {
  auto configured = config.hosts.find(std::string(host));
  // record_of dereferences `configured`, so each call comes after the check that the host is
  // configured.
  auto record_of = [&](const std::string& name) -> const UserConfig* {
    auto found = configured->second.users.find(name);
    return found == configured->second.users.end() ? nullptr : &found->second;
  };
  // A named account ignores SKIV_TOKEN and needs the host to be configured; it then gets that
  // account's token from the file or the keychain, even when the account has no record.
  if (user) {
    if (configured == config.hosts.end()) return std::nullopt;
    return stored_token(host, *user, record_of(*user));
  }
  // Without a named account, SKIV_TOKEN for an own host wins over any stored token and carries no
  // account name.
  if (auto value = env_token(config, host)) {
    return Token{std::move(*value), std::nullopt, TokenSource::Env};
  }
  // Otherwise the host's active account is used, and a host with no active account has no token.
  if (configured == config.hosts.end() || !configured->second.user) return std::nullopt;
  const std::string& active = *configured->second.user;
  return stored_token(host, active, record_of(active));
}

TokenSource store_token(Config& config, const Host& host, std::string_view user,
                        std::string_view token, Storage storage) {
  TokenSource destination = TokenSource::ConfigFile;
  // A keychain request falls back to the file when the keychain is off, the store fails or the
  // read-back differs.
  if (storage == Storage::keychain && keychain_enabled()) {
    Entry entry(host.name, user);
    // Read back: a keychain that accepts a secret and then loses it must not cost the user
    // their sign-in.
    if (entry.set(token) && entry.get() == token) destination = TokenSource::Keychain;
  }
  // operator[] creates the host record on the first sign-in; site and api are overwritten from
  // `host` each time, and the account becomes the active one.
  HostConfig& record = config.hosts[host.name];
  record.site = host.site;
  record.api = host.api;
  record.user = std::string(user);
  UserConfig account;
  // A token kept in the keychain leaves the record without a token, so stored_token goes to the
  // keychain; the account's old record is replaced either way, dropping any token it held in the
  // file.
  if (destination == TokenSource::ConfigFile) account.token = std::string(token);
  record.users[std::string(user)] = std::move(account);
  // The first host signed in to becomes the default, and later sign-ins keep it.
  if (!config.default_host) config.default_host = host.name;
  return destination;
}

void forget_user(Config& config, std::string_view host, std::string_view user) {
  // The keychain entry is cleared even when the host or the account is not configured.
  if (keychain_enabled()) Entry(host, user).remove();
  auto configured = config.hosts.find(std::string(host));
  if (configured == config.hosts.end()) return;
  HostConfig& record = configured->second;
  record.users.erase(std::string(user));
  // When the removed account was active, the first remaining account in byte order takes over, or
  // none does.
  if (record.user == user) {
    record.user = record.users.empty() ? std::nullopt
                                       : std::optional<std::string>(record.users.begin()->first);
  }
  if (!record.users.empty()) return;
  // A host with no accounts left is removed; if it was the default, the first remaining host in
  // byte order becomes the default, or none does.
  config.hosts.erase(configured);
  if (config.default_host == host) {
    config.default_host = config.hosts.empty()
                              ? std::nullopt
                              : std::optional<std::string>(config.hosts.begin()->first);
  }
}

std::vector<std::string> host_users(const Config& config, std::string_view host) {
  std::vector<std::string> names;
  auto configured = config.hosts.find(std::string(host));
  if (configured == config.hosts.end()) return names;
  // Names come in the map's byte order.
  for (auto& [name, record] : configured->second.users) names.push_back(name);
  return names;
}

}  // namespace credentials
}  // namespace skiv

#include "hosts.hpp"

#include "config.hpp"
#include "env.hpp"
#include "textutil.hpp"

namespace skiv::hosts {
namespace {

// A host name with any of these would change where a URL built from it points
// ("known.example@other.example" is other.example with a user name), so the token would go
// to a host the user never named.
bool has_url_delimiter(std::string_view host) {
  for (char c : host) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '@' || c == '/' || c == '?' || c == '#' || c == '\\' || byte < 0x20 || byte == 0x7F) {
      return true;
    }
  }
  // C1 control characters (U+0080..U+009F) are 0xC2 0x80..0x9F in UTF-8.
  for (std::size_t i = 0; i + 1 < host.size(); ++i) {
    auto lead = static_cast<unsigned char>(host[i]), next = static_cast<unsigned char>(host[i + 1]);
    if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
  }
  return false;
}

// Set, valid UTF-8 and not blank; the value untrimmed.
std::optional<std::string> usable_env(std::string_view name) {
  auto value = env::get(name);
  if (!value || !textutil::is_utf8(*value) || textutil::is_blank(*value)) return std::nullopt;
  return value;
}

}  // namespace

Result<Address> parse_address(std::string_view text) {
  std::string_view address = textutil::trim(text);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  auto not_a_host = [&] { return usage("`" + std::string(address) + "` is not a hostname."); };

  std::string scheme = "https";
  std::string_view rest = address;
  if (auto sep = address.find("://"); sep != std::string_view::npos) {
    scheme = address.substr(0, sep);
    if (scheme != "https" && scheme != "http") {
      return usage("`" + scheme + "://` is not a skiv address: use https://.");
    }
    rest = address.substr(sep + 3);
  }
  std::string host = textutil::to_lower(rest.substr(0, rest.find('/')));
  if (host.empty() || textutil::has_space(host) || has_url_delimiter(host)) {
    return not_a_host();
  }
  return Address{host, scheme + "://" + host};
}

Host default_host() {
  std::string name = kDefaultHostName;
  return Host{name, "https://" + name, "https://api." + name};
}

Result<Host> resolve(const Config& config, const std::optional<std::string>& hostname) {
  std::string chosen;
  if (hostname && !textutil::is_blank(*hostname)) {
    chosen = *hostname;
  } else if (auto from_env = usable_env("SKIV_HOST")) {
    chosen = *from_env;
  } else if (config.default_host) {
    chosen = *config.default_host;
  } else {
    chosen = kDefaultHostName;
  }
  SKIV_TRY_ASSIGN(Address address, parse_address(chosen));

  Host host{address.name, address.site, ""};
  if (auto found = config.hosts.find(address.name); found != config.hosts.end()) {
    host.site = found->second.site;
    host.api = found->second.api;
  } else if (address.name == kDefaultHostName) {
    host = default_host();
  } else {
    std::string site = address.site;
    host.api = site.replace(site.find("://"), 3, "://api.");
  }
  if (auto api = usable_env("SKIV_API_URL")) {
    while (!api->empty() && api->back() == '/') api->pop_back();
    host.api = *api;
  }
  return host;
}

}  // namespace skiv::hosts

// Host discovery, apart from hosts.cpp because it is the one part of host handling that talks
// to the network.
#include <chrono>
#include <nlohmann/json.hpp>

#include "client.hpp"
#include "hosts.hpp"

namespace skiv::hosts {
namespace {

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The rest of `text` after `prefix`, or nothing when it does not start with it.
std::optional<std::string> after(const std::string& text, const std::string& prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

// An address the token may be sent to: https, or http when the user chose http themselves
// (a service on the local network). A document may not move the sign-in off TLS, or to a
// scheme the client would run something else for.
bool allowed_address(std::string_view address, bool http_allowed) {
  if (address.starts_with("https://")) return address.size() > 8;
  return http_allowed && address.starts_with("http://") && address.size() > 7;
}

}  // namespace

Result<Host> read_discovery(std::string_view name, std::string_view site, std::string_view url,
                            std::string_view body) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& error) {
    std::string why = error.what();
    if (auto bracket = why.find("] "); why.starts_with("[") && bracket != std::string::npos) {
      why.erase(0, bracket + 2);
    }
    return fail(std::string(url) + " is not skiv's: " + why);
  }
  if (!document.is_object() || !document.contains("api") || !document["api"].is_string()) {
    return fail(std::string(url) + " names no API.");
  }

  std::string api = without_trailing_slashes(document["api"].get<std::string>());
  std::string new_site = without_trailing_slashes(
      document.contains("site") && document["site"].is_string() ? document["site"].get<std::string>()
                                                                : std::string(site));
  const bool http_allowed = site.starts_with("http://");
  for (const std::string* address : {&api, &new_site}) {
    if (!allowed_address(*address, http_allowed)) {
      return fail(std::string(url) + " points to " + *address + ", which is not an " +
                  (http_allowed ? "http(s)" : "https") + " address.");
    }
  }
  return Host{std::string(name), std::move(new_site), std::move(api)};
}

Result<Host> discover(std::string_view name, std::string_view site) {
  if (name == kDefaultHostName) return default_host();

  const std::string url = std::string(site) + "/.well-known/skiv.json";
  Client client = Client::make(Host{std::string(name), std::string(site), std::string(site)},
                               std::nullopt)
                      .with_timeouts(std::chrono::seconds(15), std::chrono::seconds(15));
  const std::string unsaid = std::string(name) + " did not say where its API is (" + url + "): ";
  auto response = client.send("GET", url, {}, {}, std::nullopt);
  if (!response) {
    const std::string& message = response.error().message;
    if (auto why = after(message, "Could not read the answer from " + std::string(site) + ": ")) {
      return fail("Could not read " + url + ": " + *why);
    }
    auto why = after(message, "Could not reach " + std::string(site) + ": ");
    return fail(unsaid + why.value_or(message));
  }
  if (response->status < 200 || response->status > 299) {
    return fail(unsaid + "the answer's status was " + std::to_string(response->status));
  }

  return read_discovery(name, site, url, response->body);
}

}  // namespace skiv::hosts

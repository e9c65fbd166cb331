// The registry client: the push's own HTTP agent for the registry HTTP API version 2 (its own
// time-outs and user agent, and the only agent that takes a proxy from the environment), one
// exchange, the sign-in by challenge, the two retry disciplines, and the probes the chunked
// upload uses.
//
//   registry::Client client(target.registry, target.name, credential);
//   SKIV_TRY(registry::sign_in(client));
//   SKIV_TRY_ASSIGN(auto answer, registry::send_with_retries(client, "HEAD", url, {}, {}));
//
// Credentials go only where they belong: the Basic credential only to the token realm (https,
// or http on a loopback host), the registry's bearer token (or Basic credential, when the
// registry asks for Basic) only to the registry's own origin; a redirect or an upload Location
// on another origin carries no Authorization.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error.hpp"
#include "registry/credential.hpp"

namespace skiv::registry {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Waits between attempts; tests put a recorder here.
using Sleep = std::function<void(std::chrono::seconds)>;

// The longest wait, in seconds, that a registry's Retry-After is honoured for.
inline constexpr std::uint64_t kMaxRetryAfter = 300;

struct Answer {
  std::uint16_t status = 0;
  std::optional<std::string> location;
  std::optional<std::string> range;
  std::optional<std::string> docker_content_digest;
  std::optional<std::string> www_authenticate;
  std::optional<std::uint64_t> retry_after;
  std::string body;  // at most 1 MiB, valid UTF-8 (else empty); none for HEAD
};

class Client {
 public:
  Client(std::string registry, std::string name, std::optional<Credential> credential);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  std::string base;      // "http://localhost:5000", "https://registry.example"
  std::string registry;  // the host as typed
  std::string name;      // the repository path
  std::optional<Credential> credential;
  std::optional<std::string> token;  // the registry's bearer token, once signed in
  bool basic = false;                // the registry asked for Basic credentials
  Sleep sleep;

  struct Agent;
  Agent& agent() const { return *agent_; }

 private:
  std::unique_ptr<Agent> agent_;
};

// "http" only for a loopback host written exactly: localhost, 127.0.0.0/8, [::1], with any
// port; "https" for everything else.
std::string scheme_for(std::string_view registry);
bool is_loopback_host(std::string_view host_and_port);

Result<Answer> send(Client& client, std::string_view method, const std::string& url,
                    const Headers& headers, std::optional<std::string_view> body, bool authorize);
Result<Answer> send_authorized(Client& client, std::string_view method, const std::string& url,
                               const Headers& headers, std::optional<std::string_view> body);
Result<Answer> send_with_retries(Client& client, std::string_view method, const std::string& url,
                                 const Headers& headers, std::optional<std::string_view> body);

// Asks the registry how it wants to be signed in to and gets a token when it wants one. A
// registry whose /v2/ answers 2xx needs no sign-in.
Status sign_in(Client& client);

std::string error_text(const Answer& answer);
std::string absolute_location(const Client& client, const std::optional<std::string>& location,
                              const std::string& fallback);
std::optional<std::uint64_t> parse_range(const std::optional<std::string>& value);

// The parameters of a Bearer challenge ("WWW-Authenticate: Bearer realm=\"...\",service=...").
struct Challenge {
  std::string realm;
  std::string service;  // empty when not given
  std::optional<std::string> scope;
};

// The Bearer challenge in a WWW-Authenticate value; nothing when the value is not a Bearer
// challenge, has no realm, is malformed (a parameter without "=", an unclosed quote) or holds a
// control character in a value. Quoted values may hold commas and backslash escapes.
std::optional<Challenge> parse_challenge(std::string_view header);

// The wait before attempt n+1: min(2^n, 30) seconds.
std::chrono::seconds backoff(unsigned n);

Result<bool> blob_exists(Client& client, std::string_view digest);

struct Held {
  std::uint64_t bytes;
};
struct Lost {
  std::string reason;
};
struct Failed {
  Error error;
};
using UploadProgress = std::variant<Held, Lost, Failed>;
UploadProgress upload_progress(Client& client, std::string& upload_url);

}  // namespace skiv::registry

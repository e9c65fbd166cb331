// The API client: the program's only road to the service's HTTPS JSON API. Made for one
// resolved host with the token found for it, if any. `send` performs one raw exchange (any
// method, path or absolute URL, query, extra headers, body) and returns whatever status came
// back; `call` sends a catalogue `Request` and turns the answer into JSON or into an `Error`
// whose words tell the user what to do.
//
//   Client client = Client::make(host, token_value);
//   SKIV_TRY_ASSIGN(auto repo_json, client.call(Request::make(client, "get_repo").repo(repo)));
//
// One client may be used from several threads at once; connections are reused between calls.
// The token goes only to the API's own origin (scheme, host and port), never across a redirect.
// The HTTP library stays inside client.cpp and is loaded by the first exchange; when it cannot
// be, every exchange fails with "Could not reach {api}: …" naming it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "hosts.hpp"
#include "request.hpp"

namespace skiv {

using TextPairs = std::vector<std::pair<std::string, std::string>>;

// The raw answer of `Client::send`.
struct Response {
  std::uint16_t status = 0;
  TextPairs headers;  // one pair per header line in arrival order; names in lower case
  std::string body;   // the whole body, valid UTF-8
};

class Client {
 public:
  // Connect time-out 15 s, 120 s for each read, user agent "skiv-cli/0.3.3", at most 5
  // redirects, no proxy, the root certificates built into the program. The trace on standard
  // error is on when SKIV_DEBUG is set, not empty and not "0". Cannot fail.
  static Client make(Host host, std::optional<std::string> token);

  // The same host, token and trace with other time-outs; the read-and-write time-out bounds
  // each wait for the connection to move (whole seconds, at least one).
  Client with_timeouts(std::chrono::milliseconds connect,
                       std::chrono::milliseconds read_write) const;

  // One exchange, no retry. `path` is below the host's API address (leading slashes are
  // dropped) or an absolute http:// or https:// URL. Any status is an answer; errors are
  // "Could not reach {api}: {why}" and "Could not read the answer from {api}: {why}".
  Result<Response> send(std::string_view method, std::string_view path, const TextPairs& query,
                        const TextPairs& headers, std::optional<std::string> body) const;

  // Sends the request (made for this client) with the operation's method and filled path: a 2xx
  // answer becomes its JSON value (blank: null; not JSON: client::not_json_error), anything
  // else an Error. `send` is the road for answers that may be text.
  Result<nlohmann::json> call(Request request) const;

  // The error to report for an answer whose status lies outside 200 to 299.
  Error status_error(const Response& response) const;

  const Host& host() const { return host_; }
  bool has_token() const { return token_.has_value(); }
  bool debug() const { return debug_; }

  struct Agent;  // the HTTP library's side: time-outs and the shared connection cache

 private:
  Client(Host host, std::optional<std::string> token, bool debug, std::shared_ptr<Agent> agent);

  Host host_;
  std::optional<std::string> token_;
  std::shared_ptr<Agent> agent_;  // shared by copies made with with_timeouts
  std::chrono::milliseconds connect_timeout_{};
  std::chrono::milliseconds read_timeout_{};
  bool debug_ = false;
};

namespace client {

// The body as JSON: blank gives null; text that is not JSON, or JSON nested deeper than
// json::kMaxDepth, gives nothing.
std::optional<nlohmann::json> parse_body(const Response& response);

// parse_body, with JSON nested deeper than json::kMaxDepth an Error (too_deep_error).
Result<std::optional<nlohmann::json>> read_body(const Client& client, const Response& response);

// "{api} answered with JSON nested more than 256 levels deep, which is not read."
Error too_deep_error(const Client& client);

// Loads the HTTP library now rather than on the first exchange, so that work started next on
// another thread does not compete with loading it. A failure shows on the first exchange.
void load_http_library();

// The error for an answer that should be JSON and is not: the API, the content type and the
// first characters of the body on one line, sanitised.
Error not_json_error(const Client& client, const Response& response);

// What to append to `skiv auth login` in advice: "" on the default host, else
// " --hostname {name}".
std::string hostname_flag(const Client& client);

}  // namespace client
}  // namespace skiv

/*
 * Sends HTTP requests to a container registry through one reused curl handle and signs in to it on
 * demand. `send` performs one exchange and follows up to five redirects itself, rebuilding the
 * headers at each hop so that a caller's Authorization and the client's Basic or Bearer credential
 * go only to the origin they belong to. `send_authorized` signs in once when it gets a 401, and
 * `send_with_retries` repeats transport failures, 429s and 5xx answers with backoff. `sign_in`
 * probes `/v2/`, reads the challenge, and stores either the Basic flag or a token on the Client,
 * and later sends read both. The remaining functions parse answers (Range, Location, challenges,
 * error bodies) for the blob and upload checks at the end.
 */
#include "registry/client.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "curl_library.hpp"
#include "env.hpp"
#include "json.hpp"
#include "output.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::registry {

using curl_library::Curl;

namespace {

constexpr const char* kUserAgent = "skiv/" SKIV_VERSION;
// Cap on the stored body, 1 << 20 = 1048576 bytes.
constexpr std::size_t kMaxBody = 1 << 20;
// Redirect answers are followed while the count is below this, so five hops are taken and a sixth
// redirect is returned as the answer itself.
constexpr int kMaxRedirects = 5;
constexpr long kConnectSeconds = 30;
// No overall timeout is set; instead a transfer is dropped once it stays under 1 byte a second for
// this many seconds.
constexpr long kReadSeconds = 300;
// Shared by `send_with_retries` and the token loop in `sign_in`.
constexpr int kAttempts = 6;

// The size check comes first so `substr` never reads past `text`.
bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && textutil::equals_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

// Scheme, host and port of a URL ("http://127.0.0.1:5000"), lower-cased with the default port
// filled in; empty when it cannot be read.
struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
  // `origin_of` fills all three parts or none, so testing the scheme alone is enough.
  bool empty() const { return scheme.empty(); }
};

Origin origin_of(const Curl& curl, const std::string& url) {
  Origin origin;
  CURLU* u = curl.url();
  if (u == nullptr) return origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  // The unsupported-scheme flag lets a URL with another scheme still parse, so `sign_in` can
  // refuse it for not being https instead of for not being an address.
  if (curl.url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = {textutil::to_lower(scheme), textutil::to_lower(host), port};
  }
  // All three parts are freed whether or not they were set; freeing null is a no-op in curl.
  curl.free(scheme);
  curl.free(host);
  curl.free(port);
  curl.url_cleanup(u);
  return origin;
}

bool has_crlf(std::string_view text) {
  // The view needs an explicit length of 3 because the literal holds a NUL. A NUL would cut the C
  // string that curl takes, and CR or LF would split the header line.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Filled by `on_header` and `on_body` during one `easy_perform`.
struct Exchange {
  Answer answer;
  std::vector<std::pair<std::string, std::string>> headers;
  bool body_cut = false;
};

// Curl calls this once per header line, including each status line and the blank line at the end.
// Returning anything other than the full size makes curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  // A new status line starts a new response (after a 100 Continue, a proxy's reply, and so on), so
  // only the last response's headers are kept.
  if (line.starts_with("HTTP/")) {
    exchange->headers.clear();
    return line.size();
  }
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  // Names are lower-cased so that `send` can match them against lower-case literals.
  exchange->headers.emplace_back(textutil::to_lower(textutil::trim(line.substr(0, colon))),
                                 std::string(textutil::trim(line.substr(colon + 1))));
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  std::string& body = exchange->answer.body;
  // Only the first MiB is kept; the rest is read and dropped so the connection stays usable.
  if (body.size() < kMaxBody) body.append(data, std::min(n, kMaxBody - body.size()));
  // Reporting fewer bytes than were given would make curl fail with a write error.
  return n;
}

struct SlistDeleter {
  const Curl* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// The first proxy variable that is set, in the order ALL_PROXY, HTTPS_PROXY, HTTP_PROXY (each
// in upper then lower case).
std::optional<std::string> proxy_from_environment() {
  // The first variable that is set wins, even when a later one also holds a value.
  for (const char* name :
       {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
    if (auto value = env::get(name)) return value;
  }
  return std::nullopt;
}

std::string trimmed_copy(std::string_view text) { return std::string(textutil::trim(text)); }

// The cast keeps bytes of 0x80 and above from turning negative and counting as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool is_space(char c) { return c == ' ' || c == '\t'; }

// Without the spaces and tabs (HTTP's own white space, nothing more) at either end.
std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// One curl handle, reused for every exchange of the run so connections stay open.
struct Client::Agent {
  // Set again by each `send` to the loaded library, so the destructor frees the handle through the
  // same library that created it.
  const Curl* curl = nullptr;
  // Created by the first `send` and kept for the rest of the run.
  CURL* handle = nullptr;
  // The proxy and debug settings are read once, when the Client is built.
  std::optional<std::string> proxy = proxy_from_environment();
  bool debug = env::enabled("SKIV_DEBUG");
  ~Agent() {
    if (handle != nullptr) curl->easy_cleanup(handle);
  }
};

Client::Client(std::string registry_host, std::string repository, std::optional<Credential> cred)
    : base(scheme_for(registry_host) + "://" + registry_host),
      registry(std::move(registry_host)),
      name(std::move(repository)),
      credential(std::move(cred)),
      sleep([](std::chrono::seconds s) { std::this_thread::sleep_for(s); }),
      agent_(std::make_unique<Agent>()) {}

Client::~Client() = default;

bool is_loopback_host(std::string_view text) {
  std::string_view host = text;
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = host.substr(close + 1);
    // After the bracket, only nothing or ":" followed by a port number is allowed.
    if (!rest.empty() && (!rest.starts_with(':') || !textutil::read_u64(rest.substr(1)))) return false;
    return host.substr(0, close + 1) == "[::1]";
  }
  if (std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    // An empty port, or one written with a sign, makes the whole text not loopback.
    if (port.empty() || port.starts_with('+') || !textutil::read_u64(port)) return false;
    host = host.substr(0, colon);
  }
  // Any other spelling of the name, such as "LocalHost", is refused here rather than passed on to
  // the address check.
  if (textutil::equals_ascii_nocase(host, "localhost")) return host == "localhost";
  // A dotted IPv4 address whose first part is 127: four decimal parts of 0 to 255.
  int parts = 0;
  std::size_t start = 0;
  // The loop runs to `i == size` so the last part, which has no dot after it, is checked too.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != '.') continue;
    std::string_view part = host.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part.size() > 3 || part.starts_with('+')) return false;
    auto n = textutil::read_u64(part);
    if (!n || *n > 255 || (parts == 0 && *n != 127)) return false;
    ++parts;
  }
  return parts == 4;
}

std::string scheme_for(std::string_view registry) {
  return is_loopback_host(registry) ? "http" : "https";
}

// Waits 1, 2, 4, 8 and 16 seconds for n from 0 to 4, then 30 seconds. The `n >= 5` test also keeps
// the shift small for large n.
std::chrono::seconds backoff(unsigned n) {
  return std::chrono::seconds(n >= 5 ? 30 : std::min<std::uint64_t>(std::uint64_t{1} << n, 30));
}

// Fails only when no HTTP answer arrives; every status, including 4xx and 5xx, comes back as an
// Answer.
Result<Answer> send(Client& client, std::string_view method, const std::string& url,
                    const Headers& headers, std::optional<std::string_view> body, bool authorize) {
  const curl_library::Loaded& library = curl_library::get();
  std::string what = std::string(method) + " " + url;
  if (library.api == nullptr) return fail(what + ": " + library.error);
  const Curl& curl = *library.api;
  Client::Agent& agent = client.agent();
  agent.curl = &curl;
  if (agent.handle == nullptr) agent.handle = curl.easy_init();
  if (agent.handle == nullptr) return fail(what + ": " + curl.easy_strerror(CURLE_FAILED_INIT));
  // The caller's headers are the same at every hop, so they are checked once, before the loop.
  for (const auto& [name, value] : headers) {
    if (has_crlf(name) || has_crlf(value)) return fail(what + ": a header holds a line break");
  }

  // The registry's origin decides where the client's own credential may go; the first URL's origin
  // decides where the caller's Authorization may go.
  const Origin registry_origin = origin_of(curl, client.base);
  const Origin first_origin = origin_of(curl, url);
  std::string current_url = url;
  std::string current_method(method);
  // A body, and whether there is one: a 303 drops it while the bytes stay where they are.
  bool with_body = body.has_value();
  // The bytes stay available even after a 303 turns the request into a bodiless GET.
  const std::string_view bytes = body.value_or(std::string_view());
  for (int redirects = 0;; ++redirects) {
    Origin here = origin_of(curl, current_url);
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
      // A caller's own Authorization (the sign-in's Basic credential) belongs to the URL it
      // was made for, and is dropped when a redirect leaves that origin.
      if (textutil::equals_ascii_nocase(name, "authorization") && here != first_origin) continue;
      // Without a body, a caller's Content-Type is left out; this happens after a redirect changes
      // the method to GET.
      if (!with_body && textutil::equals_ascii_nocase(name, "content-type")) continue;
      lines.push_back(name + ": " + value);
    }
    // `sign_in`'s own requests pass `authorize` as false. A hop to another origin, such as a
    // storage host, gets neither Basic nor Bearer. Basic is used only when both the flag and a
    // credential are present.
    if (authorize && !here.empty() && here == registry_origin) {
      if (client.basic && client.credential) {
        lines.push_back("authorization: Basic " +
                        base64_encode(client.credential->user + ":" + client.credential->secret));
      } else if (client.token) {
        if (has_crlf(*client.token)) return fail(what + ": the registry's token holds a line break");
        lines.push_back("authorization: Bearer " + *client.token);
      }
    }
    bool own_type = std::any_of(headers.begin(), headers.end(),
                                [](const auto& h) { return textutil::equals_ascii_nocase(h.first, "content-type"); });
    // A header name with nothing after the colon tells curl to drop the header it would add
    // itself. An empty Expect stops curl from waiting for a 100 Continue before sending larger
    // bodies.
    if (!own_type || !with_body) lines.emplace_back("Content-Type:");
    lines.emplace_back("Expect:");

    std::unique_ptr<curl_slist, SlistDeleter> list(nullptr, SlistDeleter{&curl});
    for (const std::string& line : lines) {
      // `slist_append` returns the list's head, which can be the same pointer as before. Releasing
      // first keeps `reset` from freeing that head, and on failure the unique_ptr still frees the
      // nodes appended so far.
      curl_slist* grown = curl.slist_append(list.get(), line.c_str());
      if (grown == nullptr) return fail(what + ": out of memory");
      (void)list.release();
      list.reset(grown);
    }

    CURL* h = agent.handle;
    // The reset clears every option but keeps open connections, so all options are set again at
    // each hop.
    curl.easy_reset(h);
    char errors[CURL_ERROR_SIZE];
    // Curl fills this buffer only on some failures, so it starts empty and the code can fall back
    // to `easy_strerror`.
    errors[0] = '\0';
    curl_blob ca = curl_library::ca_bundle();
    Exchange exchange;
    curl.easy_setopt(h, CURLOPT_URL, current_url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by this loop, not by curl, so the headers can be rebuilt for each
    // hop.
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Stops curl from using signals for its timeouts, which a process with other threads needs.
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl.easy_setopt(h, CURLOPT_TIMEOUT, 0L);
    curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kReadSeconds);
    curl.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
    // An empty string tells curl to use no proxy at all, so none of curl's own environment lookup
    // applies.
    curl.easy_setopt(h, CURLOPT_PROXY, agent.proxy ? agent.proxy->c_str() : "");
    // Netrc files are ignored, so only the Client's own credential is ever sent.
    curl.easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Both CA locations are cleared, so only the bundle blob is trusted.
    curl.easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl.easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca);
    // The list lives only for this iteration, so it is detached right after the transfer.
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errors);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    // HEAD asks for no body, and a bodiless GET stays a GET. Any other method, or a GET with a
    // body, sends `bytes` as the body under the custom method name. Curl does not copy POSTFIELDS,
    // so the caller's bytes must outlive `easy_perform`.
    if (current_method == "HEAD") {
      curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (current_method == "GET" && !with_body) {
      curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      std::string_view sent = with_body ? bytes : std::string_view();
      // The size is set so that bytes holding NULs are sent whole rather than read up to the first
      // NUL.
      curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent.size()));
      curl.easy_setopt(h, CURLOPT_POSTFIELDS, sent.empty() ? "" : sent.data());
      curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, current_method.c_str());
    }
    if (agent.debug) {
      // The URL may be the registry's own Location, so it is service text.
      std::string line = "* " + current_method + " " + output::for_stderr(current_url) + "\n";
      [[maybe_unused]] auto w = ::write(STDERR_FILENO, line.data(), line.size());
    }
    CURLcode code = curl.easy_perform(h);
    long status = 0;
    // The status stays 0 when no response came back.
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* redirect = nullptr;
    std::string redirect_to;
    // Curl resolves the Location against the current URL even with following turned off. The
    // string belongs to the handle, so it is copied before the next reset.
    if (curl.easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
      redirect_to = redirect;
    }
    // The header list and error buffer are locals of this iteration; detaching them leaves the
    // handle with no dangling pointers.
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) {
      std::string why = errors[0] != '\0' ? std::string(errors) : curl.easy_strerror(code);
      return fail(current_method + " " + current_url + ": " + trimmed_copy(why));
    }
    if (agent.debug) {
      std::string line = "* " + std::to_string(status) + "\n";
      [[maybe_unused]] auto w = ::write(STDERR_FILENO, line.data(), line.size());
    }
    Answer& answer = exchange.answer;
    answer.status = static_cast<std::uint16_t>(status);
    bool redirected = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    // Without a Location, or once the limit is reached, the 3xx answer itself is returned.
    if (redirected && !redirect_to.empty() && redirects < kMaxRedirects) {
      // A 303 turns anything but HEAD into a bodiless GET, and 301 and 302 do so only for POST. A
      // 307, a 308, or a PUT answered with 302 keeps both its method and its body.
      bool to_get = status == 303 ? current_method != "HEAD"
                                  : (status == 301 || status == 302) && current_method == "POST";
      if (to_get) {
        current_method = "GET";
        with_body = false;
      }
      current_url = std::move(redirect_to);
      continue;
    }
    // When a header appears more than once, the first value wins.
    for (auto& [name, value] : exchange.headers) {
      if (name == "location" && !answer.location) answer.location = value;
      if (name == "range" && !answer.range) answer.range = value;
      if (name == "docker-content-digest" && !answer.docker_content_digest) {
        answer.docker_content_digest = value;
      }
      if (name == "www-authenticate" && !answer.www_authenticate) answer.www_authenticate = value;
      // Only a whole number of seconds is kept; any other form, such as a date that `read_u64`
      // cannot read, leaves it unset.
      if (name == "retry-after" && !answer.retry_after) answer.retry_after = textutil::read_u64(textutil::trim(value));
    }
    if (current_method == "HEAD") answer.body.clear();
    // A body that is not UTF-8 is dropped, so `error_text` and the JSON parsing only ever see
    // text.
    if (!textutil::is_utf8(answer.body)) answer.body.clear();
    return std::move(answer);
  }
}

// Signs in once after a 401 and sends once more; a second 401 is returned as the answer.
Result<Answer> send_authorized(Client& client, std::string_view method, const std::string& url,
                               const Headers& headers, std::optional<std::string_view> body) {
  SKIV_TRY_ASSIGN(Answer answer, send(client, method, url, headers, body, true));
  if (answer.status != 401) return answer;
  SKIV_TRY(sign_in(client));
  return send(client, method, url, headers, body, true);
}

// Returns any answer other than 429 or 5xx at once. Transport failures and those statuses are
// tried up to six times, waiting `backoff(n)` or, when given, Retry-After capped at
// kMaxRetryAfter.
Result<Answer> send_with_retries(Client& client, std::string_view method, const std::string& url,
                                 const Headers& headers, std::optional<std::string_view> body) {
  std::string last;
  for (unsigned n = 0; n < kAttempts; ++n) {
    auto answer = send_authorized(client, method, url, headers, body);
    std::chrono::seconds wait = backoff(n);
    if (!answer) {
      last = answer.error().message;
    } else if (answer->status == 429 || answer->status >= 500) {
      last = error_text(*answer);
      if (answer->retry_after) {
        wait = std::chrono::seconds(std::min(*answer->retry_after, kMaxRetryAfter));
      }
    } else {
      return answer;
    }
    client.sleep(wait);
  }
  return fail(std::string(method) + " " + url + " failed " + std::to_string(kAttempts) +
              " times; the last: " + last);
}

// Probes `/v2/` without credentials. A Basic challenge only sets the flag, so that `send` attaches
// the credential to each request; otherwise a token is fetched from the challenge's realm.
Status sign_in(Client& client) {
  SKIV_TRY_ASSIGN(Answer probe, send(client, "GET", client.base + "/v2/", {}, std::nullopt, false));
  // An open registry (a local one, typically) takes pushes without any sign-in.
  if (probe.status >= 200 && probe.status <= 299) return {};

  std::string challenge = trimmed_copy(probe.www_authenticate.value_or(""));
  if (istarts_with(challenge, "basic")) {
    if (!client.credential) return fail(no_token_message(client.registry));
    client.basic = true;
    return {};
  }
  std::optional<std::string> realm, service;
  if (auto bearer = parse_challenge(challenge)) {
    realm = std::move(bearer->realm);
    service = std::move(bearer->service);
  }
  // A challenge that is not a readable Bearer one falls back to `{base}/v2/token`, with the
  // registry host as the service.
  if (!realm) {
    realm = client.base + "/v2/token";
    service = client.registry;
  }
  if (!client.credential) return fail(no_token_message(client.registry));

  // The credential goes to the realm alone, and only over https (or to this machine).
  const curl_library::Loaded& library = curl_library::get();
  if (library.api == nullptr) return fail("GET " + *realm + ": " + library.error);
  Origin realm_origin = origin_of(*library.api, *realm);
  if (realm_origin.empty()) {
    return fail(client.registry + " asks for sign-in at `" + *realm + "`, which is not an address.");
  }
  // The realm's host may come with or without IPv6 brackets, so it is tested both ways and against
  // "[::1]".
  bool loopback = is_loopback_host(realm_origin.host) ||
                  is_loopback_host("[" + realm_origin.host + "]") ||
                  realm_origin.host == "[::1]";
  if (realm_origin.scheme != "https" && !(realm_origin.scheme == "http" && loopback)) {
    return fail(client.registry + " asks for sign-in at " + *realm +
                ", which is not https: the credential is not sent there.");
  }

  std::string url = *realm;
  // Appends with "&" when the realm already has a query of its own.
  url += realm->find('?') == std::string::npos ? "?service=" : "&service=";
  url += skiv::client::encode_path_segment(*service);
  url += "&scope=";
  // For example, the name "team/app" asks for "repository:team/app:pull,push", encoded as a single
  // query value.
  url += skiv::client::encode_path_segment("repository:" + client.name + ":pull,push");
  Headers headers = {{"authorization", "Basic " + base64_encode(client.credential->user + ":" +
                                                                client.credential->secret)}};
  for (unsigned n = 0; n < kAttempts; ++n) {
    auto answer = send(client, "GET", url, headers, std::nullopt, false);
    bool last = n + 1 == kAttempts;
    if (!answer) {
      if (last) return std::unexpected(answer.error());
      // Transport failures wait 1, 2, 4, 8 and then 16 seconds before the next try.
      client.sleep(std::chrono::seconds(std::uint64_t{1} << n));
      continue;
    }
    if (answer->status == 429 || answer->status >= 500) {
      client.sleep(answer->retry_after
                       ? std::chrono::seconds(std::min(*answer->retry_after, kMaxRetryAfter))
                       : backoff(n));
      if (last) return fail(client.registry + " did not answer the sign-in.");
      continue;
    }
    // Any other status, such as a 401 for a wrong credential, ends the sign-in without a retry.
    if (answer->status != 200) {
      return fail(client.registry + " refused the token: " + error_text(*answer));
    }
    // Parsing with exceptions off yields a discarded value, not a throw, when the body is not
    // JSON.
    JsonValue value = JsonValue::parse(answer->body, nullptr, false);
    if (value.is_discarded()) {
      return fail(client.registry + " answered the sign-in with something that is not JSON.");
    }
    const JsonValue* token = json::member(value, "token");
    // "token" is preferred, and "access_token" is used when it is absent.
    if (token == nullptr) token = json::member(value, "access_token");
    if (token == nullptr || !token->is_string() || token->get_ref<const std::string&>().empty()) {
      return fail(client.registry + " answered the sign-in without a token.");
    }
    client.token = token->get<std::string>();
    // Clearing the flag makes later sends use the Bearer token.
    client.basic = false;
    return {};
  }
  return fail(client.registry + " did not answer the sign-in.");
}

// The body `{"errors":[{"code":"BLOB_UNKNOWN","message":"blob unknown"}]}` with status 404 gives
// "BLOB_UNKNOWN: blob unknown (404)". Other bodies give their text, and an empty or HTML body
// gives only "HTTP 404".
std::string error_text(const Answer& answer) {
  std::string status = std::to_string(answer.status);
  JsonValue value = JsonValue::parse(answer.body, nullptr, false);
  if (const JsonValue* errors = json::member(value, "errors");
      errors && errors->is_array() && !errors->empty()) {
    const JsonValue& first = (*errors)[0];
    const std::string* code = json::text_member(first, "code");
    const std::string* message = json::text_member(first, "message");
    return (code ? *code : "ERROR") + ": " + (message ? *message : "") + " (" + status + ")";
  }
  std::string_view text = textutil::trim(answer.body);
  if (text.empty() || text.starts_with('<')) return "HTTP " + status;
  std::string cut;
  std::size_t chars = 0;
  // Counts code points, up to 200, so the cut never splits a UTF-8 sequence; `send` has already
  // made sure the body is UTF-8.
  for (std::size_t i = 0; i < text.size() && chars < 200; ++chars) {
    std::size_t len = textutil::code_point_at(text, i).length;
    cut.append(text.substr(i, len));
    i += len;
  }
  return "HTTP " + status + ": " + cut;
}

std::string absolute_location(const Client& client, const std::optional<std::string>& location,
                              const std::string& fallback) {
  if (!location || location->empty()) return fallback;
  if (location->starts_with("http://") || location->starts_with("https://")) return *location;
  if (location->starts_with('/')) return client.base + *location;
  return client.base + "/" + *location;
}

// Reads "bytes=0-N", "bytes 0-N" or a bare "0-N" and returns N + 1 bytes held, so "0-1023" gives
// 1024. "0-0" gives 0, and any start other than 0 gives nothing.
std::optional<std::uint64_t> parse_range(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view text = textutil::trim(*value);
  if (text.starts_with("bytes=")) {
    text.remove_prefix(6);
  } else if (text.starts_with("bytes ")) {
    text.remove_prefix(6);
  }
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = textutil::read_u64(textutil::trim(text.substr(0, dash)));
  auto end = textutil::read_u64(textutil::trim(text.substr(dash + 1)));
  if (!first || !end || *first != 0) return std::nullopt;
  if (*end == 0) return 0;
  // N + 1 would overflow here.
  if (*end == UINT64_MAX) return std::nullopt;
  return *end + 1;
}

std::optional<Challenge> parse_challenge(std::string_view header) {
  std::string_view text = trim_spaces(header);
  // The scheme name is compared without case and must be followed by a space.
  if (!istarts_with(text, "bearer ")) return std::nullopt;
  text.remove_prefix(7);
  std::optional<std::string> realm, service, scope;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && is_space(text[i])) ++i;
  };
  for (;;) {
    skip_space();
    if (i == text.size()) break;
    if (text[i] == ',') {  // an empty element of the list
      ++i;
      continue;
    }
    std::size_t eq = text.find_first_of("=,", i);
    // A parameter with no "=" before the next comma makes the whole header unreadable.
    if (eq == std::string_view::npos || text[eq] != '=') return std::nullopt;
    std::string_view name = trim_spaces(text.substr(i, eq - i));
    i = eq + 1;
    skip_space();
    std::string value;
    if (i < text.size() && text[i] == '"') {
      bool closed = false;
      for (++i; i < text.size(); ++i) {
        if (text[i] == '"') {
          closed = true;
          ++i;
          break;
        }
        // A backslash takes the next byte as it is; a backslash at the very end is kept itself.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value.push_back(text[i]);
      }
      if (!closed) return std::nullopt;
      skip_space();
      // After the closing quote, only spaces and then a comma or the end may follow.
      if (i < text.size() && text[i] != ',') return std::nullopt;
    } else {
      std::size_t end = std::min(text.find(',', i), text.size());
      value = std::string(trim_spaces(text.substr(i, end - i)));
      i = end;
    }
    // A control character in any value makes the whole challenge unreadable.
    if (std::ranges::any_of(value, is_control)) return std::nullopt;
    if (name == "realm") {
      realm = std::move(value);
    } else if (name == "service") {
      service = std::move(value);
    } else if (name == "scope") {
      scope = std::move(value);
    }
  }
  if (!realm) return std::nullopt;
  return Challenge{std::move(*realm), service.value_or(""), std::move(scope)};
}

// A HEAD answered 200 means the blob is present and 404 means it is absent; any other status is an
// error.
Result<bool> blob_exists(Client& client, std::string_view digest) {
  std::string url = client.base + "/v2/" + client.name + "/blobs/" + std::string(digest);
  SKIV_TRY_ASSIGN(Answer answer, send_with_retries(client, "HEAD", url, {}, std::nullopt));
  if (answer.status == 200) return true;
  if (answer.status == 404) return false;
  return fail("Could not check for " + std::string(digest) + ": " + error_text(answer));
}

// A 200 or 204 answer may move the upload, so `upload_url` is updated from its Location before the
// Range is read, even when the Range cannot be read. A 404 means the upload is lost, and anything
// else is a failure.
UploadProgress upload_progress(Client& client, std::string& upload_url) {
  auto answer = send_with_retries(client, "GET", upload_url, {}, std::nullopt);
  if (!answer) return Failed{std::move(answer).error()};
  if (answer->status == 200 || answer->status == 204) {
    upload_url = absolute_location(client, answer->location, upload_url);
    if (auto held = parse_range(answer->range)) return Held{*held};
    return Lost{"the upload's progress is unknown"};
  }
  if (answer->status == 404) return Lost{"the registry let the upload go"};
  return Failed{Error::failed("Could not check the upload: " + error_text(*answer))};
}

}  // namespace skiv::registry

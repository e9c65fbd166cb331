#include "client.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <mutex>
#include <string>

#include "curl_library.hpp"
#include "env.hpp"
#include "json.hpp"
#include "json_text.hpp"
#include "output.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv {

namespace {

constexpr const char* kUserAgent = "skiv-cli/" SKIV_VERSION;
constexpr std::size_t kMaxBody = std::size_t{256} * 1024 * 1024;
constexpr int kMaxRedirects = 5;
constexpr long kReceiveBuffer = 512L * 1024;
constexpr std::chrono::milliseconds kConnectTimeout{15'000};
constexpr std::chrono::milliseconds kReadTimeout{120'000};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// application/x-www-form-urlencoded, as query strings are read by the service: the blank is
// "+", which curl's own escaping would write as %20.
void append_form_encoded(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '*' || c == '-' || c == '.' || c == '_';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

using curl_library::Curl;
using LoadedCurl = curl_library::Loaded;

bool is_absolute(std::string_view path) {
  return path.starts_with("http://") || path.starts_with("https://");
}

// Scheme, host and port, lower-cased and with the scheme's default port filled in; empty when
// the URL cannot be read.
std::string origin_of(const Curl& curl, const std::string& url) {
  CURLU* u = curl.url();
  if (u == nullptr) return {};
  std::string origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl.url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl.url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = textutil::to_lower_ascii(scheme) + "://" + textutil::to_lower_ascii(host) + ":" + port;
  }
  curl.free(scheme);
  curl.free(host);
  curl.free(port);
  curl.url_cleanup(u);
  return origin;
}

void write_line(const std::string& line) {
  // One write per line, so that the lines of several threads never mix.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

struct SlistDeleter {
  const Curl* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// What one exchange brought back, before the redirect decision.
struct Exchange {
  Response response;
  bool headers_done = false;  // a final status line and its headers arrived
  bool too_large = false;
  std::string redirect_to;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim answer (100 Continue) came before; keep only the last.
    exchange->response.headers.clear();
    exchange->headers_done = false;
    return line.size();
  }
  std::string_view stripped = trim(line);
  if (stripped.empty()) {
    exchange->headers_done = true;
    return line.size();
  }
  auto colon = stripped.find(':');
  if (colon == std::string_view::npos || line.front() == ' ' || line.front() == '\t') {
    return line.size();  // not a header line (or an obsolete folded continuation)
  }
  std::string_view value = trim(stripped.substr(colon + 1));
  // The body's buffer is made once, as large as the answer says it is (within the bound), with
  // room for the JSON reader's padding, so it never grows by copies.
  if (textutil::equals_ascii_nocase(stripped.substr(0, colon), "content-length")) {
    std::uint64_t length = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size()) {
      exchange->response.body.reserve(
          json_text::reserve_for_parse(std::min<std::uint64_t>(length, kMaxBody)));
    }
  }
  if (textutil::is_utf8(value)) {
    exchange->response.headers.emplace_back(textutil::to_lower_ascii(stripped.substr(0, colon)),
                                            std::string(value));
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t n = size * count;
  if (exchange->response.body.size() + n > kMaxBody) {
    exchange->too_large = true;
    return 0;  // curl stops with a write error
  }
  exchange->response.body.append(data, n);
  return n;
}

// A carriage return, line feed or NUL would end a header or the request line early and let
// the rest pass for lines of its own (a header, a second request). The value is not echoed:
// it may be a token.
Status check_request_texts(std::string_view method, std::string_view path,
                           const std::optional<std::string>& token, const TextPairs& headers) {
  using textutil::has_line_break;
  constexpr std::string_view kWhy =
      " holds a carriage return, line feed or NUL byte: it cannot go into a request.";
  if (method.empty() || has_line_break(method) ||
      method.find_first_of(" \t") != std::string_view::npos) {
    return fail("The method is not one word: it cannot go into a request.");
  }
  if (has_line_break(path)) return fail("The path" + std::string(kWhy));
  if (token && has_line_break(*token)) return fail("The token" + std::string(kWhy));
  for (const auto& [name, value] : headers) {
    if (has_line_break(name) || has_line_break(value)) return fail("A header" + std::string(kWhy));
  }
  return {};
}

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The pieces of libcurl a client keeps: a share object for the DNS cache and TLS sessions, and
// a pool of easy handles. A handle is used by one thread at a time and keeps its own
// connections, so a thread that takes it back finds them open; libcurl does not support
// sharing one connection cache between concurrent threads, which is why connections are not
// in the share object.
struct Client::Agent {
  const Curl* curl = nullptr;  // set by start
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::mutex pool_mutex;
  std::vector<CURL*> idle;

  std::once_flag started;

  Agent() = default;
  // libcurl (and the TLS library under it) is set up on the first exchange, not when the
  // client is made: a command that fails before it talks to the service pays nothing.
  void start(const Curl& api) {
    std::call_once(started, [this, &api] {
      curl = &api;
      share = curl->share_init();
      if (share != nullptr) {
        curl->share_setopt(share, CURLSHOPT_LOCKFUNC, &Agent::lock);
        curl->share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Agent::unlock);
        curl->share_setopt(share, CURLSHOPT_USERDATA, this);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl->share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      }
    });
  }
  ~Agent() {
    if (curl == nullptr) return;  // never started: nothing of libcurl's to give back
    for (CURL* handle : idle) curl->easy_cleanup(handle);
    if (share != nullptr) curl->share_cleanup(share);
  }
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Agent*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Agent*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }

  // The most recently returned handle first: its connections are the warmest.
  CURL* acquire(const Curl& api) {
    start(api);
    {
      std::lock_guard guard(pool_mutex);
      if (!idle.empty()) {
        CURL* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl->easy_init();
  }
  void release(CURL* handle) {
    std::lock_guard guard(pool_mutex);
    idle.push_back(handle);
  }
};

namespace {

struct Lease {
  Client::Agent& agent;
  CURL* handle;
  ~Lease() {
    if (handle != nullptr) agent.release(handle);
  }
};

struct Settings {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds read;
};

// One HTTP exchange on `handle`, nothing followed. Returns the curl code; `errors` holds curl's
// detailed description.
CURLcode exchange_once(const Curl& curl, CURL* handle, CURLSH* share, const Settings& settings,
                       const std::string& url, const std::string& method,
                       const std::vector<std::string>& header_lines,
                       const std::optional<std::string>& body, Exchange& out,
                       char (&errors)[CURL_ERROR_SIZE]) {
  curl.easy_reset(handle);
  errors[0] = '\0';
  std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{&curl});
  for (const std::string& line : header_lines) {
    curl_slist* grown = curl.slist_append(headers.get(), line.c_str());
    if (grown == nullptr) return CURLE_OUT_OF_MEMORY;
    (void)headers.release();
    headers.reset(grown);
  }
  long read_seconds = std::max<long>(1, static_cast<long>((settings.read.count() + 999) / 1000));
  curl_blob ca = curl_library::ca_bundle();

  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // The path goes out as it was built: dot segments are never collapsed on the way.
  curl.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Redirects are followed by Client::send, which decides what the next request carries.
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
  // Large reads: fewer calls of on_body for a large answer.
  curl.easy_setopt(handle, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect.count()));
  curl.easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
  // libcurl has no time-out per read: less than one byte a second for the whole period is
  // the same thing.
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, read_seconds);
  curl.easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  // An empty proxy turns proxies off, including the ones named by environment variables.
  curl.easy_setopt(handle, CURLOPT_PROXY, "");
  curl.easy_setopt(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  curl.easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl.easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(handle, CURLOPT_CAINFO, nullptr);
  curl.easy_setopt(handle, CURLOPT_CAPATH, nullptr);
  curl.easy_setopt(handle, CURLOPT_CAINFO_BLOB, &ca);
  if (share != nullptr) curl.easy_setopt(handle, CURLOPT_SHARE, share);
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errors);
  curl.easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &out);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &out);

  if (body) {
    curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "HEAD") curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method == "GET") {
    curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || method == "PATCH") {
    // These methods announce their (empty) body, or a server waits for one that never comes.
    curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl.easy_setopt(handle, CURLOPT_POSTFIELDS, "");
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode code = curl.easy_perform(handle);
  long status = 0;
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  out.response.status = static_cast<std::uint16_t>(status);
  char* location = nullptr;
  if (curl.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
      location != nullptr) {
    out.redirect_to = location;
  }
  // Nothing of this request may stay on the handle once the strings it points to are gone.
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
  return code;
}

std::string describe(const Curl& curl, CURLcode code, const char (&errors)[CURL_ERROR_SIZE]) {
  std::string text = errors[0] != '\0' ? std::string(errors) : curl.easy_strerror(code);
  while (!text.empty() && is_space(text.back())) text.pop_back();
  return text;
}

}  // namespace

Client::Client(Host host, std::optional<std::string> token, bool debug,
               std::shared_ptr<Agent> agent)
    : host_(std::move(host)), token_(std::move(token)), agent_(std::move(agent)), debug_(debug) {}

Client Client::make(Host host, std::optional<std::string> token) {
  Client client(std::move(host), std::move(token), env::enabled("SKIV_DEBUG"),
                std::make_shared<Agent>());
  client.connect_timeout_ = kConnectTimeout;
  client.read_timeout_ = kReadTimeout;
  return client;
}

Client Client::with_timeouts(std::chrono::milliseconds connect,
                             std::chrono::milliseconds read_write) const {
  // The time-outs are applied on every exchange, so the copy can keep the open connections.
  Client copy = *this;
  copy.connect_timeout_ = connect;
  copy.read_timeout_ = read_write;
  return copy;
}

Result<Response> Client::send(std::string_view method, std::string_view path,
                              const TextPairs& query, const TextPairs& headers,
                              std::optional<std::string> body) const {
  SKIV_TRY(check_request_texts(method, path, token_, headers));
  const LoadedCurl& library = curl_library::get();
  if (library.api == nullptr) return fail("Could not reach " + host_.api + ": " + library.error);
  const Curl& curl = *library.api;

  std::string url;
  if (is_absolute(path)) {
    url = path;
  } else {
    while (path.starts_with('/')) path.remove_prefix(1);
    url = host_.api + "/";
    url.append(path);
  }
  if (!query.empty()) {
    url.push_back(url.find('?') == std::string::npos ? '?' : '&');
    bool first = true;
    for (const auto& [name, value] : query) {
      if (!first) url.push_back('&');
      first = false;
      append_form_encoded(url, name);
      url.push_back('=');
      append_form_encoded(url, value);
    }
  }

  // Header rules: a later header replaces an earlier one of exactly the same name, except
  // x- headers, which stand beside each other.
  TextPairs set;
  bool own_content_type = true;
  auto put = [&set](std::string_view name, std::string_view value) {
    bool beside = name.starts_with("x-") || name.starts_with("X-");
    if (!beside) {
      for (auto& [have, old] : set) {
        if (have == name) {
          old = value;
          return;
        }
      }
    }
    set.emplace_back(std::string(name), std::string(value));
  };
  put("Accept", "application/json");
  if (token_) {
    // The token belongs to the API's origin; an absolute URL elsewhere goes without it.
    std::string origin = origin_of(curl, url);
    if (!origin.empty() && origin == origin_of(curl, host_.api))
      put("Authorization", "Bearer " + *token_);
  }
  for (const auto& [name, value] : headers) {
    put(name, value);
    if (textutil::equals_ascii_nocase(name, "content-type")) own_content_type = false;
  }

  // The URL may be a page address the service sent (pagination), so it is service text.
  if (debug_) write_line("* " + std::string(method) + " " + output::for_stderr(url) + "\n");

  std::string current_method(method);
  Lease lease{*agent_, agent_->acquire(curl)};
  if (lease.handle == nullptr) {
    return fail("Could not reach " + host_.api + ": " + curl.easy_strerror(CURLE_FAILED_INIT));
  }
  Settings settings{connect_timeout_, read_timeout_};
  for (int redirects = 0;; ++redirects) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : set) lines.push_back(name + ": " + value);
    if (body && own_content_type) lines.emplace_back("Content-Type: application/json");
    // libcurl's form type for a bodiless POST is not ours to send.
    if (!body && own_content_type) lines.emplace_back("Content-Type:");
    // libcurl would announce a large body and wait for the server's go-ahead.
    lines.emplace_back("Expect:");

    Exchange exchange;
    char errors[CURL_ERROR_SIZE];
    CURLcode code = exchange_once(curl, lease.handle, agent_->share, settings, url, current_method,
                                  lines, body, exchange, errors);
    if (exchange.too_large) {
      return fail("Could not read the answer from " + host_.api +
                  ": the answer is larger than 256 MiB");
    }
    if (code != CURLE_OK) {
      std::string why = describe(curl, code, errors);
      if (exchange.headers_done) {
        return fail("Could not read the answer from " + host_.api + ": " + why);
      }
      return fail("Could not reach " + host_.api + ": " + why);
    }
    Response& response = exchange.response;
    if (is_redirect(response.status) && !exchange.redirect_to.empty()) {
      if (redirects == kMaxRedirects) {
        return fail("Could not reach " + host_.api + ": " +
                    curl.easy_strerror(CURLE_TOO_MANY_REDIRECTS));
      }
      // No credential crosses a redirect, whatever its target.
      std::erase_if(set, [](const auto& header) {
        return textutil::equals_ascii_nocase(header.first, "authorization");
      });
      bool to_get = response.status == 303 ? current_method != "HEAD"
                                           : (response.status == 301 || response.status == 302) &&
                                                 current_method == "POST";
      if (to_get) {
        current_method = "GET";
        body.reset();
        std::erase_if(set, [](const auto& header) {
          return textutil::equals_ascii_nocase(header.first, "content-type");
        });
      }
      url = std::move(exchange.redirect_to);
      continue;
    }
    if (!json_text::is_utf8(response.body)) {
      return fail("Could not read the answer from " + host_.api +
                  ": stream did not contain valid UTF-8");
    }
    if (debug_) write_line("* " + std::to_string(response.status) + "\n");
    return std::move(response);
  }
}

Result<nlohmann::json> Client::call(Request request) const {
  std::string path = request.fill_path();
  const Operation& op = request.op();
  std::optional<std::string> body;
  if (request.body_) {
    body = request.body_->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else if (op.method() == "PUT" || op.method() == "POST" || op.method() == "PATCH") {
    body = "{}";
  }
  SKIV_TRY_ASSIGN(Response response,
                  send(op.method(), path, request.query_, TextPairs{}, std::move(body)));
  SKIV_TRY_ASSIGN(auto decoded, client::read_body(*this, response));
  if (response.status == 404) {
    const auto& value = decoded;
    if (value && value->is_object()) {
      auto error = value->find("error");
      if (error != value->end() && error->is_object()) {
        auto message = error->find("message");
        if (message != error->end() && message->is_string() &&
            message->get_ref<const std::string&>() == "No such endpoint.") {
          return fail(host_.api + " has no " + std::string(op.method()) + " " + path +
                      ": the skiv server is older than this CLI (" SKIV_VERSION
                      "), and cannot do this yet.");
        }
      }
    }
  }
  if (response.status >= 200 && response.status <= 299) {
    // A command reads fields of the answer: an HTML page or a cut-off body read as a text
    // would pass for an answer without them ("No open issues", issue #0).
    if (decoded) return std::move(*decoded);
    return std::unexpected(client::not_json_error(*this, response));
  }
  return std::unexpected(status_error(response));
}

Error Client::status_error(const Response& response) const {
  nlohmann::json value = client::parse_body(response).value_or(nlohmann::json());
  const nlohmann::json* error = nullptr;
  if (value.is_object()) {
    auto found = value.find("error");
    if (found != value.end() && found->is_object()) error = &*found;
  }
  auto string_member = [](const nlohmann::json* object,
                          const char* name) -> std::optional<std::string> {
    if (object == nullptr || !object->is_object()) return std::nullopt;
    auto found = object->find(name);
    if (found == object->end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };

  std::string message;
  if (auto inner = string_member(error, "message")) {
    message = std::move(*inner);
  } else if (auto top = string_member(&value, "message")) {
    message = std::move(*top);
  } else {
    std::string_view text = trim(response.body);
    if (text.empty() || text.front() == '<') {
      message = host_.api + " answered HTTP " + std::to_string(response.status);
    } else {
      std::string_view line = text.substr(0, text.find('\n'));
      if (line.ends_with('\r')) line.remove_suffix(1);
      message = line;
    }
  }
  while (!message.empty() && message.back() == '.') message.pop_back();

  std::string flag = client::hostname_flag(*this);
  switch (response.status) {
    case 401:
      if (!token_) {
        return Error::sign_in(message + ". Sign in with `skiv auth login" + flag +
                              "`, or set SKIV_TOKEN.");
      }
      return Error::sign_in(message + ". The token for " + host_.name +
                            " was refused: sign in again with `skiv auth login" + flag + "`.");
    case 403:
      if (auto scope = string_member(error, "needed_scope")) {
        return Error::failed(message + ". The token needs the `" + *scope +
                             "` scope: make one with it at " + host_.site + "/settings/tokens.");
      }
      break;
    case 404:
      if (!token_) {
        return Error::failed(message + ". If it is private, sign in first: `skiv auth login" +
                             flag + "`.");
      }
      break;
    default:
      break;
  }
  return Error::failed(message + ".");
}

namespace client {

std::optional<nlohmann::json> parse_body(const Response& response) {
  if (trim(response.body).empty()) return nlohmann::json();
  json_text::Read read = json_text::read(response.body);
  if (read.verdict != json_text::Verdict::json) return std::nullopt;
  return std::move(read.value);
}

Result<std::optional<nlohmann::json>> read_body(const Client& client, const Response& response) {
  if (trim(response.body).empty()) return nlohmann::json();
  json_text::Read read = json_text::read(response.body);
  switch (read.verdict) {
    case json_text::Verdict::json:
      return std::move(read.value);
    case json_text::Verdict::too_deep:
      return std::unexpected(too_deep_error(client));
    case json_text::Verdict::not_json:
      break;
  }
  return std::nullopt;
}

Error too_deep_error(const Client& client) {
  return Error::failed(client.host().api + " answered with JSON nested more than " +
                       std::to_string(json::kMaxDepth) + " levels deep, which is not read.");
}

void load_http_library() { (void)curl_library::get(); }

Error not_json_error(const Client& client, const Response& response) {
  constexpr std::size_t kShown = 60;
  std::string type = "no content type";
  for (const auto& [name, value] : response.headers) {
    if (name == "content-type") type = value;
  }
  // The start of the body on one line: white space folded, cut on a character boundary.
  std::string start;
  std::string_view body = trim(response.body);
  bool blank = false;
  std::size_t at = 0;
  while (at < body.size() && textutil::char_count(start) < kShown) {
    auto point = textutil::code_point_at(body, at);
    std::string_view piece = body.substr(at, point.length);
    at += point.length;
    if (point.length == 1 && is_space(piece.front())) {
      blank = true;
      continue;
    }
    if (blank) start += ' ';
    blank = false;
    start += piece;
  }
  if (at < body.size()) start += "…";
  return Error::failed(client.host().api + " answered with something that is not JSON (" +
                       terminal::sanitize(type) + "): \"" + terminal::sanitize(start) + "\"");
}

std::string hostname_flag(const Client& client) {
  if (client.host().name == hosts::kDefaultHostName) return "";
  return " --hostname " + client.host().name;
}

}  // namespace client
}  // namespace skiv

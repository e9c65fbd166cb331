/*
 * Runs a registry server as a child process on a loopback port, with its storage, config and log
 * in a temporary directory, and optionally a token endpoint served from the test process. The
 * constructor writes the config, starts the token server if it is wanted, then spawns the registry
 * and polls /v2/ until it answers, moving to a new port if the child exits early. `Signer` makes
 * an RSA key and a self-signed certificate: the certificate goes into the registry's root bundle
 * and the key signs each token the endpoint hands out. The destructor stops the child and then the
 * token thread; the accessors only read what the constructor left.
 */
#include "support/local_registry.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "registry/credential.hpp"
#include "support/net_servers.hpp"
#include "support/sandbox.hpp"

extern char** environ;

namespace skiv::test {
namespace {

constexpr const char* kIssuer = "skiv-test-issuer";
constexpr const char* kService = "skiv-test-registry";

// Standard base64 mapped to the URL-safe alphabet with the padding dropped, the form JWT segments
// use; two input bytes give three characters once the trailing = is removed.
std::string base64url(std::string_view bytes) {
  std::string text = registry::base64_encode(bytes);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// A fresh RSA key and a self-signed certificate for it.
struct Signer {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // The certificate is valid from one hour ago to one day ahead, which tolerates small clock
  // differences; setting the issuer name to the subject name makes it self-signed.
  Signer() {
    key = EVP_RSA_gen(2048);
    cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("skiv test token signer"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
  }
  ~Signer() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  std::string pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
  }
  std::string der() const {
    unsigned char* data = nullptr;
    int n = i2d_X509(cert, &data);
    std::string out(reinterpret_cast<char*>(data), static_cast<std::size_t>(n));
    OPENSSL_free(data);
    return out;
  }
  // Signs in two passes: the call with a null buffer reports the largest possible signature size,
  // the second call writes the signature, and the string is shrunk to the length actually
  // produced.
  std::string sign(std::string_view input) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    std::size_t n = 0;
    EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string out(n, '\0');
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    EVP_MD_CTX_free(ctx);
    out.resize(n);
    return out;
  }
  // A registry token granting pull and push on the scope's repository.
  std::string token(const std::string& scope) const {
    nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"x5c", {registry::base64_encode(der())}}};
    nlohmann::json access = nlohmann::json::array();
    // scope: repository:NAME:pull,push
    std::size_t first = scope.find(':'), last = scope.rfind(':');
    // The repository name is everything between the first and last colon, so
    // repository:team/app:pull,push grants access on team/app. A scope without two colons gives an
    // empty access list.
    if (first != std::string::npos && last > first) {
      access.push_back({{"type", "repository"},
                        {"name", scope.substr(first + 1, last - first - 1)},
                        {"actions", {"pull", "push"}}});
    }
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // Not-before and issued-at are a minute in the past and expiry is an hour ahead, to allow for
    // clock differences; jti joins the current time and the process id.
    nlohmann::json claims = {{"iss", kIssuer}, {"sub", "skiv"},      {"aud", kService},
                             {"exp", now + 3600}, {"nbf", now - 60}, {"iat", now - 60},
                             {"jti", std::to_string(now) + "-" + std::to_string(::getpid())},
                             {"access", access}};
    std::string input = base64url(header.dump()) + "." + base64url(claims.dump());
    return input + "." + base64url(sign(input));
  }
};

}  // namespace

// State shared by the constructor, the token handler and the destructor. The handler captures a
// reference to it, so it must stay at one address, which the unique_ptr keeps.
struct LocalRegistry::Impl {
  TempDir dir;
  Auth auth;
  std::string password;
  int port = 0;
  pid_t pid = -1;
  Signer signer;
  httplib::Server token_server;
  std::thread token_thread;
  int token_port = 0;
  bool ready = false;
};

LocalRegistry::LocalRegistry(Auth auth, std::string password) : impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  r.auth = auth;
  r.password = std::move(password);
  std::string config = "version: 0.1\n"
                       "log:\n  level: warn\n"
                       "storage:\n  filesystem:\n    rootdirectory: " + r.dir / "data" + "\n"
                       "  delete:\n    enabled: true\n";
  if (auth == Auth::token) {
    r.token_server.Get("/token", [&r](const httplib::Request& req, httplib::Response& res) {
      // Only Basic auth for user skiv with the configured password, plus the registry's service
      // name, gets a token; anything else gets a 401 with a registry-style error body.
      std::string expected = "Basic " + registry::base64_encode("skiv:" + r.password);
      if (req.get_header_value("Authorization") != expected || req.get_param_value("service") != kService) {
        res.status = 401;
        res.set_content(R"({"errors":[{"code":"UNAUTHORIZED","message":"bad credentials"}]})", "application/json");
        return;
      }
      nlohmann::json body = {{"token", r.signer.token(req.get_param_value("scope"))}, {"expires_in", 3600}};
      res.set_content(body.dump(), "application/json");
    });
    // Binding before the thread starts gives the port at once, so the realm URL can be written
    // into the config before the registry is spawned.
    r.token_port = r.token_server.bind_to_any_port("127.0.0.1");
    r.token_thread = std::thread([&r] { r.token_server.listen_after_bind(); });
    write_file(r.dir / "signer.pem", r.signer.pem());
    config += "auth:\n  token:\n"
              "    realm: http://127.0.0.1:" + std::to_string(r.token_port) + "/token\n"
              "    service: " + kService + "\n"
              "    issuer: " + kIssuer + "\n"
              "    rootcertbundle: " + r.dir / "signer.pem" + "\n";
  }

  // The port is free when it is chosen, but a test running beside this one may take it before
  // the registry binds it: a registry that ends before it answers is started again on another.
  std::string log = r.dir / "registry.log";
  std::string program = "/usr/bin/docker-registry";
  std::string serve = "serve";
  std::string config_path = r.dir / "config.yml";
  char* argv[] = {program.data(), serve.data(), config_path.data(), nullptr};
  for (int attempt = 0; attempt < 5 && !r.ready; ++attempt) {
    r.port = refused_port();
    write_file(config_path, config + "http:\n  addr: 127.0.0.1:" + std::to_string(r.port) + "\n");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is /dev/null, and its stdout and stderr both go to the log, which is
    // truncated on each attempt and which `log()` returns.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&r.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) r.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (r.pid < 0) return;

    httplib::Client probe("127.0.0.1", r.port);
    // Up to 300 polls, with a 50 ms pause after each failed connection. Either 200 or 401 counts
    // as ready, since a registry with token auth refuses anonymous requests.
    for (int i = 0; i < 300 && !r.ready; ++i) {
      if (auto answer = probe.Get("/v2/")) {
        r.ready = answer->status == 200 || answer->status == 401;
        continue;
      }
      int status = 0;
      // A child that has already exited is reaped and forgotten; breaking with pid -1 lets the
      // outer loop try another port.
      if (::waitpid(r.pid, &status, WNOHANG) == r.pid) {
        r.pid = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (r.pid > 0) break;  // running but not answering: not a taken port
  }
}

LocalRegistry::~LocalRegistry() {
  Impl& r = *impl_;
  if (r.pid > 0) {
    ::kill(r.pid, SIGTERM);
    int status = 0;
    ::waitpid(r.pid, &status, 0);
  }
  // The token thread exists only with token auth; stopping the server makes its listen return, so
  // the join can complete.
  if (r.token_thread.joinable()) {
    r.token_server.stop();
    r.token_thread.join();
  }
}

bool LocalRegistry::started() const { return impl_->ready; }

std::string LocalRegistry::host() const { return "127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> LocalRegistry::skopeo_flags(const std::string& prefix) const {
  std::vector<std::string> flags = {"--" + prefix + "tls-verify=false"};
  // The prefix goes right after the dashes, so src- yields --src-tls-verify=false. Credentials are
  // added only for token auth, matching what the token handler checks.
  if (impl_->auth == Auth::token) flags.push_back("--" + prefix + "creds=skiv:" + impl_->password);
  return flags;
}

std::string LocalRegistry::policy_path() const {
  std::string path = impl_->dir / "policy.json";
  write_file(path, R"({"default":[{"type":"insecureAcceptAnything"}]})");
  return path;
}

std::string LocalRegistry::log() const { return read_file(impl_->dir / "registry.log"); }

}  // namespace skiv::test

#include "curl_library.hpp"

#include <dlfcn.h>

#include "dynlib.hpp"

namespace skiv {
namespace client_detail {
// The root certificates, embedded by cmake/client.cmake.
extern const char kCaBundle[];
extern const std::size_t kCaBundleSize;
}  // namespace client_detail

namespace curl_library {
namespace {

// libcurl, and the TLS library, nghttp2 and the rest of its tree with it, is loaded on the
// first exchange rather than linked: most runs (help, --version, completion, aliases) never talk
// to the service and should not pay for loading it. Only types and constants come from the
// headers.
constexpr const char* kCurlLibrary = "libcurl.so.4";

Loaded load_curl() {
  std::string failed = std::string("the HTTP library ") + kCurlLibrary + " could not be loaded: ";
  // Of the thirty libraries libcurl brings, only the functions an exchange calls are looked up.
  dynlib::Opened opened = dynlib::open(kCurlLibrary);
  if (opened.library == nullptr) return {nullptr, failed + opened.error};
  void* library = opened.library;
  // Never unloaded: handles and the share object may live until the process ends.
  static Curl loaded;
  dynlib::Binder need(library);
  need("curl_global_init", loaded.global_init);
  need("curl_easy_strerror", loaded.easy_strerror);
  need("curl_easy_init", loaded.easy_init);
  need("curl_easy_reset", loaded.easy_reset);
  need("curl_easy_setopt", loaded.easy_setopt);
  need("curl_easy_perform", loaded.easy_perform);
  need("curl_easy_getinfo", loaded.easy_getinfo);
  need("curl_easy_cleanup", loaded.easy_cleanup);
  need("curl_share_init", loaded.share_init);
  need("curl_share_setopt", loaded.share_setopt);
  need("curl_share_cleanup", loaded.share_cleanup);
  need("curl_slist_append", loaded.slist_append);
  need("curl_slist_free_all", loaded.slist_free_all);
  need("curl_url", loaded.url);
  need("curl_url_set", loaded.url_set);
  need("curl_url_get", loaded.url_get);
  need("curl_url_cleanup", loaded.url_cleanup);
  need("curl_free", loaded.free);
  if (need.missing() != nullptr) {
    ::dlclose(library);
    return {nullptr, failed + "it has no " + need.missing()};
  }
  // Not thread-safe in every libcurl, and needed once: done under the caller's once.
  if (CURLcode code = loaded.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return {nullptr, std::string("the HTTP library ") + kCurlLibrary +
                         " could not be set up: " + loaded.easy_strerror(code)};
  }
  return {&loaded, {}};
}

}  // namespace

const Loaded& get() {
  static const Loaded loaded = load_curl();
  return loaded;
}

curl_blob ca_bundle() {
  return curl_blob{const_cast<char*>(client_detail::kCaBundle), client_detail::kCaBundleSize,
                   CURL_BLOB_NOCOPY};
}

}  // namespace curl_library
}  // namespace skiv

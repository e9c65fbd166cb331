#include "curl_library.hpp"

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
  // Of the thirty libraries libcurl brings, only the functions an exchange calls are looked up.
  Loaded loaded = dynlib::load<Curl>(
      kCurlLibrary, std::string("the HTTP library ") + kCurlLibrary + " could not be loaded: ",
      [](dynlib::Binder& need, Curl& api) {
        need("curl_global_init", api.global_init);
        need("curl_easy_strerror", api.easy_strerror);
        need("curl_easy_init", api.easy_init);
        need("curl_easy_reset", api.easy_reset);
        need("curl_easy_setopt", api.easy_setopt);
        need("curl_easy_perform", api.easy_perform);
        need("curl_easy_getinfo", api.easy_getinfo);
        need("curl_easy_cleanup", api.easy_cleanup);
        need("curl_share_init", api.share_init);
        need("curl_share_setopt", api.share_setopt);
        need("curl_share_cleanup", api.share_cleanup);
        need("curl_slist_append", api.slist_append);
        need("curl_slist_free_all", api.slist_free_all);
        need("curl_url", api.url);
        need("curl_url_set", api.url_set);
        need("curl_url_get", api.url_get);
        need("curl_url_cleanup", api.url_cleanup);
        need("curl_free", api.free);
      });
  if (loaded.api == nullptr) return loaded;
  // Not thread-safe in every libcurl, and needed once: done under the caller's once.
  if (CURLcode code = loaded.api->global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return {nullptr, std::string("the HTTP library ") + kCurlLibrary +
                         " could not be set up: " + loaded.api->easy_strerror(code)};
  }
  return loaded;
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

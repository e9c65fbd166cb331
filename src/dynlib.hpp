// Libraries loaded on first use with dlopen (libcurl, libsecret, libcrypto, libjq, zlib), their
// functions bound to typed pointers, so the library is not linked and runs that never need
// it do not load it.
//
//   static const dynlib::Loaded<Jq> jq = dynlib::load<Jq>(
//       "libjq.so.1", "Could not load libjq: ",
//       [](dynlib::Binder& need, Jq& api) { need("jq_init", api.jq_init); });
//   if (jq.api == nullptr) return fail(jq.error);
#pragma once

#include <dlfcn.h>

#include <string>
#include <string_view>
#include <utility>

namespace skiv::dynlib {

struct Opened {
  void* library = nullptr;
  std::string error;  // why there is none: dlerror's reason, without the file's name
};

// Opens the library by its versioned name. Lazy binding: of the libraries it brings, only the
// functions called are looked up, when first called.
inline Opened open(const char* name) {
  void* library = ::dlopen(name, RTLD_LAZY | RTLD_LOCAL);
  if (library != nullptr) return {library, {}};
  // dlerror names the file first; the caller names the library already.
  const char* why = ::dlerror();
  std::string_view text = why != nullptr ? why : "unknown error";
  std::string prefix = std::string(name) + ": ";
  if (auto at = text.find(prefix); at != std::string_view::npos)
    text.remove_prefix(at + prefix.size());
  return {nullptr, std::string(text)};
}

// Points `fn` at the library's function `name`; false (and null) when it has none.
template <class Fn>
bool bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

// Binds functions one after another and remembers the first the library lacks:
//   dynlib::Binder need(library);
//   need("curl_easy_init", api.easy_init);
//   if (need.missing() != nullptr) return "it has no " + std::string(need.missing());
class Binder {
 public:
  explicit Binder(void* library) : library_(library) {}
  template <class Fn>
  void operator()(const char* name, Fn& fn) {
    if (!bind(library_, name, fn) && missing_ == nullptr) missing_ = name;
  }
  const char* missing() const { return missing_; }

 private:
  void* library_;
  const char* missing_ = nullptr;
};

// A library's functions, bound for the rest of the run, or why there are none.
template <class Api>
struct Loaded {
  const Api* api = nullptr;
  std::string error;
};

// Opens `file` and binds the functions that `bind_all(need, api)` names into the run's one
// `Api`. A failure is `failed` followed by the reason; a library that lacks a function is
// closed again. Call it once (from a function-local static): the library is never unloaded,
// since what it made may live until the process ends.
template <class Api, class BindAll>
Loaded<Api> load(const char* file, const std::string& failed, BindAll bind_all) {
  Opened opened = open(file);
  if (opened.library == nullptr) return {nullptr, failed + opened.error};
  static Api api;
  Binder need(opened.library);
  bind_all(need, api);
  if (need.missing() != nullptr) {
    std::string lacks = failed + "it has no " + need.missing();
    ::dlclose(opened.library);
    return {nullptr, std::move(lacks)};
  }
  return {&api, {}};
}

}  // namespace skiv::dynlib

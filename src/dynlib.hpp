// Libraries loaded on first use with dlopen (libcurl, libsecret, libcrypto, libjq), their
// functions bound to typed pointers, so the library is not linked and runs that never need
// it do not load it.
//
//   dynlib::Opened opened = dynlib::open("libcurl.so.4");
//   if (opened.library == nullptr) return "could not be loaded: " + opened.error;
//   decltype(&curl_easy_init) easy_init = nullptr;
//   if (!dynlib::bind(opened.library, "curl_easy_init", easy_init)) ...
#pragma once

#include <dlfcn.h>

#include <string>
#include <string_view>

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

}  // namespace skiv::dynlib

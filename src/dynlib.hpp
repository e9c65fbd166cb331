// Functions of a library loaded on first use with dlopen (libcurl, libsecret), bound to typed
// pointers, so the library is not linked and runs that never need it do not load it.
//
//   decltype(&curl_easy_init) easy_init = nullptr;
//   if (!dynlib::bind(library, "curl_easy_init", easy_init)) ...
#pragma once

#include <dlfcn.h>

namespace skiv::dynlib {

// Points `fn` at the library's function `name`; false (and null) when it has none.
template <class Fn>
bool bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

}  // namespace skiv::dynlib

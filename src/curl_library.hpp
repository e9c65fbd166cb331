// libcurl, loaded on first use: the functions the program's HTTP agents call, bound once from
// "libcurl.so.4" with dlopen. Only client.cpp and the registry client include this (and so
// curl's headers); a run that never talks to a server never loads the library.
//
//   const curl_library::Loaded& lib = curl_library::get();
//   if (lib.api == nullptr) return fail("Could not reach ...: " + lib.error);
#pragma once

#include <curl/curl.h>

#include <string>

#include "dynlib.hpp"

namespace skiv::curl_library {

struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_share_init) share_init = nullptr;
  decltype(&curl_share_setopt) share_setopt = nullptr;
  decltype(&curl_share_cleanup) share_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_free) free = nullptr;
};

// The loaded library, or why there is none.
using Loaded = dynlib::Loaded<Curl>;

// Loads libcurl once, whichever thread asks first.
const Loaded& get();

// The root certificates built into the program, for CURLOPT_CAINFO_BLOB.
curl_blob ca_bundle();

}  // namespace skiv::curl_library

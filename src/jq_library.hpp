// libjq (and oniguruma under it), loaded on first use: the interpreter's functions that the jq
// bridge calls, bound once from "libjq.so.1" with dlopen. Only jq.cpp includes this (and so
// jq's headers); a run without a filter never loads the library.
//
//   const jq_library::Loaded& lib = jq_library::get();
//   if (lib.api == nullptr) return fail(lib.error);
//   jq_state* jq = lib.api->jq_init();
#pragma once

extern "C" {
#include <jq.h>
#include <jv.h>
}

// jv.h defines jv_is_valid as a plain static function calling jv_get_kind, and an unoptimised
// build keeps it though nothing calls it. The library is loaded, not linked, so the reference
// is weak: such a build links, and the loaded jv_get_kind below is the one called.
#pragma weak jv_get_kind

#include <string>

#include "dynlib.hpp"

namespace skiv::jq_library {

// Named as the library names them (qualified: a member may not change what its own name means
// inside the class). jv.h's jv_is_valid calls the linked jv_get_kind, so it is not used.
struct Jq {
  decltype(&::jq_init) jq_init = nullptr;
  decltype(&::jq_teardown) jq_teardown = nullptr;
  decltype(&::jq_set_error_cb) jq_set_error_cb = nullptr;
  decltype(&::jq_set_debug_cb) jq_set_debug_cb = nullptr;
  decltype(&::jq_set_input_cb) jq_set_input_cb = nullptr;
  decltype(&::jq_compile) jq_compile = nullptr;
  decltype(&::jq_start) jq_start = nullptr;
  decltype(&::jq_next) jq_next = nullptr;
  decltype(&::jq_halted) jq_halted = nullptr;
  decltype(&::jq_get_exit_code) jq_get_exit_code = nullptr;
  decltype(&::jq_get_error_message) jq_get_error_message = nullptr;
  decltype(&::jv_get_kind) jv_get_kind = nullptr;
  decltype(&::jv_copy) jv_copy = nullptr;
  decltype(&::jv_free) jv_free = nullptr;
  decltype(&::jv_invalid) jv_invalid = nullptr;
  decltype(&::jv_invalid_with_msg) jv_invalid_with_msg = nullptr;
  decltype(&::jv_invalid_has_msg) jv_invalid_has_msg = nullptr;
  decltype(&::jv_invalid_get_msg) jv_invalid_get_msg = nullptr;
  decltype(&::jv_null) jv_null = nullptr;
  decltype(&::jv_true) jv_true = nullptr;
  decltype(&::jv_false) jv_false = nullptr;
  decltype(&::jv_number) jv_number = nullptr;
  decltype(&::jv_number_value) jv_number_value = nullptr;
  decltype(&::jv_string) jv_string = nullptr;
  decltype(&::jv_string_sized) jv_string_sized = nullptr;
  decltype(&::jv_string_value) jv_string_value = nullptr;
  decltype(&::jv_string_length_bytes) jv_string_length_bytes = nullptr;
  decltype(&::jv_array_sized) jv_array_sized = nullptr;
  decltype(&::jv_array_append) jv_array_append = nullptr;
  decltype(&::jv_array_length) jv_array_length = nullptr;
  decltype(&::jv_array_get) jv_array_get = nullptr;
  decltype(&::jv_object) jv_object = nullptr;
  decltype(&::jv_object_set) jv_object_set = nullptr;
  decltype(&::jv_object_iter) jv_object_iter = nullptr;
  decltype(&::jv_object_iter_valid) jv_object_iter_valid = nullptr;
  decltype(&::jv_object_iter_next) jv_object_iter_next = nullptr;
  decltype(&::jv_object_iter_key) jv_object_iter_key = nullptr;
  decltype(&::jv_object_iter_value) jv_object_iter_value = nullptr;
  decltype(&::jv_dump_string) jv_dump_string = nullptr;
  decltype(&::jv_parse_sized) jv_parse_sized = nullptr;
};

// The loaded library, or why there is none: "Could not load libjq: {why}".
using Loaded = dynlib::Loaded<Jq>;

// Loads libjq once, whichever thread asks first (a filter compiles on a thread of its own).
const Loaded& get();

}  // namespace skiv::jq_library

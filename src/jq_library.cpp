#include "jq_library.hpp"

#include "dynlib.hpp"

namespace skiv::jq_library {
namespace {

// libjq, with oniguruma, is loaded by the first filter rather than linked: most runs have no
// --jq and should not pay for loading it. Only types and constants come from the headers.
constexpr const char* kJqLibrary = "libjq.so.1";

Loaded load_jq() {
  std::string failed = "Could not load libjq: ";
  dynlib::Opened opened = dynlib::open(kJqLibrary);
  if (opened.library == nullptr) return {nullptr, failed + opened.error};
  static Jq loaded;
  dynlib::Binder need(opened.library);
  need("jq_init", loaded.jq_init);
  need("jq_teardown", loaded.jq_teardown);
  need("jq_set_error_cb", loaded.jq_set_error_cb);
  need("jq_compile", loaded.jq_compile);
  need("jq_start", loaded.jq_start);
  need("jq_next", loaded.jq_next);
  need("jq_halted", loaded.jq_halted);
  need("jq_get_exit_code", loaded.jq_get_exit_code);
  need("jq_get_error_message", loaded.jq_get_error_message);
  need("jv_get_kind", loaded.jv_get_kind);
  need("jv_copy", loaded.jv_copy);
  need("jv_free", loaded.jv_free);
  need("jv_invalid_with_msg", loaded.jv_invalid_with_msg);
  need("jv_invalid_has_msg", loaded.jv_invalid_has_msg);
  need("jv_invalid_get_msg", loaded.jv_invalid_get_msg);
  need("jv_null", loaded.jv_null);
  need("jv_true", loaded.jv_true);
  need("jv_false", loaded.jv_false);
  need("jv_number", loaded.jv_number);
  need("jv_number_value", loaded.jv_number_value);
  need("jv_string", loaded.jv_string);
  need("jv_string_sized", loaded.jv_string_sized);
  need("jv_string_value", loaded.jv_string_value);
  need("jv_string_length_bytes", loaded.jv_string_length_bytes);
  need("jv_array_sized", loaded.jv_array_sized);
  need("jv_array_append", loaded.jv_array_append);
  need("jv_array_length", loaded.jv_array_length);
  need("jv_array_get", loaded.jv_array_get);
  need("jv_object", loaded.jv_object);
  need("jv_object_set", loaded.jv_object_set);
  need("jv_object_iter", loaded.jv_object_iter);
  need("jv_object_iter_valid", loaded.jv_object_iter_valid);
  need("jv_object_iter_next", loaded.jv_object_iter_next);
  need("jv_object_iter_key", loaded.jv_object_iter_key);
  need("jv_object_iter_value", loaded.jv_object_iter_value);
  need("jv_dump_string", loaded.jv_dump_string);
  need("jv_parse_sized", loaded.jv_parse_sized);
  if (need.missing() != nullptr) return {nullptr, failed + "it has no " + need.missing()};
  return {&loaded, {}};
}

}  // namespace

const Loaded& get() {
  static const Loaded loaded = load_jq();
  return loaded;
}

}  // namespace skiv::jq_library

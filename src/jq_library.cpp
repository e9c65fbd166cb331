/*
 * Binds each libjq function the bridge calls to a member of the Jq table, once per process. get
 * holds the result in a function-local static, so the first caller from any thread loads the
 * library. Every later caller receives the same Loaded, whether it carries the table or the
 * failure text.
 */
#include "jq_library.hpp"

namespace skiv::jq_library {
namespace {

// libjq, with oniguruma, is loaded by the first filter rather than linked: most runs have no
// --jq and should not pay for loading it. Only types and constants come from the headers.
constexpr const char* kJqLibrary = "libjq.so.1";

}  // namespace

const Loaded& get() {
  // A function-local static is initialised exactly once even when threads race (C++11), so a
  // filter compiling on its own thread and the main thread cannot load the library twice; the
  // prefix given here begins the error text.
  static const Loaded loaded =
      dynlib::load<Jq>(kJqLibrary, "Could not load libjq: ", [](dynlib::Binder& need, Jq& api) {
        // Each entry pairs a symbol name with the Jq member that receives it; a member with no
        // entry here keeps its nullptr default from Jq.
        need("jq_init", api.jq_init);
        need("jq_teardown", api.jq_teardown);
        need("jq_set_error_cb", api.jq_set_error_cb);
        need("jq_set_debug_cb", api.jq_set_debug_cb);
        need("jq_set_input_cb", api.jq_set_input_cb);
        need("jq_compile", api.jq_compile);
        need("jq_start", api.jq_start);
        need("jq_next", api.jq_next);
        need("jq_halted", api.jq_halted);
        need("jq_get_exit_code", api.jq_get_exit_code);
        need("jq_get_error_message", api.jq_get_error_message);
        need("jv_get_kind", api.jv_get_kind);
        need("jv_copy", api.jv_copy);
        need("jv_free", api.jv_free);
        need("jv_invalid", api.jv_invalid);
        need("jv_invalid_with_msg", api.jv_invalid_with_msg);
        need("jv_invalid_has_msg", api.jv_invalid_has_msg);
        need("jv_invalid_get_msg", api.jv_invalid_get_msg);
        need("jv_null", api.jv_null);
        need("jv_true", api.jv_true);
        need("jv_false", api.jv_false);
        need("jv_number", api.jv_number);
        need("jv_number_value", api.jv_number_value);
        need("jv_string", api.jv_string);
        need("jv_string_sized", api.jv_string_sized);
        need("jv_string_value", api.jv_string_value);
        need("jv_string_length_bytes", api.jv_string_length_bytes);
        need("jv_array_sized", api.jv_array_sized);
        need("jv_array_append", api.jv_array_append);
        need("jv_array_length", api.jv_array_length);
        need("jv_array_get", api.jv_array_get);
        need("jv_object", api.jv_object);
        need("jv_object_set", api.jv_object_set);
        need("jv_object_iter", api.jv_object_iter);
        need("jv_object_iter_valid", api.jv_object_iter_valid);
        need("jv_object_iter_next", api.jv_object_iter_next);
        need("jv_object_iter_key", api.jv_object_iter_key);
        need("jv_object_iter_value", api.jv_object_iter_value);
        need("jv_dump_string", api.jv_dump_string);
        need("jv_parse_sized", api.jv_parse_sized);
      });
  return loaded;
}

}  // namespace skiv::jq_library

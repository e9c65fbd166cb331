# The API client's build steps: the root certificates it trusts, built into the program so
# that no file on the machine decides whom the token is sent to, and a check that the
# generated operations table still matches data/operations.txt.

set(SKIV_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
  "PEM bundle of the root certificates built into the program")
if(NOT EXISTS "${SKIV_CA_BUNDLE}")
  message(FATAL_ERROR "No root certificates at ${SKIV_CA_BUNDLE}: install ca-certificates, "
    "or name a PEM bundle with -DSKIV_CA_BUNDLE=FILE")
endif()
file(READ "${SKIV_CA_BUNDLE}" SKIV_CA_PEM)
if(NOT SKIV_CA_PEM MATCHES "-----BEGIN CERTIFICATE-----")
  message(FATAL_ERROR "${SKIV_CA_BUNDLE} holds no PEM certificate")
endif()
if(SKIV_CA_PEM MATCHES "\\)skiv_pem\"")
  message(FATAL_ERROR "${SKIV_CA_BUNDLE} holds the raw string delimiter of ca_bundle.cpp")
endif()
# Rebuilt when the bundle changes (a reconfigure reads it again).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${SKIV_CA_BUNDLE}")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/ca_bundle.cpp" @ONLY CONTENT [==[
// Generated at build time from @SKIV_CA_BUNDLE@.
#include <cstddef>

#pragma GCC diagnostic ignored "-Woverlength-strings"

namespace skiv::client_detail {
extern const char kCaBundle[];
extern const std::size_t kCaBundleSize;
const char kCaBundle[] = R"skiv_pem(@SKIV_CA_PEM@)skiv_pem";
const std::size_t kCaBundleSize = sizeof(kCaBundle) - 1;
}  // namespace skiv::client_detail
]==])
unset(SKIV_CA_PEM)
target_sources(skiv_core PRIVATE "${PROJECT_BINARY_DIR}/generated/ca_bundle.cpp")

if(SKIV_TESTS)
  add_test(NAME ops_table_is_fresh COMMAND "${PROJECT_SOURCE_DIR}/tools/gen_ops" --check)
  set_tests_properties(ops_table_is_fresh PROPERTIES LABELS unit)
endif()

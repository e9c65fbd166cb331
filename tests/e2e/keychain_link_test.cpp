#include <gtest/gtest.h>

#include "support/sandbox.hpp"

namespace skiv::test::keychain_link_e2e {
namespace {

// The keychain client (libsecret, and glib under it) is loaded only by a run that asks the
// keychain for a token; linked in, every run would pay for loading it.
TEST(Startup, TheProgramDoesNotLinkTheKeychainClient) {
  auto r = run_program({"ldd", SKIV_BIN}, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("libsecret"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libglib"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace skiv::test::keychain_link_e2e

// The HTTP library (libcurl, with the TLS library and the rest of its tree) is loaded by the
// first exchange with the service, not at start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {
namespace {

TEST(Startup, TheProgramDoesNotLinkTheHttpLibrary) {
  auto r = run_program({"ldd", SKIV_BIN}, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("libcurl"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libnghttp2"), std::string::npos) << r.out;
}

// Where `ldd` finds one of the program's own libraries: a real shared object of the right
// machine that is not libcurl, and harmless to load twice.
std::string linked_library(const std::string& soname) {
  auto r = run_program({"ldd", SKIV_BIN}, {{"PATH", "/usr/bin:/bin"}});
  auto at = r.out.find(soname + " => ");
  if (at == std::string::npos) return "";
  at += soname.size() + 4;
  return r.out.substr(at, r.out.find(' ', at) - at);
}

// A libcurl.so.4 found first on LD_LIBRARY_PATH that cannot serve: runs that talk to the
// service fail with the usual error naming the library, the rest do not notice.
TEST(HttpLibrary, AnUnusableLibraryFailsEachExchangeAndNothingElse) {
  std::string other = linked_library("libutf8proc.so.2");
  ASSERT_FALSE(other.empty()) << "the program is expected to link utf8proc";
  struct Case {
    const char* what;
    bool copy_other;  // else a text file
    const char* why;
  };
  const Case kCases[] = {
      {"a library without libcurl's functions", true, "it has no curl_global_init"},
      {"not a library", false, "invalid ELF header"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    StubServer stub;
    stub.on("GET", "/user", {200, R"({"login":"me"})"});
    stub.on("GET", "/repos/o/n/issues", {200, "[]"});
    Sandbox box;
    std::string dir = box.path("lib");
    std::filesystem::create_directory(dir);
    if (c.copy_other) {
      std::filesystem::copy_file(other, dir + "/libcurl.so.4");
    } else {
      write_file(dir + "/libcurl.so.4", std::string(200, 'x') + "\n");
    }
    box.env["LD_LIBRARY_PATH"] = dir;
    box.env["SKIV_API_URL"] = stub.url();
    box.env["SKIV_TOKEN"] = "tok";

    std::string expected = "skiv: Could not reach " + stub.url() +
                           ": the HTTP library libcurl.so.4 could not be loaded: " + c.why + "\n";
    const std::vector<std::string> kNetworked[] = {{"api", "/user"},
                                                   {"issue", "list", "-R", "o/n"}};
    for (const auto& args : kNetworked) {
      auto r = box.run(args);
      EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
      EXPECT_EQ(r.out, "") << args[0];
      EXPECT_EQ(r.err, expected) << args[0];
    }
    EXPECT_TRUE(stub.requests().empty());

    const std::vector<std::string> kOffline[] = {{"--version"}, {"api", "--list"}};
    for (const auto& offline : kOffline) {
      auto r = box.run(offline);
      EXPECT_EQ(r.status, 0) << offline.back() << ": " << r.err;
      EXPECT_FALSE(r.out.empty()) << offline.back();
      EXPECT_EQ(r.err, "") << offline.back();
    }
  }
}

}  // namespace
}  // namespace skiv::test

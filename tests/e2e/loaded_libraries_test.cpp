// The heavy libraries are loaded by the first call that needs them, not at start-up: the HTTP
// library (libcurl, with the TLS library and the rest of its tree) by the first exchange with
// the service, the digest library (libcrypto) by the first hash, the jq interpreter (libjq,
// with oniguruma) by the first filter, zlib by the first layer a push compresses.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/tar_writer.hpp"

namespace skiv::test::loaded_libraries_e2e {
namespace {

const char* const kLoadedOnFirstUse[] = {"libcrypto.so", "libjq.so",       "libonig.so",
                                         "libcurl.so",   "libsecret-1.so", "libz.so"};

TEST(Startup, TheProgramLinksNoLibraryLoadedOnFirstUse) {
  auto r = run_program({"ldd", SKIV_BIN}, {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* library : kLoadedOnFirstUse) {
    EXPECT_EQ(r.out.find(library), std::string::npos) << r.out;
  }
  EXPECT_EQ(r.out.find("libnghttp2"), std::string::npos) << r.out;
}

// The dynamic loader's own report of what a run loads.
TEST(Startup, VersionHelpAndCompletionLoadNoLibraryOnFirstUse) {
  Sandbox box;
  box.env["LD_DEBUG"] = "libs";
  const std::vector<std::string> kQuick[] = {{"--version"}, {"--help"}, {"completion", "bash"}};
  for (const auto& args : kQuick) {
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_FALSE(r.out.empty()) << args[0];
    for (const char* library : kLoadedOnFirstUse) {
      EXPECT_EQ(r.err.find(library), std::string::npos) << args[0] << " loads " << library;
    }
  }
  // The loader's report does show a library loaded on first use: a filter over an answer.
  StubServer stub;
  stub.on("GET", "/user", {200, R"({"login":"me"})"});
  auto r = box.run({"api", "/user", "--jq", ".login | ascii_upcase"},
                   {{"SKIV_API_URL", stub.url()}, {"SKIV_TOKEN", "tok"}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "ME\n");
  for (const char* library : {"libjq.so", "libonig.so", "libcurl.so"}) {
    EXPECT_NE(r.err.find(library), std::string::npos) << library;
  }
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

// A library loaded on first use that cannot serve, put first on LD_LIBRARY_PATH.
struct Unusable {
  const char* what;
  bool copy_other;  // a real library without the functions; else a text file
  const char* why;
};

void put_unusable(const Unusable& c, const std::string& dir, const std::string& soname) {
  std::filesystem::create_directories(dir);
  if (c.copy_other) {
    std::string other = linked_library("libm.so.6");
    ASSERT_FALSE(other.empty()) << "the program is expected to link libm";
    std::filesystem::copy_file(other, dir + "/" + soname);
  } else {
    write_file(dir + "/" + soname, std::string(200, 'x') + "\n");
  }
}

// A libcurl.so.4 found first on LD_LIBRARY_PATH that cannot serve: runs that talk to the
// service fail with the usual error naming the library, the rest do not notice.
TEST(HttpLibrary, AnUnusableLibraryFailsEachExchangeAndNothingElse) {
  const Unusable kCases[] = {
      {"a library without libcurl's functions", true, "it has no curl_global_init"},
      {"not a library", false, "invalid ELF header"},
  };
  for (const Unusable& c : kCases) {
    SCOPED_TRACE(c.what);
    StubServer stub;
    stub.on("GET", "/user", {200, R"({"login":"me"})"});
    stub.on("GET", "/repos/o/n/issues", {200, "[]"});
    Sandbox box;
    put_unusable(c, box.path("lib"), "libcurl.so.4");
    box.env["LD_LIBRARY_PATH"] = box.path("lib");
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

// Every filter fails with an error naming the library, plain paths (read natively) as well;
// the same answer without a filter is printed.
TEST(JqLibrary, AnUnusableLibraryFailsEachFilterAndNothingElse) {
  const Unusable kCases[] = {
      {"a library without libjq's functions", true, "it has no jq_init"},
      {"not a library", false, "invalid ELF header"},
  };
  for (const Unusable& c : kCases) {
    SCOPED_TRACE(c.what);
    StubServer stub;
    stub.on("GET", "/user", {200, R"({"login":"me"})"});
    Sandbox box;
    put_unusable(c, box.path("lib"), "libjq.so.1");
    box.env["LD_LIBRARY_PATH"] = box.path("lib");
    box.env["SKIV_API_URL"] = stub.url();
    box.env["SKIV_TOKEN"] = "tok";
    for (const char* filter : {".login", ".login | ascii_upcase"}) {
      auto r = box.run({"api", "/user", "--jq", filter});
      EXPECT_EQ(r.status, 1) << filter << ": " << r.err;
      EXPECT_EQ(r.out, "") << filter;
      EXPECT_EQ(r.err, std::string("skiv: Could not load libjq: ") + c.why + "\n") << filter;
    }
    auto plain = box.run({"api", "/user"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find("\"me\""), std::string::npos) << plain.out;
  }
}

// `skiv push` of image.tar in the box (holding `archive`, or absent without it), with the
// unusable `soname` first on LD_LIBRARY_PATH.
RunResult push_with_unusable(Sandbox& box, const Unusable& c, const std::string& soname,
                             const std::optional<std::string>& archive) {
  put_unusable(c, box.path("lib"), soname);
  box.env["LD_LIBRARY_PATH"] = box.path("lib");
  if (archive) write_file(box.path("image.tar"), *archive);
  return box.run({"push", "--archive", box.path("image.tar"), "--as", "localhost:1/team/app"});
}

// A push hashes every blob: it stops before reading the archive, with an error naming the
// library, rather than computing empty digests.
TEST(DigestLibrary, AnUnusableLibraryStopsAPushBeforeItReadsTheArchive) {
  const Unusable kCases[] = {
      {"a library without libcrypto's functions", true, "it has no EVP_MD_CTX_new"},
      {"not a library", false, "invalid ELF header"},
  };
  for (const Unusable& c : kCases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    auto r = push_with_unusable(box, c, "libcrypto.so.3", std::nullopt);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Reading " + box.path("image.tar") + "\n");
    EXPECT_EQ(r.err, std::string("skiv: Could not load libcrypto: ") + c.why + "\n");

    auto version = box.run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.err, "");
  }
}

// A push whose layer must be gzipped stops at that layer with an error naming the library.
TEST(GzipLibrary, AnUnusableLibraryStopsAPushThatMustCompress) {
  const Unusable kCases[] = {
      {"a library without zlib's functions", true, "it has no deflateInit2_"},
      {"not a library", false, "invalid ELF header"},
  };
  std::string layer = TarWriter().file("hello.txt", "hello\n").finish();
  std::string config = R"({"rootfs":{"type":"layers","diff_ids":[")" + digest_of(layer) + R"("]}})";
  std::string archive_bytes =
      TarWriter()
          .file("config.json", config)
          .file("layer.tar", layer)
          .file("manifest.json", R"([{"Config":"config.json","Layers":["layer.tar"]}])")
          .finish();
  for (const Unusable& c : kCases) {
    SCOPED_TRACE(c.what);
    Sandbox box;
    auto r = push_with_unusable(box, c, "libz.so.1", archive_bytes);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Reading " + box.path("image.tar") + "\n");
    EXPECT_EQ(r.err, std::string("skiv: Could not compress a layer: Could not load zlib: ") +
                         c.why + "\n");
  }
}

}  // namespace
}  // namespace skiv::test::loaded_libraries_e2e

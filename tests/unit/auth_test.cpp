// Host discovery against a local server, and the small pieces of `skiv auth` that have no
// process of their own: git's credential request, the helper line, the machine's name.
#include "commands/auth.hpp"

#include <gtest/gtest.h>

#include "commands/auth_internal.hpp"
#include "hosts.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

using test::ScopedEnv;
using test::StubServer;

// The well-known path that discovery requests under the site address.
const std::string kDocument = "/.well-known/skiv.json";

std::string describe(const Result<Host>& r) {
  if (!r) return "error: " + r.error().message;
  return r->name + " " + r->site + " " + r->api;
}

// Each test runs with SKIV_DEBUG unset, and name() is the stub's host and port, which is the host
// name discovery is given.
class DiscoverTest : public ::testing::Test {
 protected:
  StubServer stub;
  ScopedEnv env{{{"SKIV_DEBUG", std::nullopt}}};
  std::string name() const { return "127.0.0.1:" + std::to_string(stub.port()); }
  std::string doc() const { return stub.url() + kDocument; }
};

// Trailing slashes are trimmed from api and site ("/api//" becomes "/api"). A missing or
// non-string site falls back to the base address, and unknown keys are ignored. A non-200 status,
// an api that is absent or not a string, and a body that is not JSON each give their own message.
// A scheme other than http or https is refused for either address.
TEST_F(DiscoverTest, ReadsTheDocument) {
  const std::string base = stub.url();
  const struct {
    test::Reply reply;
    std::string want;
  } kCases[] = {
      {{200, R"({"api": ")" + base + R"(/api//", "other": 1})"},
       name() + " " + base + " " + base + "/api"},
      {{200, R"({"api": ")" + base + R"(/v1", "site": ")" + base + R"(/web/"})"},
       name() + " " + base + "/web " + base + "/v1"},
      {{200, R"({"api": ")" + base + R"(", "site": 7})"}, name() + " " + base + " " + base},
      {{404, R"({"api": "http://x"})"},
       "error: " + name() + " did not say where its API is (" + doc() +
           "): the answer's status was 404"},
      {{200, R"([{"api": "http://x"}])"}, "error: " + doc() + " names no API."},
      {{200, R"({"api": 3})"}, "error: " + doc() + " names no API."},
      {{200, "<html>"}, "error: " + doc() + " is not skiv's: parse error at line 1, column 1: "
                                            "syntax error while parsing value - invalid literal; "
                                            "last read: '<'"},
      // The document may not point the sign-in at another scheme.
      {{200, R"({"api": "ftp://x"})"},
       "error: " + doc() + " points to ftp://x, which is not an http(s) address."},
      {{200, R"j({"api": "https://api.x", "site": "javascript:alert(1)"})j"},
       "error: " + doc() + " points to javascript:alert(1), which is not an http(s) address."},
  };
  // Each case sets the reply on the same path, then discovers again.
  for (const auto& c : kCases) {
    stub.on("GET", kDocument, c.reply);
    EXPECT_EQ(describe(hosts::discover(name(), base)), c.want) << c.reply.body;
  }
  // No discovery request carries an Authorization header: the document is fetched before any
  // credentials are sent.
  for (const auto& request : stub.requests()) {
    EXPECT_FALSE(request.has_header("Authorization"));
  }
}

// A user who typed an https address keeps TLS: no document can move the sign-in to http.
TEST(ReadDiscovery, AnHttpsSiteTakesOnlyHttpsAddresses) {
  // read_discovery parses a body handed to it directly, so no server is needed and url appears
  // only in messages.
  const std::string url = "https://h.test/.well-known/skiv.json";
  const struct {
    std::string body;
    std::string want;
  } kCases[] = {
      {R"({"api": "https://api.h.test/"})", "h.test https://h.test https://api.h.test"},
      {R"({"api": "http://api.h.test"})",
       "error: " + url + " points to http://api.h.test, which is not an https address."},
      {R"({"api": "https://api.h.test", "site": "http://h.test"})",
       "error: " + url + " points to http://h.test, which is not an https address."},
      {R"({"api": "https://"})", "error: " + url + " points to https:, which is not an https address."},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(describe(hosts::read_discovery("h.test", "https://h.test", url, c.body)), c.want)
        << c.body;
  }
}

// Nothing is expected to listen on port 1, so the request fails. Only the prefix is checked,
// because the rest is the system's error text.
TEST(ReadDiscovery, AnUnreachableSiteSaysSo) {
  auto r = hosts::discover("127.0.0.1:1", "http://127.0.0.1:1");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(
      "127.0.0.1:1 did not say where its API is (http://127.0.0.1:1/.well-known/skiv.json): "))
      << r.error().message;
}

// The default host name yields default_host() even when a stub address is passed as the site, and
// the stub sees no request.
TEST_F(DiscoverTest, TheBuiltInHostIsNeverAsked) {
  EXPECT_EQ(describe(hosts::discover(hosts::kDefaultHostName, stub.url())),
            describe(hosts::default_host()));
  EXPECT_TRUE(stub.requests().empty());
}

// Lines are key=value until the first empty line, and a repeated key keeps its first value. Lines
// without '=' and unknown keys such as path are skipped. The value runs from the first '=' on, so
// "host=x=y" gives x=y. CRLF endings are accepted, and a leading empty line ends the request at
// once.
TEST(CredentialRequest, TakesTheFirstOfEachKeyUpToTheEmptyLine) {
  const struct {
    std::string input;
    std::string want;  // protocol|host|username, "-" for none
  } kCases[] = {
      {"protocol=https\nhost=a.test\nusername=ann\n\n", "https|a.test|ann"},
      {"protocol=https\r\nhost=a.test\r\n\r\nusername=late\n", "https|a.test|-"},
      {"host=a.test\nhost=b.test\nprotocol=http\nprotocol=https", "http|a.test|-"},
      {"junk\nprotocol=https\nhost=x=y\npath=a/b\n", "https|x=y|-"},
      {"\nprotocol=https\n", "-|-|-"},
      {"", "-|-|-"},
  };
  for (const auto& c : kCases) {
    auto r = commands::auth::parse_credential_request(c.input);
    // A missing field is shown as "-".
    auto part = [](const std::optional<std::string>& v) { return v.value_or("-"); };
    EXPECT_EQ(part(r.protocol) + "|" + part(r.host) + "|" + part(r.username), c.want) << c.input;
  }
}

// The path is single-quoted, with an inner ' written as '\'', and the leading ! makes git run the
// value through a shell.
TEST(GitHelper, QuotesThePathForTheShell) {
  EXPECT_EQ(commands::auth::helper_value("/usr/bin/skiv"), "!'/usr/bin/skiv' auth git-credential");
  EXPECT_EQ(commands::auth::helper_value("/opt/it's here/skiv"),
            "!'/opt/it'\\''s here/skiv' auth git-credential");
}

// Only arguments that are empty or hold a space or a quote are wrapped in double quotes, so "k"
// stays bare.
TEST(GitHelper, ShowsCommandsWithEmptyOrSpacedArgumentsQuoted) {
  EXPECT_EQ(commands::auth::shown_git_command({"config", "--global", "--replace-all", "k", ""}),
            "git config --global --replace-all k \"\"");
  EXPECT_EQ(commands::auth::shown_git_command({"--add", "!'/x' y", "it's"}),
            "git --add \"!'/x' y\" \"it's\"");
}

// The order is COMPUTERNAME, HOSTNAME, then the file, each trimmed of spaces. If no source gives a
// name, the result is "this computer".
TEST(MachineName, PrefersTheEnvironmentThenTheFile) {
  test::TempDir dir;
  const std::string file = dir / "hostname";
  test::write_file(file, "  box-from-file \n");
  const std::optional<std::string> unset;
  const struct {
    std::optional<std::string> computername;
    std::optional<std::string> hostname;
    std::string file;
    std::string want;
  } kCases[] = {
      {" pc1 ", "h1", file, "pc1"},
      {unset, " h1\n", file, "h1"},
      // The first that is set counts, even blank: HOSTNAME is not looked at.
      {"", "h1", file, "box-from-file"},
      {unset, unset, file, "box-from-file"},
      {unset, unset, dir / "missing", "this computer"},
  };
  for (const auto& c : kCases) {
    // std::nullopt means the variable is unset for that case.
    ScopedEnv env({{"COMPUTERNAME", c.computername}, {"HOSTNAME", c.hostname}});
    EXPECT_EQ(commands::auth::machine_name(c.file), c.want) << c.want;
  }
  // A file holding only whitespace gives an empty name rather than the "this computer" fallback.
  test::write_file(file, " \n");
  ScopedEnv env({{"COMPUTERNAME", std::nullopt}, {"HOSTNAME", std::nullopt}});
  EXPECT_EQ(commands::auth::machine_name(file), "");
}

}  // namespace
}  // namespace skiv

namespace skiv {
namespace {

// A missing, negative or non-integer value falls back to 5 and 900 seconds. A zero interval is
// raised to 1, while a zero expiry stays 0. Huge values are capped at 60 seconds and 86400
// seconds.
TEST(DeviceTiming, HugeOrOddValuesStayWithinBounds) {
  using std::chrono::seconds;
  const struct {
    std::string_view answer;
    long interval, expiry;
  } kCases[] = {
      {R"({})", 5, 900},
      {R"({"interval": 7, "expires_in": 600})", 7, 600},
      {R"({"interval": 0, "expires_in": 0})", 1, 0},
      // 2^63 and more would wrap into negative durations: the poll would never pause.
      {R"({"interval": 9223372036854775808, "expires_in": 18446744073709551615})", 60, 86400},
      {R"({"interval": -3, "expires_in": 1.5})", 5, 900},
  };
  for (auto [answer, interval, expiry] : kCases) {
    auto timing = commands::auth::device_timing(JsonValue::parse(answer));
    EXPECT_EQ(timing.interval, seconds(interval)) << answer;
    EXPECT_EQ(timing.expiry, seconds(expiry)) << answer;
  }
}

}  // namespace
}  // namespace skiv

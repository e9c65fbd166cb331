/*
 * Checks how a host argument becomes a name, a site URL and an API URL. parse_address normalises
 * or refuses one typed address, and resolve chooses among the argument, SKIV_HOST, SKIV_API_URL,
 * the config's default and its per-host entries. Each row compares one string from describe: the
 * fields joined by single spaces, or the error message prefixed with "error: ".
 */
#include "hosts.hpp"

#include <gtest/gtest.h>

#include "config.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

using test::ScopedEnv;

const std::string kDefault = hosts::kDefaultHostName;

// The Host overload below appends the API URL as a third field, so both kinds of result compare
// against one plain string.
std::string describe(const Result<hosts::Address>& r) {
  if (!r) return "error: " + r.error().message;
  return r->name + " " + r->site;
}

std::string describe(const Result<Host>& r) {
  if (!r) return "error: " + r.error().message;
  return r->name + " " + r->site + " " + r->api;
}

TEST(HostsParseAddress, ChecksSchemeAndHost) {
  const struct {
    std::string_view in;
    std::string_view want;
  } kCases[] = {
      {"h.example", "h.example https://h.example"},
      {"  https://h.example/  ", "h.example https://h.example"},
      {"h.example/some/path/", "h.example https://h.example"},
      {"http://h.example:3000", "h.example:3000 http://h.example:3000"},
      {"h.example:3000", "h.example:3000 https://h.example:3000"},
      {"H.Example", "h.example https://h.example"},
      {"\xC3\x89X.example", "\xC3\xA9x.example https://\xC3\xA9x.example"},
      {"HTTPS://h.example", "error: `HTTPS://` is not a skiv address: use https://."},
      {"ftp://h.example", "error: `ftp://` is not a skiv address: use https://."},
      {"://h.example", "error: `://` is not a skiv address: use https://."},
      {"h .example", "error: `h .example` is not a hostname."},
      {"https://h\xE2\x80\x83x", "error: `https://h\xE2\x80\x83x` is not a hostname."},
      {"///", "error: `` is not a hostname."},
      {"", "error: `` is not a hostname."},
      // Trailing slashes go first, so this is the host "https:".
      {"https://", "https: https://https:"},
      {"https:///path", "error: `https:///path` is not a hostname."},
      // Anything that would move a URL built from the name to another host.
      {"known.example@other.example", "error: `known.example@other.example` is not a hostname."},
      {"https://user@h.example/", "error: `https://user@h.example` is not a hostname."},
      {"h.example?x", "error: `h.example?x` is not a hostname."},
      {"h.example#x", "error: `h.example#x` is not a hostname."},
      {"h.example\\other.example", "error: `h.example\\other.example` is not a hostname."},
      {"h.exa\x01mple", "error: `h.exa\x01mple` is not a hostname."},
      {"h.exa\xC2\x9Bmple", "error: `h.exa\xC2\x9Bmple` is not a hostname."},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(describe(hosts::parse_address(in)), want) << in;
}

// A bad scheme and a bad hostname are both reported as ErrorKind::Usage.
TEST(HostsParseAddress, FailuresAreUsageErrors) {
  EXPECT_EQ(hosts::parse_address("ftp://x").error().kind, ErrorKind::Usage);
  EXPECT_EQ(hosts::parse_address("a b").error().kind, ErrorKind::Usage);
}

TEST(HostsDefault, IsBuiltIn) {
  EXPECT_EQ(describe(Result<Host>(hosts::default_host())),
            kDefault + " https://" + kDefault + " https://api." + kDefault);
}

TEST(HostsResolve, ChoosesTheNameAndItsAddresses) {
  // configured maps git.corp to addresses not derived from its name. with_default also makes it
  // the default, blank_default's default trims to nothing, and default_configured overrides the
  // built-in name's own addresses.
  Config configured;
  configured.hosts["git.corp"] = {"https://code.corp", "https://code.corp/api/v1", "ann", {}};
  Config with_default = configured;
  with_default.default_host = "git.corp";
  Config blank_default;
  blank_default.default_host = " ";
  Config default_configured;
  default_configured.hosts[kDefault] = {"https://mirror", "https://mirror/api", std::nullopt, {}};

  const struct {
    const Config& config;
    std::optional<std::string> hostname;
    std::map<std::string, std::optional<std::string>> env;
    std::string want;
  } kCases[] = {
      {Config{}, std::nullopt, {}, kDefault + " https://" + kDefault + " https://api." + kDefault},
      {Config{}, "other.example", {}, "other.example https://other.example https://api.other.example"},
      {Config{}, "http://other.example:3000/x", {},
       "other.example:3000 http://other.example:3000 http://api.other.example:3000"},
      {configured, "GIT.CORP", {}, "git.corp https://code.corp https://code.corp/api/v1"},
      {with_default, std::nullopt, {}, "git.corp https://code.corp https://code.corp/api/v1"},
      {with_default, "   ", {{"SKIV_HOST", "env.example"}},
       "env.example https://env.example https://api.env.example"},
      {with_default, "flag.example", {{"SKIV_HOST", "env.example"}},
       "flag.example https://flag.example https://api.flag.example"},
      {with_default, std::nullopt, {{"SKIV_HOST", ""}},
       "git.corp https://code.corp https://code.corp/api/v1"},
      {with_default, std::nullopt, {{"SKIV_HOST", "\xFF"}},
       "git.corp https://code.corp https://code.corp/api/v1"},
      {blank_default, std::nullopt, {}, "error: `` is not a hostname."},
      {Config{}, "http://" + kDefault, {},
       kDefault + " https://" + kDefault + " https://api." + kDefault},
      {default_configured, std::nullopt, {}, kDefault + " https://mirror https://mirror/api"},
      {configured, "git.corp", {{"SKIV_API_URL", "http://127.0.0.1:9//"}},
       "git.corp https://code.corp http://127.0.0.1:9"},
      {Config{}, std::nullopt, {{"SKIV_API_URL", "   "}},
       kDefault + " https://" + kDefault + " https://api." + kDefault},
      {Config{}, std::nullopt, {{"SKIV_API_URL", " http://x/ "}},
       kDefault + " https://" + kDefault + "  http://x/ "},
      {Config{}, "ftp://x", {}, "error: `ftp://` is not a skiv address: use https://."},
  };
  for (auto& c : kCases) {
    // Both variables are cleared before a row's own values are set. A row that omits one therefore
    // sees it unset, not inherited from the environment or an earlier row.
    ScopedEnv clean({{"SKIV_HOST", std::nullopt}, {"SKIV_API_URL", std::nullopt}});
    ScopedEnv env(c.env);
    EXPECT_EQ(describe(hosts::resolve(c.config, c.hostname)), c.want)
        << c.hostname.value_or("(none)") << " " << testing::PrintToString(c.env);
  }
}

}  // namespace
}  // namespace skiv

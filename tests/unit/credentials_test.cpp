/*
 * Unit tests for the credential layer: the on/off switch read from SKIV_KEYRING, the order in
 * which credentials::token looks for a token (SKIV_TOKEN, then the config file, then the
 * keychain), and how store_token, host_users and forget_user keep a Config's hosts, active
 * accounts and default host consistent. The plain tests switch the keychain off, so they work only
 * on an in-memory Config. The Keychain fixture talks to a live Secret Service and records every
 * host and user it creates, so TearDown can delete them. The KeychainProcess tests run their
 * checks in child processes, so the keychain client starts unloaded.
 */
#include "credentials.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/scoped.hpp"

namespace skiv {
namespace {

using credentials::Storage;
using test::ScopedEnv;

// A copy of the built-in default host name, so the token cases can check that SKIV_TOKEN applies
// to it even when the Config does not list it.
const std::string kDefaultHost = hosts::kDefaultHostName;

// Flattens a token to "value user source", with "-" for no user and "none" for no token, so each
// case compares one string; an environment token has no user and gives "env-tok - SKIV_TOKEN".
std::string describe(const std::optional<Token>& t) {
  if (!t) return "none";
  return t->value + " " + t->user.value_or("-") + " " + std::string(source_word(t->source));
}

Host host_named(const std::string& name) { return {name, "https://" + name, "https://api." + name}; }

// A host name no other test run uses, so that parallel runs share the keychain safely.
std::string unique_host(std::string_view what) {
  // The process id separates concurrent runs and the counter separates calls within one run; the
  // third call in process 4242 gives "kc-4242-3.example".
  static int counter = 0;
  return std::string(what) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".example";
}

// Only "0", "no" and "off", in any mix of case, switch the keychain off. An unset or empty
// variable, "off " with a trailing blank, and any other value leave it on, so the match ignores
// case but does not trim.
TEST(Credentials, KeychainSwitch) {
  const struct {
    std::optional<std::string> value;
    bool want;
  } kCases[] = {
      {std::nullopt, true}, {"", true},     {"1", true},     {"off ", true}, {"on", true},
      {"\xFF", true},       {"0", false},   {"no", false},   {"off", false}, {"OFF", false},
      {"False", false},     {"nO", false},
  };
  for (auto& c : kCases) {
    ScopedEnv env("SKIV_KEYRING", c.value);
    // The streamed value names the failing case, and an unset variable prints as "(unset)".
    EXPECT_EQ(credentials::keychain_enabled(), c.want) << c.value.value_or("(unset)");
  }
}

// These words end every describe() string in this file, so the expectations of the other tests
// depend on them.
TEST(Credentials, SourceWords) {
  EXPECT_EQ(source_word(TokenSource::Env), "SKIV_TOKEN");
  EXPECT_EQ(source_word(TokenSource::Keychain), "keychain");
  EXPECT_EQ(source_word(TokenSource::ConfigFile), "config file");
}

TEST(Credentials, TokenOfAHostWithoutTheKeychain) {
  Config c;
  // home.example is the default host but has no entry in hosts, so only SKIV_TOKEN can supply a
  // token for it.
  c.default_host = "home.example";
  c.hosts["git.corp"] = {"https://git.corp", "https://api.git.corp", "ann",
                         {{"ann", {"ann-file"}}, {"bob", {"bob-file"}}, {"eve", {""}}}};
  // The active account "gone" has no entry in users, so the file has no token for it and, with the
  // keychain off, only SKIV_TOKEN can supply one.
  c.hosts["lost.example"] = {"https://lost.example", "https://api.lost.example", "gone", {}};

  // With no user named, a non-blank SKIV_TOKEN wins over the file and is trimmed: "  env-tok \n"
  // gives "env-tok". A blank one is ignored. A SKIV_HOST address that differs from the host only
  // in case and a trailing slash still counts as naming that host.
  const struct {
    std::string host;
    std::optional<std::string> user;
    std::map<std::string, std::optional<std::string>> env;
    std::string_view want;
  } kCases[] = {
      {"git.corp", std::nullopt, {}, "ann-file ann config file"},
      {"git.corp", "bob", {}, "bob-file bob config file"},
      {"git.corp", std::nullopt, {{"SKIV_TOKEN", "  env-tok \n"}}, "env-tok - SKIV_TOKEN"},
      {"git.corp", std::nullopt, {{"SKIV_TOKEN", "   "}}, "ann-file ann config file"},
      // Naming the account ignores SKIV_TOKEN.
      {"git.corp", "bob", {{"SKIV_TOKEN", "env-tok"}}, "bob-file bob config file"},
      {"git.corp", "nobody", {}, "none"},
      {"elsewhere.example", "ann", {}, "none"},
      // An empty file token counts as none; the keychain (off here) would be next.
      {"git.corp", "eve", {}, "none"},
      {"lost.example", std::nullopt, {}, "none"},
      // SKIV_TOKEN belongs to the hosts the user has set up, not to any host named.
      {kDefaultHost, std::nullopt, {{"SKIV_TOKEN", "env-tok"}}, "env-tok - SKIV_TOKEN"},
      {"home.example", std::nullopt, {{"SKIV_TOKEN", "env-tok"}}, "env-tok - SKIV_TOKEN"},
      {"lost.example", std::nullopt, {{"SKIV_TOKEN", "env-tok"}}, "env-tok - SKIV_TOKEN"},
      {"elsewhere.example", std::nullopt, {{"SKIV_TOKEN", "env-tok"}}, "none"},
      {"elsewhere.example", std::nullopt, {{"SKIV_TOKEN", "env-tok"}, {"SKIV_HOST", "https://Elsewhere.Example/"}},
       "env-tok - SKIV_TOKEN"},
      {"elsewhere.example", std::nullopt, {}, "none"},
  };
  for (auto& k : kCases) {
    // A clean base for every case: the keychain is off and both SKIV variables are removed, so
    // only the case's own env map decides, layered on top by the next scope.
    ScopedEnv clean({{"SKIV_KEYRING", "off"}, {"SKIV_TOKEN", std::nullopt}, {"SKIV_HOST", std::nullopt}});
    ScopedEnv env(k.env);
    // A user of nullopt asks for the host's active account.
    EXPECT_EQ(describe(credentials::token(c, k.host, k.user)), k.want)
        << k.host << " " << k.user.value_or("-") << " " << testing::PrintToString(k.env);
  }
}

// Asking for the keychain while it is switched off falls back to the file and reports ConfigFile
// rather than failing.
TEST(Credentials, StoreWithoutTheKeychainWritesTheFile) {
  ScopedEnv env("SKIV_KEYRING", "off");
  Config c;
  // Stale addresses are set first to show that store_token overwrites them with the Host's own.
  c.hosts["git.corp"] = {"https://stale", "https://stale/api", std::nullopt, {}};
  Host corp = {"git.corp", "https://git.corp", "https://api.git.corp"};
  EXPECT_EQ(credentials::store_token(c, corp, "ann", "t1", Storage::keychain), TokenSource::ConfigFile);
  EXPECT_EQ(credentials::store_token(c, corp, "bob", "t2", Storage::keychain), TokenSource::ConfigFile);
  // default_host started empty, so the first host stored becomes the default.
  EXPECT_EQ(c.default_host, "git.corp");
  const HostConfig& h = c.hosts.at("git.corp");
  EXPECT_EQ(h.site, "https://git.corp");
  EXPECT_EQ(h.api, "https://api.git.corp");
  // The account stored last becomes the active one.
  EXPECT_EQ(h.user, "bob");
  EXPECT_EQ(h.users.at("ann").token, "t1");
  EXPECT_EQ(h.users.at("bob").token, "t2");

  // A second host does not take over the default.
  credentials::store_token(c, host_named("other.example"), "ann", "t3", Storage::config_file);
  EXPECT_EQ(c.default_host, "git.corp");
  EXPECT_EQ(credentials::host_users(c, "git.corp"), (std::vector<std::string>{"ann", "bob"}));
  // An unknown host gives an empty list, not an error.
  EXPECT_EQ(credentials::host_users(c, "nowhere"), std::vector<std::string>{});
}

// When the active account is removed, another account on the host becomes active. When a host's
// last account is removed, the host goes too. When the default host is removed, another host
// becomes the default. When no hosts remain, the default is cleared.
TEST(Credentials, ForgetMovesTheActiveAccountAndTheDefaultHost) {
  ScopedEnv env("SKIV_KEYRING", "off");
  Config c;
  c.default_host = "b.example";
  c.hosts["a.example"] = {"https://a.example", "https://api.a.example", "x", {{"x", {"t"}}}};
  c.hosts["b.example"] = {"https://b.example", "https://api.b.example", "zed",
                          {{"ann", {"t"}}, {"zed", {"t"}}}};
  c.hosts["c.example"] = {"https://c.example", "https://api.c.example", "q", {{"q", {"t"}}}};

  credentials::forget_user(c, "b.example", "zed");
  EXPECT_EQ(c.hosts.at("b.example").user, "ann");
  // "nobody" is no account here; the size check shows that nothing else was removed.
  credentials::forget_user(c, "b.example", "nobody");
  EXPECT_EQ(c.hosts.at("b.example").users.size(), 1u);
  credentials::forget_user(c, "b.example", "ann");
  EXPECT_FALSE(c.hosts.contains("b.example"));
  EXPECT_EQ(c.default_host, "a.example");
  // Forgetting an account that is not the active one keeps the active one.
  c.hosts["a.example"].users["y"] = {};
  credentials::forget_user(c, "a.example", "y");
  EXPECT_EQ(c.hosts.at("a.example").user, "x");
  // c.example is not the default host, so removing it leaves the default alone.
  credentials::forget_user(c, "c.example", "q");
  EXPECT_EQ(c.default_host, "a.example");
  credentials::forget_user(c, "a.example", "x");
  EXPECT_EQ(c.default_host, std::nullopt);
  EXPECT_TRUE(c.hosts.empty());
  // An unknown host only has to return without failing.
  credentials::forget_user(c, "nowhere", "x");
}

// The tests below talk to a real Secret Service: scripts/test runs them under dbus-run-session
// with an unlocked gnome-keyring-daemon.
class Keychain : public testing::Test {
 protected:
  void SetUp() override {
    if (!::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run scripts/test)";
    // Stderr is captured so that TearDown can require the keychain operations to print nothing.
    testing::internal::CaptureStderr();
  }
  void TearDown() override {
    // TearDown still runs after GTEST_SKIP in SetUp; this check keeps it from reading stderr that
    // was never captured.
    if (!::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    // scratch_ holds no hosts, so this call only clears keychain entries, including those of a
    // test that failed before its own forget_user.
    for (auto& [host, user] : made_) credentials::forget_user(scratch_, host, user);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // The pair is recorded before the test stores anything, so cleanup happens even if the store
  // half succeeds.
  std::string host_for(const std::string& user) {
    std::string host = unique_host("kc");
    made_.emplace_back(host, user);
    return host;
  }

  // SKIV_KEYRING is unset so the keychain is on, and SKIV_TOKEN and SKIV_HOST are unset so they
  // cannot shadow keychain results. As a member, this is in place before SetUp runs.
  ScopedEnv env_{{{"SKIV_KEYRING", std::nullopt}, {"SKIV_TOKEN", std::nullopt}, {"SKIV_HOST", std::nullopt}}};
  Config scratch_;
  std::vector<std::pair<std::string, std::string>> made_;
};

TEST_F(Keychain, StoresReadsBackAndForgets) {
  std::string host = host_for("ann");
  Config c;
  EXPECT_EQ(credentials::store_token(c, host_named(host), "ann", "kc-secret", Storage::keychain),
            TokenSource::Keychain);
  // The account is recorded, its token is not.
  EXPECT_EQ(c.hosts.at(host).users.at("ann").token, std::nullopt);
  // The rendered config text must not contain the secret anywhere.
  EXPECT_EQ(config::render(c).find("kc-secret"), std::string::npos);

  // A null user entry means no file token, so the keychain is the only source.
  EXPECT_EQ(describe(credentials::stored_token(host, "ann", nullptr)), "kc-secret ann keychain");
  EXPECT_EQ(describe(credentials::token(c, host, std::nullopt)), "kc-secret ann keychain");
  EXPECT_EQ(describe(credentials::token(c, host, "ann")), "kc-secret ann keychain");
  // An empty file token is passed over for the keychain; a real one comes first.
  UserConfig empty{""}, file{"file-tok"};
  EXPECT_EQ(describe(credentials::stored_token(host, "ann", &empty)), "kc-secret ann keychain");
  EXPECT_EQ(describe(credentials::stored_token(host, "ann", &file)), "file-tok ann config file");

  // Forgetting removes both the config entry and the keychain secret.
  credentials::forget_user(c, host, "ann");
  EXPECT_FALSE(c.hosts.contains(host));
  EXPECT_EQ(describe(credentials::stored_token(host, "ann", nullptr)), "none");
}

// Moving a token into the keychain clears the file copy, and a second keychain store replaces the
// secret.
TEST_F(Keychain, StoringAgainReplacesTheSecretAndRemovesTheFileToken) {
  std::string host = host_for("ann");
  Config c;
  EXPECT_EQ(credentials::store_token(c, host_named(host), "ann", "old", Storage::config_file),
            TokenSource::ConfigFile);
  EXPECT_EQ(c.hosts.at(host).users.at("ann").token, "old");
  EXPECT_EQ(credentials::store_token(c, host_named(host), "ann", "new-1", Storage::keychain),
            TokenSource::Keychain);
  EXPECT_EQ(credentials::store_token(c, host_named(host), "ann", "new-2", Storage::keychain),
            TokenSource::Keychain);
  EXPECT_EQ(c.hosts.at(host).users.at("ann").token, std::nullopt);
  EXPECT_EQ(describe(credentials::token(c, host, std::nullopt)), "new-2 ann keychain");
}

TEST_F(Keychain, SwitchedOffItIsNeitherReadNorWrittenNorCleared) {
  std::string host = host_for("ann");
  Config c;
  ASSERT_EQ(credentials::store_token(c, host_named(host), "ann", "kept", Storage::keychain),
            TokenSource::Keychain);
  {
    // "False" matches "false" regardless of case, so inside this scope the keychain is off.
    ScopedEnv off("SKIV_KEYRING", "False");
    EXPECT_EQ(describe(credentials::stored_token(host, "ann", nullptr)), "none");
    Config other;
    // A separate Config and user keep the original entry untouched while showing the write falls
    // back to the file.
    EXPECT_EQ(credentials::store_token(other, host_named(host), "bob", "b", Storage::keychain),
              TokenSource::ConfigFile);
    // With the keychain off this removes only the config entry; the check after the scope shows
    // the secret survived.
    credentials::forget_user(c, host, "ann");
  }
  EXPECT_EQ(describe(credentials::stored_token(host, "ann", nullptr)), "kept ann keychain");
}

TEST_F(Keychain, NamedAccountOnAnUnconfiguredHostHasNoToken) {
  std::string host = host_for("ann");
  Config c;
  ASSERT_EQ(credentials::store_token(c, host_named(host), "ann", "s", Storage::keychain),
            TokenSource::Keychain);
  // Naming an account on a host the Config does not list gives no token, even though the keychain
  // holds one.
  EXPECT_EQ(describe(credentials::token(Config{}, host, "ann")), "none");
  // An active account missing from `users` is still looked up in the keychain.
  Config dangling;
  dangling.hosts[host] = {"https://" + host, "https://api." + host, "ann", {}};
  EXPECT_EQ(describe(credentials::token(dangling, host, std::nullopt)), "s ann keychain");
}

// Separate processes (re-run by gtest), so that the keychain client of earlier tests is not
// already loaded or connected.
class KeychainProcess : public testing::Test {
 protected:
  // The threadsafe style makes EXPECT_EXIT re-execute the test binary instead of only forking,
  // which is what gives each child a fresh library state.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The child's exit code tells the parent whether it saw what it should.
void store_without_a_bus() {
  // The variables through which a session bus would be located are removed, while SKIV_KEYRING is
  // unset so the keychain is nominally on.
  ScopedEnv no_bus({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}, {"SKIV_KEYRING", std::nullopt}});
  Config c;
  auto where = credentials::store_token(c, host_named("nobus.example"), "ann", "t", Storage::keychain);
  // Success means the store fell back to the file and kept the token there.
  bool stored = where == TokenSource::ConfigFile && c.hosts["nobus.example"].users["ann"].token == "t";
  // Success means no keychain token came back.
  bool read = !credentials::stored_token("nobus.example", "ann", nullptr);
  credentials::forget_user(c, "nobus.example", "ann");
  // _exit skips stdio flushing, so buffered output is written here and the parent's check of
  // stderr sees all of it.
  std::fflush(nullptr);
  ::_exit(stored && read ? 0 : 3);
}

TEST_F(KeychainProcess, WithoutASessionBusTheTokenGoesToTheFileSilently) {
  // "^$" requires the child to have written nothing to stderr.
  EXPECT_EXIT(store_without_a_bus(), testing::ExitedWithCode(0), "^$");
}

void look_up_without_the_keychain() {
  // SKIV_TOKEN and a file token let both lookups, for the active account and for a named one,
  // finish without the keychain.
  ScopedEnv env({{"SKIV_TOKEN", "t"}, {"SKIV_KEYRING", std::nullopt}});
  Config c;
  c.hosts["h"] = {"https://h", "https://api.h", "ann", {{"ann", {"file"}}}};
  bool found = credentials::token(c, "h", std::nullopt) && credentials::token(c, "h", "ann");
  // With RTLD_NOLOAD, dlopen returns non-null only if the library is already in the process, so
  // this detects whether the lookups loaded libsecret.
  bool loaded = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
  ::_exit(found && !loaded ? 0 : 3);
}

TEST_F(KeychainProcess, RunsThatNeedNoKeychainNeverLoadIt) {
  EXPECT_EXIT(look_up_without_the_keychain(), testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace skiv

// `skiv auth status`, `token`, `switch` and `logout` over a configuration of several hosts and
// accounts, against a stub service that takes some tokens and refuses others.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::auth_accounts_e2e {
namespace {

using nlohmann::json;

// Fixture that pairs a stub API with a sandbox. Each test writes the whole configuration file
// through configure() and then runs the skiv binary against it, so every token check lands on the
// stub.
class AccountsTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  AccountsTest() {
    // "good" and "env" are taken, everything else refused.
    stub.on("GET", "/user", [](const Recorded& r) -> Reply {
      std::string auth = r.header("Authorization");
      // The scopes list holds a number, 7, between two strings. The text output drops it ("Scopes:
      // repo, read:user"), while --json passes the array through unchanged.
      if (auth == "Bearer good") return {200, R"({"username": "ann", "token": {"scopes": ["repo", 7, "read:user"]}})"};
      // An empty token object, with no scopes key, is what the text output shows as "Scopes: full
      // access".
      if (auth == "Bearer env") return {200, R"({"username": "robot", "token": {}})"};
      // The refusal's message, "Bad credentials", is what the status line of a refused account
      // quotes before its sign-in hint.
      return {401, R"({"message": "Bad credentials"})"};
    });
  }

  // The site is fixed and the api points at the stub. The active "user" is only written when one
  // is given, which lets tests build a host with no active account.
  json host(std::optional<std::string> active, json users) const {
    json h = {{"site", "https://x"}, {"api", stub.url()}, {"users", std::move(users)}};
    if (active) h["user"] = *active;
    return h;
  }
  // Overwrites the whole file, including default_host, which is left out unless given. Tests call
  // it again mid-test to start over from a new state.
  void configure(json hosts, std::optional<std::string> default_host = std::nullopt) const {
    json c = {{"hosts", std::move(hosts)}};
    if (default_host) c["default_host"] = *default_host;
    write_file(box.config_file(), c.dump());
  }
  // Reads back what skiv persisted, so tests can check rewrites of the file and not only the
  // printed output.
  json config() const { return json::parse(read_file(box.config_file())); }
  // A user entry that holds its token inline. An entry without "token" (json::object()) is an
  // account whose token is looked for elsewhere and, here, not found.
  static json token(const std::string& t) { return {{"token", t}}; }
  RunResult skiv(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) const {
    return box.run(args, env);
  }
};

TEST_F(AccountsTest, StatusShowsEveryAccountAndFailsForABrokenActiveOne) {
  configure({{"a.test", host("ann", {{"ann", token("good")}})},
             {"b.test", host("bob", {{"bob", token("bad")}, {"cy", json::object()}})}});
  auto r = skiv({"auth", "status"});
  // One refused active account is enough to make the whole run exit with 4. Every account is still
  // printed to stdout and stderr stays empty.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "a.test\n"
            "  ✓ Signed in as ann (active), token from config file\n"
            "    Scopes: repo, read:user\n"
            "b.test\n"
            "  X bob (active): Bad credentials. The token for b.test was refused: sign in again with "
            "`skiv auth login --hostname b.test`.\n"
            "  X cy: its token is not in the keychain any more\n");

  // --json gives one object per account, ordered by host and then by user. --show-token adds the
  // token field, which is null when no token is known. The exit status stays 4.
  auto js = skiv({"auth", "status", "--json", "--show-token"});
  EXPECT_EQ(js.status, 4);
  json accounts = json::parse(js.out);
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0], (json{{"host", "a.test"}, {"user", "ann"}, {"active", true},
                               {"source", "config file"}, {"valid", true},
                               {"scopes", {"repo", 7, "read:user"}}, {"error", nullptr}, {"token", "good"}}));
  EXPECT_EQ(accounts[1]["valid"], false);
  EXPECT_EQ(accounts[1]["token"], "bad");
  // cy has no token, so source, scopes and token are all null. Only the error text says why it is
  // not valid.
  EXPECT_EQ(accounts[2], (json{{"host", "b.test"}, {"user", "cy"}, {"active", false}, {"source", nullptr},
                               {"valid", false}, {"scopes", nullptr},
                               {"error", "its token is not in the keychain any more"}, {"token", nullptr}}));

  // Only an active account decides the status: a broken inactive one does not.
  configure({{"a.test", host("ann", {{"ann", token("good")}, {"zed", token("bad")}})}});
  auto fine = skiv({"auth", "status", "--show-token"});
  EXPECT_EQ(fine.status, 0) << fine.err;
  // With --show-token, the Token line follows the valid active account's scopes, and the refused
  // inactive zed is still listed right after it.
  EXPECT_NE(fine.out.find("    Token: good\n  X zed: "), std::string::npos) << fine.out;
}

TEST_F(AccountsTest, StatusPutsSkivTokenFirstAndNoStoredAccountActive) {
  configure({{"a.test", host("ann", {{"ann", token("good")}})}}, "a.test");
  // Both the bare value and one padded with spaces and a newline must reach the stub as "Bearer
  // env", or it would answer 401. That shows the value is trimmed.
  for (const std::string value : {"env", "  env \n"}) {
    // SKIV_API_URL sends the SKIV_TOKEN check to the stub. The SKIV_TOKEN account is listed first
    // and takes "(active)" from ann.
    auto r = skiv({"auth", "status"}, {{"SKIV_TOKEN", value}, {"SKIV_API_URL", stub.url()}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "a.test\n"
              "  ✓ Signed in as robot (active), token from SKIV_TOKEN\n"
              "    Scopes: full access\n"
              "  ✓ Signed in as ann, token from config file\n"
              "    Scopes: repo, read:user\n");
  }
  // Blank is unset.
  auto blank = skiv({"auth", "status"}, {{"SKIV_TOKEN", "  "}});
  // Only the absence of any SKIV_TOKEN line is checked here; the status and the rest of the output
  // are not.
  EXPECT_EQ(blank.out.find("SKIV_TOKEN"), std::string::npos);
}

TEST_F(AccountsTest, StatusWithoutAccounts) {
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } kCases[] = {
      {{"auth", "status"}, "", "Not signed in to any host. Run `skiv auth login`.\n"},
      {{"auth", "status", "--json"}, "[]\n", ""},
      {{"--hostname", "elsewhere.test", "auth", "status"}, "",
       "Not signed in to any host. Run `skiv auth login`.\n"},
  };
  // A configured account is kept for the third case only. That case shows that a --hostname naming
  // an unconfigured host counts as signed in nowhere.
  configure({{"a.test", host("ann", {{"ann", token("good")}})}});
  for (const auto& c : kCases) {
    // Only the cases whose first argument is "auth" clear the hosts. The --hostname case keeps
    // a.test.
    if (c.args[0] == "auth") configure(json::object());
    auto r = skiv(c.args);
    // Every case exits 4, including --json, which still prints "[]" to stdout.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(AccountsTest, TokenPrintsTheChosenAccountsToken) {
  // b.test is the default host, so a plain `auth token` picks its active account, cy.
  configure({{"a.test", host("ann", {{"ann", token("good")}, {"bob", token("bobs")}})},
             {"b.test", host("cy", {{"cy", token("cys")}})}},
            "b.test");
  // The cases, in order: --hostname overrides the default, -u picks a non-active account,
  // SKIV_HOST acts like --hostname, SKIV_TOKEN wins once trimmed, and an unknown user or host
  // exits 4 with a login hint.
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string out, err;
  } kCases[] = {
      {{"auth", "token"}, {}, 0, "cys\n", ""},
      {{"--hostname", "a.test", "auth", "token"}, {}, 0, "good\n", ""},
      {{"--hostname", "a.test", "auth", "token", "-u", "bob"}, {}, 0, "bobs\n", ""},
      {{"auth", "token"}, {{"SKIV_HOST", "a.test"}}, 0, "good\n", ""},
      {{"auth", "token"}, {{"SKIV_TOKEN", " env "}}, 0, "env\n", ""},
      {{"--hostname", "a.test", "auth", "token", "--user", "nobody"}, {}, 4, "",
       "skiv: Not signed in to a.test. Run `skiv auth login --hostname a.test`, or set SKIV_TOKEN.\n"},
      {{"--hostname", "c.test", "auth", "token"}, {}, 4, "",
       "skiv: Not signed in to c.test. Run `skiv auth login --hostname c.test`, or set SKIV_TOKEN.\n"},
  };
  for (const auto& c : kCases) {
    auto r = skiv(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // The single configured host is taken without a default; an empty SKIV_HOST stops that.
  configure({{"a.test", host("ann", {{"ann", token("good")}})}});
  EXPECT_EQ(skiv({"auth", "token"}).out, "good\n");
  EXPECT_EQ(skiv({"auth", "token"}, {{"SKIV_HOST", ""}}).status, 4);
}

TEST_F(AccountsTest, SwitchBetweenTwoAccounts) {
  configure({{"a.test", host("ann", {{"ann", token("1")}, {"bob", token("2")}})}});
  // With exactly two accounts, switch needs no --user and takes the other one. A second run
  // switches back to ann.
  auto r = skiv({"auth", "switch"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ bob is now the active account on a.test.\n");
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "bob");
  EXPECT_EQ(skiv({"auth", "switch"}).status, 0);
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "ann");
  // No active account: the first by name.
  configure({{"a.test", host(std::nullopt, {{"zed", token("1")}, {"bob", token("2")}})}});
  EXPECT_EQ(skiv({"auth", "switch"}).status, 0);
  // bob sorts before zed, so bob becomes active.
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "bob");
}

TEST_F(AccountsTest, SwitchRefusals) {
  // Three accounts need --user off a terminal; one account leaves nothing to switch to.
  const json three = {{"a.test", host("ann", {{"ann", token("1")}, {"bob", token("2")}, {"cy", token("3")}})}};
  const json one = {{"a.test", host("ann", {{"ann", token("1")}})}};
  const struct {
    json hosts;
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {three, {"auth", "switch", "-u", "dee"}, 2, "skiv: dee is not signed in on a.test.\n"},
      {one, {"auth", "switch"}, 2, "skiv: Only one account is signed in on a.test.\n"},
      {three, {"auth", "switch"}, 2, "skiv: The account is needed: pass --user.\n"},
      {three, {"--hostname", "b.test", "auth", "switch"}, 4,
       "skiv: Not signed in to b.test. Run `skiv auth login --hostname b.test`, or set SKIV_TOKEN.\n"},
  };
  for (const auto& c : kCases) {
    configure(c.hosts);
    auto r = skiv(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // ann stays active after every refusal, so no refusal writes the file.
    EXPECT_EQ(config()["hosts"]["a.test"]["user"], "ann");
  }
  configure(three);
  // With --user naming a known account, the same three-account host switches.
  EXPECT_EQ(skiv({"auth", "switch", "--user", "cy"}).status, 0);
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "cy");
}

TEST_F(AccountsTest, SwitchAsksWhichOfThreeOnATerminal) {
  configure({{"a.test", host("ann", {{"ann", token("1")}, {"bob", token("2")}, {"cy", token("3")}})}});
  // On a terminal, the prompt and the message that otherwise go to stderr are read from r.out. The
  // typed answer "2" makes bob active.
  auto r = run_at_terminal(box, {"auth", "switch"}, {}, "2\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Which account?"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bob is now the active account on a.test."), std::string::npos) << r.out;
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "bob");
}

TEST_F(AccountsTest, LogoutMovesTheActiveAccountAndTheDefaultHost) {
  configure({{"a.test", host("bob", {{"ann", token("1")}, {"bob", token("2")}})},
             {"b.test", host("cy", {{"cy", token("3")}})}},
            "b.test");
  auto first = skiv({"--hostname", "a.test", "auth", "logout"});
  EXPECT_EQ(first.status, 0) << first.err;
  // Logging out the active bob makes the remaining ann active, and a second line reports that.
  EXPECT_EQ(first.err, "✓ Signed out of a.test as bob.\n  ann is now the active account there.\n");
  EXPECT_EQ(config()["hosts"]["a.test"]["user"], "ann");

  // The last account of the default host: the host goes, the default moves to the next one.
  auto second = skiv({"auth", "logout"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.err, "✓ Signed out of b.test as cy.\n");
  EXPECT_FALSE(config()["hosts"].contains("b.test"));
  EXPECT_EQ(config()["default_host"], "a.test");

  auto last = skiv({"auth", "logout", "-u", "ann"});
  EXPECT_EQ(last.status, 0) << last.err;
  // With the last account gone, hosts is an empty object and the default_host key is removed
  // entirely.
  EXPECT_EQ(config()["hosts"], json::object());
  EXPECT_FALSE(config().contains("default_host"));
}

TEST_F(AccountsTest, LogoutRefusals) {
  // a.test has an account but no active one, so a logout there without -u is refused.
  configure({{"a.test", host(std::nullopt, {{"ann", token("1")}})}, {"b.test", host("cy", {{"cy", token("3")}})}});
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{"--hostname", "a.test", "auth", "logout"}, "skiv: Not signed in to a.test.\n"},
      {{"--hostname", "a.test", "auth", "logout", "-u", "zed"}, "skiv: zed is not signed in on a.test.\n"},
      {{"--hostname", "c.test", "auth", "logout", "-u", "ann"}, "skiv: ann is not signed in on c.test.\n"},
  };
  const std::string before = read_file(box.config_file());
  for (const auto& c : kCases) {
    auto r = skiv(c.args);
    // Every refusal exits 1 with its message on stderr.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The file is compared byte for byte with the snapshot taken before the cases.
  EXPECT_EQ(read_file(box.config_file()), before);
}

}  // namespace
}  // namespace skiv::test::auth_accounts_e2e

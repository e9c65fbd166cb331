// `skiv auth login` against a stub service: a token on stdin, the device-code flow on a real
// terminal, host discovery, and where the token ends up (the configuration file or a real
// Secret Service keychain).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "support/fake_browser.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::auth_login_e2e {
namespace {

using nlohmann::json;

const std::string kHost = "login.test";

class LoginTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  std::map<std::string, std::string> env() const { return {{"SKIV_API_URL", stub.url()}}; }
  // Prefixes "--hostname login.test auth login" to the given flags. std::map::insert leaves an
  // existing key alone, so a caller's own SKIV_API_URL would be kept.
  RunResult login(std::vector<std::string> flags, const std::optional<std::string>& input,
                  std::map<std::string, std::string> extra = {}) const {
    std::vector<std::string> args{"--hostname", kHost, "auth", "login"};
    args.insert(args.end(), flags.begin(), flags.end());
    extra.insert({"SKIV_API_URL", stub.url()});
    return box.run(args, extra, input);
  }
  json config() const { return json::parse(read_file(box.config_file())); }
  // Replaces the /user handler so that only the exact bearer token is accepted, answering with the
  // given username.
  void serve_user(const std::string& token, const std::string& username) {
    stub.on("GET", "/user", [=](const Recorded& r) -> Reply {
      if (r.header("Authorization") != "Bearer " + token) return {401, R"({"message": "Bad credentials"})"};
      return {200, json{{"username", username}}.dump()};
    });
  }
};

TEST_F(LoginTest, WithTokenStoresTheTrimmedTokenInTheFile) {
  serve_user("tok-1", "ann");
  // The surrounding spaces, CR and blank lines are dropped, so "tok-1" is both sent and stored.
  auto r = login({"--with-token"}, " \n tok-1 \r\n\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Signed in to login.test as ann; the token is in " + box.config_file() + ".\n");
  EXPECT_EQ(r.out, "");
  json want = {{"aliases", json::object()},
               {"default_host", kHost},
               {"hosts",
                {{kHost,
                  {{"site", "https://login.test"},
                   {"api", stub.url()},
                   {"user", "ann"},
                   {"users", {{"ann", {{"token", "tok-1"}}}}}}}}}};
  EXPECT_EQ(config(), want) << config().dump(2);
}

TEST_F(LoginTest, ASecondAccountBecomesActiveAndKeepsTheFirst) {
  write_file(box.config_file(), json{{"default_host", "other.test"},
                                     {"hosts",
                                      {{kHost,
                                        {{"site", "https://old.example"},
                                         {"api", "https://api.old.example"},
                                         {"user", "ann"},
                                         {"users", {{"ann", {{"token", "tok-1"}}}}}}}}}}
                                    .dump());
  serve_user("tok-2", "bob");
  auto r = login({"--with-token"}, "tok-2");
  ASSERT_EQ(r.status, 0) << r.err;
  json host = config()["hosts"][kHost];
  EXPECT_EQ(host["site"], "https://old.example");  // configured: never discovered nor derived
  EXPECT_EQ(host["api"], stub.url());              // SKIV_API_URL stands for this run
  EXPECT_EQ(host["user"], "bob");
  EXPECT_EQ(host["users"], (json{{"ann", {{"token", "tok-1"}}}, {"bob", {{"token", "tok-2"}}}}));
  // An existing default_host for another host is kept.
  EXPECT_EQ(config()["default_host"], "other.test");
}

TEST_F(LoginTest, WithTokenFailuresStoreNothing) {
  // The API answers with "login" but no "username", which the second case reports.
  stub.on("GET", "/user", {200, R"({"login": "no-username"})"});
  const struct {
    std::string input;
    std::function<void(StubServer&)> serve;
    int status;
    std::string err;
  } kCases[] = {
      {" \n\t", nullptr, 2, "skiv: --with-token read nothing from stdin.\n"},
      {"tok", nullptr, 1, "skiv: The API did not say whose token it is.\n"},
      {"tok",
       [](StubServer& s) { s.on("GET", "/user", {401, R"({"message": "Bad credentials"})"}); }, 4,
       ""},
  };
  for (const auto& c : kCases) {
    // The third case switches /user to 401. It is the last case, so the others still see the
    // handler without a username.
    if (c.serve) c.serve(stub);
    auto r = login({"--with-token"}, c.input);
    EXPECT_EQ(r.status, c.status) << c.input << r.err;
    // The refusal case fixes no message; only its status, 4, is checked.
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(r.err.starts_with("✓")) << r.err;
  }
  // None of the failures creates the configuration file.
  EXPECT_FALSE(std::filesystem::exists(box.config_file()));
}

TEST_F(LoginTest, WarnsWhenSkivTokenWouldWinOverTheNewAccount) {
  serve_user("tok-1", "ann");
  const std::string warning =
      "! SKIV_TOKEN is set, and commands use it before this account. Unset it to use this one.\n";
  auto with = login({"--with-token"}, "tok-1", {{"SKIV_TOKEN", "env-token"}});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_TRUE(with.err.ends_with(warning)) << with.err;
  // An empty SKIV_TOKEN counts as unset and gives no warning.
  auto empty = login({"--with-token"}, "tok-1", {{"SKIV_TOKEN", ""}});
  ASSERT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.err.find("SKIV_TOKEN"), std::string::npos) << empty.err;
}

TEST_F(LoginTest, AnUnknownHostIsDiscovered) {
  // The configuration key is host:port without a scheme, although --hostname was given as a full
  // URL.
  const std::string name = "127.0.0.1:" + std::to_string(stub.port());
  stub.on("GET", "/.well-known/skiv.json", {200, json{{"api", stub.url() + "/v1/"}}.dump()});
  stub.on("GET", "/v1/user", [](const Recorded& r) -> Reply {
    if (r.header("Authorization") != "Bearer tok-9") return {401, "{}"};
    return {200, R"({"username": "cy"})"};
  });
  // No SKIV_API_URL: the document says where the API is.
  auto r = box.run({"--hostname", stub.url(), "auth", "login", "--with-token"}, {}, "tok-9");
  ASSERT_EQ(r.status, 0) << r.err;
  json host = config()["hosts"][name];
  EXPECT_EQ(host["site"], stub.url());
  EXPECT_EQ(host["api"], stub.url() + "/v1");

  // A document that names no API ends the sign-in before any token is sent.
  stub.on("GET", "/.well-known/skiv.json", {200, "[]"});
  auto bad = box.run({"--hostname", "http://localhost:" + std::to_string(stub.port()), "auth", "login",
                      "--with-token"},
                     {}, "tok-9");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "skiv: http://localhost:" + std::to_string(stub.port()) +
                         "/.well-known/skiv.json names no API.\n");
}

// The keychain of a real Secret Service (scripts/test runs the tests inside one).
TEST_F(LoginTest, TheKeychainKeepsTheTokenWhenItCan) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr) GTEST_SKIP() << "no session bus (run scripts/test)";
  Sandbox keyed;
  // SKIV_KEYRING is removed from this sandbox's environment, and the real session bus is passed
  // in, so login reaches the Secret Service.
  keyed.env.erase("SKIV_KEYRING");
  keyed.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  const std::string host = "keychain-" + std::to_string(stub.port()) + ".test";
  serve_user("tok-k", "kay");
  std::map<std::string, std::string> env{{"SKIV_API_URL", stub.url()}};

  auto r = keyed.run({"--hostname", host, "auth", "login", "--with-token"}, env, "tok-k");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Signed in to " + host + " as kay; the token is in the system keychain.\n");
  json saved = json::parse(read_file(keyed.config_file()));
  // The account's entry in the file is an empty object, so the token is not in the file.
  EXPECT_EQ(saved["hosts"][host]["users"]["kay"], json::object());
  // auth token reads the token back from the keychain.
  auto token = keyed.run({"--hostname", host, "auth", "token"}, env);
  EXPECT_EQ(token.out, "tok-k\n");

  // --insecure-storage passes the keychain by.
  auto insecure = keyed.run({"--hostname", host, "auth", "login", "--with-token", "--insecure-storage"},
                            env, "tok-k");
  ASSERT_EQ(insecure.status, 0) << insecure.err;
  EXPECT_EQ(insecure.err, "✓ Signed in to " + host + " as kay; the token is in " + keyed.config_file() + ".\n");

  // Logging out removes the keychain entry: an account written back by hand has no token.
  ASSERT_EQ(keyed.run({"--hostname", host, "auth", "login", "--with-token"}, env, "tok-k").status, 0);
  auto out = keyed.run({"--hostname", host, "auth", "logout"}, env);
  ASSERT_EQ(out.status, 0) << out.err;
  // The account is written back by hand with no token. Its keychain entry is gone after logout, so
  // status reports it and exits 4.
  write_file(keyed.config_file(),
             json{{"hosts", {{host, {{"site", "https://" + host}, {"api", stub.url()}, {"user", "kay"},
                                     {"users", {{"kay", json::object()}}}}}}}}
                 .dump());
  auto status = keyed.run({"auth", "status"}, env);
  EXPECT_EQ(status.status, 4);
  EXPECT_NE(status.out.find("kay (active): its token is not in the keychain any more"), std::string::npos)
      << status.out;
}

// The device-code flow: the code on stderr, the browser started with the address, polls at the
// service's interval (0 is raised to one second) until the approval.
class DeviceTest : public LoginTest {
 protected:
  // Counts /device/token requests. EndsOnExpiryDenialAndBadAnswers resets it for each case.
  std::atomic<int> polls{0};

  void start(json answer) { stub.on("POST", "/device/code", {200, answer.dump()}); }
  // The n-th poll gets the n-th reply, and the last reply repeats after that. With {kPending,
  // kPending, kApproved}, polls 0 and 1 are pending and poll 2 onward is approved.
  void answers(std::vector<Reply> replies) {
    stub.on("POST", "/device/token", [this, replies](const Recorded&) {
      int n = polls++;
      return replies[static_cast<std::size_t>(std::min<int>(n, static_cast<int>(replies.size()) - 1))];
    });
  }
  static json started(std::string address = "http://127.0.0.1/device?code=WXYZ") {
    // verification_uri_complete is the address shown and opened. verification_uri only differs
    // from it.
    return {{"device_code", "dc-1"}, {"user_code", "WXYZ-1234"}, {"verification_uri_complete", address},
            {"verification_uri", "http://ignored"}, {"interval", 0}, {"expires_in", 60}};
  }
};

const Reply kPending{200, R"({"status": "pending"})"};
const Reply kApproved{200, R"({"status": "approved", "token": "tok-d", "username": "dee"})"};

TEST_F(DeviceTest, ApprovedAfterTwoPendingAnswersInTheBrowser) {
  start(started());
  answers({kPending, kPending, kApproved});
  FakeBrowser browser(box);
  // COMPUTERNAME supplies the machine name in the client_name that is sent, "skiv CLI on testbox".
  auto r = run_at_terminal(box, {"--hostname", kHost, "auth", "login"},
                           {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()},
                            {"COMPUTERNAME", "testbox"}},
                           "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(browser.opened(), "http://127.0.0.1/device?code=WXYZ\n");
  EXPECT_NE(r.out.find("! Your one-time code: WXYZ-1234\n"
                       "  Opened http://127.0.0.1/device?code=WXYZ in your browser. Approve the code there.\n"
                       "  Waiting for approval... approved.\n"
                       "\x1b[32m✓\x1b[0m Signed in to login.test as dee; the token is in " +
                       box.config_file() + ".\n"),
            std::string::npos)
      << r.out;
  auto requests = stub.requests();
  // One code request plus three polls. No /user request is made, because the approval names the
  // user.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(json::parse(requests[0].body), (json{{"client_name", "skiv CLI on testbox"}}));
  for (std::size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(requests[i].target, "/device/token");
    EXPECT_EQ(requests[i].body, R"({"device_code":"dc-1"})");
    // The polls carry no Authorization header.
    EXPECT_FALSE(requests[i].has_header("Authorization"));
  }
  EXPECT_EQ(config()["hosts"][kHost]["users"]["dee"]["token"], "tok-d");
}

TEST_F(DeviceTest, PrintsTheAddressWhenTheBrowserIsNotToBeUsed) {
  FakeBrowser browser(box);
  const std::string open_line =
      "  Open http://127.0.0.1/device?code=WXYZ in a browser, signed in to login.test, and approve the code.\n";
  start(started());
  answers({kApproved});
  // --no-browser on a terminal.
  auto on_terminal = run_at_terminal(box, {"--hostname", kHost, "auth", "login", "--no-browser"},
                                     {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}}, "");
  ASSERT_EQ(on_terminal.status, 0) << on_terminal.out;
  EXPECT_NE(on_terminal.out.find("  Open http://127.0.0.1/device?code=WXYZ in a browser"), std::string::npos);
  // No terminal to ask on.
  auto piped = box.run({"--hostname", kHost, "auth", "login"},
                       {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err, "! Your one-time code: WXYZ-1234\n" + open_line +
                           "  Waiting for approval... approved.\n"
                           "✓ Signed in to login.test as dee; the token is in " +
                           box.config_file() + ".\n");
  // An address that is no web page is never handed to the browser.
  start(started("file:///etc/passwd"));
  auto odd = run_at_terminal(box, {"--hostname", kHost, "auth", "login"},
                             {{"SKIV_API_URL", stub.url()}, {"SKIV_BROWSER", browser.command()}}, "");
  ASSERT_EQ(odd.status, 0) << odd.out;
  EXPECT_NE(odd.out.find("  Open file:///etc/passwd in a browser"), std::string::npos) << odd.out;
  // No URL was opened across all three runs: the first passed --no-browser, the piped one had no
  // terminal, and the last had a file: address.
  EXPECT_EQ(browser.opened(), "");
}

TEST_F(DeviceTest, EndsOnExpiryDenialAndBadAnswers) {
  const struct {
    json start;
    std::vector<Reply> replies;
    int status;
    std::string err_end;
    int polls;
  } kCases[] = {
      {json{{"device_code", "dc"}, {"interval", 0}, {"expires_in", 0}}, {kPending}, 4,
       "  Waiting for approval...\nskiv: The code expired before it was approved. Run `skiv auth login` again.\n",
       0},
      {started(), {{200, R"({"status": "expired"})"}}, 4,
       "...\nskiv: The code expired before it was approved. Run `skiv auth login` again.\n", 1},
      {started(), {kPending, {200, R"({"status": "denied"})"}}, 4, "...\nskiv: The sign-in was denied.\n", 2},
      {started(), {{500, R"({"message": "boom"})"}}, 1, "...\nskiv: boom.\n", 1},
      {started(), {{200, R"({"status": "approved", "username": "dee"})"}}, 1,
       "... approved.\nskiv: The approval carried no token.\n", 1},
      {started(), {{200, R"({"status": "approved", "token": "t"})"}}, 1,
       "... approved.\nskiv: The API did not say whose token it is.\n", 1},
      {json{{"user_code", "X"}}, {kApproved}, 1, "skiv: The host did not start a sign-in.\n", 0},
  };
  for (const auto& c : kCases) {
    // The counter and the handlers are reset, so each case counts its own polls.
    polls = 0;
    start(c.start);
    answers(c.replies);
    auto r = login({"--no-browser"}, std::nullopt);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
    EXPECT_EQ(polls.load(), c.polls) << r.err;
  }
  // No failing flow creates the configuration file.
  EXPECT_FALSE(std::filesystem::exists(box.config_file()));
}

// A slow-down (a 429, or "slow_down" with any status, here a 400) stretches the wait by five
// seconds and is no failure.
TEST_F(DeviceTest, ASlowDownIsNoFailure) {
  start(started());
  // A 400 with "slow_down" followed by an approval. The login succeeds after exactly two polls.
  answers({{400, R"({"error": "slow_down"})"}, kApproved});
  auto r = login({"--no-browser"}, std::nullopt);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(polls.load(), 2);
}

}  // namespace
}  // namespace skiv::test::auth_login_e2e

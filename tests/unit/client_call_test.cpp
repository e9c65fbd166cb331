// How Client::call and Client::status_error read answers, the trace, and one client shared by
// several threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "client.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

using test::Reply;
using test::StubServer;

Client client_for(const StubServer& stub, std::optional<std::string> token,
                  std::string name = hosts::kDefaultHostName) {
  std::string site = "https://" + name;
  return Client::make(Host{std::move(name), std::move(site), stub.url()}, std::move(token));
}

// "ok: <json>" or "error <kind>: <message>", so successes and failures share one table.
std::string describe(const Result<nlohmann::json>& result) {
  if (result) return "ok: " + result->dump();
  return "error " + std::to_string(static_cast<int>(result.error().kind)) + ": " +
         result.error().message;
}

TEST(ClientCall, AnswersBecomeJsonOrErrors) {
  StubServer stub;
  const std::string api = stub.url();
  const struct {
    Reply reply;
    bool token;
    std::string host;
    std::string want;
  } kCases[] = {
      {{200, ""}, true, "skiv.dev", "ok: null"},
      {{200, " \n\t"}, true, "skiv.dev", "ok: null"},
      {{204, ""}, true, "skiv.dev", "ok: null"},
      // Commands read fields of answers: a page or a cut-off body is no answer.
      {{200, "ok", {}, "text/plain"},
       true,
       "skiv.dev",
       "error 0: " + api + R"( answered with something that is not JSON (text/plain): "ok")"},
      {{200, "<html>\n  <title>\x1b]0;PWNED\x07 Gateway</title>\n" + std::string(80, 'x'), {},
        "text/html"},
       true,
       "skiv.dev",
       "error 0: " + api +
           R"( answered with something that is not JSON (text/html): "<html> <title>\x1b]0;PWNED\x07 Gateway</title> xxxxxxxxxxxxxxxxxxx…")"},
      {{201, R"([{"number":1},)"}, true, "skiv.dev",
       "error 0: " + api +
           R"( answered with something that is not JSON (application/json): "[{"number":1},")"},
      {{200, R"({"b":1,"a":[true]})"}, true, "skiv.dev", R"(ok: {"a":[true],"b":1})"},
      {{401, R"({"error":{"message":"Bad credentials."}})"},
       false,
       "skiv.dev",
       "error 2: Bad credentials. Sign in with `skiv auth login`, or set SKIV_TOKEN."},
      {{401, R"({"error":{"message":"Bad credentials."}})"},
       false,
       "git.example.com",
       "error 2: Bad credentials. Sign in with `skiv auth login --hostname git.example.com`, or "
       "set SKIV_TOKEN."},
      {{401, R"({"message":"Token expired"})"},
       true,
       "skiv.dev",
       "error 2: Token expired. The token for skiv.dev was refused: sign in again with `skiv "
       "auth login`."},
      {{401, R"({"message":"Token expired"})"},
       true,
       "git.example.com",
       "error 2: Token expired. The token for git.example.com was refused: sign in again with "
       "`skiv auth login --hostname git.example.com`."},
      {{403, R"({"error":{"message":"Missing scope.","needed_scope":"issues:write"}})"},
       true,
       "skiv.dev",
       "error 0: Missing scope. The token needs the `issues:write` scope: make one with it at "
       "https://skiv.dev/settings/tokens."},
      {{403, R"({"message":"Forbidden..."})"}, true, "skiv.dev", "error 0: Forbidden."},
      {{404, R"({"message":"Not Found"})"},
       false,
       "skiv.dev",
       "error 0: Not Found. If it is private, sign in first: `skiv auth login`."},
      {{404, R"({"message":"Not Found"})"}, true, "skiv.dev", "error 0: Not Found."},
      {{404, R"({"error":{"message":"No such endpoint."}})"},
       true,
       "skiv.dev",
       "error 0: " + api +
           " has no GET /user: the skiv server is older than this CLI (0.3.3), and cannot do "
           "this yet."},
      {{500, "<html><body>Oops</body></html>", {}, "text/html"},
       true,
       "skiv.dev",
       "error 0: " + api + " answered HTTP 500."},
      {{502, ""}, true, "skiv.dev", "error 0: " + api + " answered HTTP 502."},
      {{500, "  database down...\r\nat line 2", {}, "text/plain"},
       true,
       "skiv.dev",
       "error 0: database down."},
      // `error` that is no object leaves the top-level message.
      {{422, R"({"error":"x","message":"Top"})"}, true, "skiv.dev", "error 0: Top."},
      {{400, R"({"error":{"code":1}})"}, true, "skiv.dev", R"(error 0: {"error":{"code":1}}.)"},
  };
  for (const auto& c : kCases) {
    // on replaces the reply for GET /user on each pass, and each pass builds a fresh client with
    // that case's token and host.
    stub.on("GET", "/user", c.reply);
    auto client =
        client_for(stub, c.token ? std::optional<std::string>("t0k") : std::nullopt, c.host);
    EXPECT_EQ(describe(client.call(Request::make(client, "whoami"))), c.want)
        << c.reply.status << " " << c.reply.body;
  }
}

TEST(ClientCall, NoSuchEndpointIsPlainThroughSend) {
  StubServer stub;
  stub.on("GET", "/user", Reply{404, R"({"error":{"message":"No such endpoint."}})"});
  auto client = client_for(stub, "t0k");
  // send returns the raw Response whatever its status. status_error then gives the server's
  // message unchanged, without the wording call adds for this case.
  auto answer = client.send("GET", "/user", {}, {}, std::nullopt);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 404);
  Error error = client.status_error(*answer);
  EXPECT_EQ(error.message, "No such endpoint.");
  EXPECT_EQ(error.kind, ErrorKind::Failed);
  EXPECT_FALSE(error.quiet);
}

TEST(ClientSend, ResponseKeepsStatusHeadersAndBody) {
  StubServer stub;
  stub.on("GET", "/h",
          Reply{418,
                "teapot",
                {{"X-One", "1"}, {"Link", "<a>; rel=\"next\""}, {"X-Dup", "a"}, {"X-Dup", "b"}},
                "text/plain"});
  auto answer = client_for(stub, std::nullopt).send("GET", "/h", {}, {}, std::nullopt);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 418);
  EXPECT_EQ(answer->body, "teapot");
  auto has = [&](std::string_view name, std::string_view value) {
    for (auto& [k, v] : answer->headers) {
      if (k == name && v == value) return true;
    }
    return false;
  };
  // Header names come back lowercased. Repeated headers stay as separate entries in arrival order,
  // and the reply's content type appears as a header.
  EXPECT_TRUE(has("x-one", "1"));
  EXPECT_TRUE(has("link", "<a>; rel=\"next\""));
  EXPECT_TRUE(has("content-type", "text/plain"));
  // Each line keeps its own value.
  std::vector<std::string> dups;
  for (auto& [k, v] : answer->headers) {
    if (k == "x-dup") dups.push_back(v);
  }
  EXPECT_EQ(dups, (std::vector<std::string>{"a", "b"}));
}

TEST(ClientParseBody, BlankIsNullAndNonJsonIsNothing) {
  const struct {
    std::string body;
    std::optional<std::string> want;
  } kCases[] = {
      {"", "null"}, {" \r\n", "null"}, {"[1]", "[1]"}, {" \"s\" ", R"("s")"},
      {"ok", {}},   {"{", {}},         {"1 2", {}},
  };
  for (const auto& c : kCases) {
    // parse_body yields null for blank text and tolerates surrounding whitespace. Any text that is
    // not exactly one JSON value, including "1 2", gives no value.
    auto value = client::parse_body(Response{200, {}, c.body});
    EXPECT_EQ(value ? std::optional(value->dump()) : std::nullopt, c.want) << c.body;
  }
}

TEST(ClientHostnameFlag, EmptyOnlyOnTheDefaultHost) {
  StubServer stub;
  EXPECT_EQ(client::hostname_flag(client_for(stub, std::nullopt)), "");
  // Any other host gives the flag with a leading space, port kept, so it can be appended straight
  // after a command.
  EXPECT_EQ(client::hostname_flag(client_for(stub, std::nullopt, "git.example.com:8443")),
            " --hostname git.example.com:8443");
}

// The trace is read from the environment when the client is made.
class ClientDebug : public ::testing::Test {
 protected:
  // The variable is unset after each test so later clients do not pick it up.
  void TearDown() override { unsetenv("SKIV_DEBUG"); }

  std::string trace_of(std::optional<std::string> setting) {
    if (setting) {
      // Set before client_for, since the client reads SKIV_DEBUG only when it is made.
      setenv("SKIV_DEBUG", setting->c_str(), 1);
    } else {
      unsetenv("SKIV_DEBUG");
    }
    auto client = client_for(stub_, "secret-token-42");
    ::testing::internal::CaptureStderr();
    // The space in the query shows as + in the traced URL.
    auto answer = client.call(Request::make(client, "list_repos").query_str("q", "a b"));
    std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer.has_value());
    return trace;
  }

  StubServer stub_;
};

TEST_F(ClientDebug, TwoLinesWhenOnAndNothingElse) {
  stub_.on("GET", "/repos", Reply{200, R"([{"token":"body-text"}])"});
  // "1" prints exactly a method-and-URL line and a status line. Neither the token nor the body
  // appears, and "0", an empty value and no variable all print nothing.
  std::string on = trace_of("1");
  EXPECT_EQ(on, "* GET " + stub_.url() + "/repos?q=a+b\n* 200\n");
  EXPECT_EQ(on.find("secret-token-42"), std::string::npos);
  for (auto off : {std::optional<std::string>("0"), std::optional<std::string>(""),
                   std::optional<std::string>()}) {
    EXPECT_EQ(trace_of(off), "") << off.value_or("(unset)");
  }
}

TEST(ClientThreads, OneClientFromEightThreadsReusesConnections) {
  StubServer stub;
  stub.on("GET", "/user", Reply{200, R"({"username":"me"})"});
  auto client = client_for(stub, "t0k");
  constexpr int kThreads = 8;
  constexpr int kCalls = 10;
  std::atomic<int> good{0};
  {
    // The jthreads join when this block ends, so the counts below are read only after every call
    // is done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          auto answer = client.call(Request::make(client, "whoami"));
          if (answer && (*answer)["username"] == "me") ++good;
        }
      });
    }
  }
  EXPECT_EQ(good, kThreads * kCalls);
  // All 80 calls reached the server, through no more connections than threads.
  EXPECT_EQ(stub.requests().size(), static_cast<size_t>(kThreads * kCalls));
  // Each thread at most opens one connection of its own; the rest are reused.
  EXPECT_LE(stub.connections(), static_cast<size_t>(kThreads));
}

TEST(ClientThreads, SequentialCallsShareOneConnectionAcrossWithTimeouts) {
  StubServer stub;
  stub.on("GET", "/user", Reply{200, "{}"});
  auto client = client_for(stub, std::nullopt);
  // with_timeouts gives a client with the same host and token state that still draws on the same
  // connections. Six alternating calls open only one.
  auto slower = client.with_timeouts(std::chrono::seconds(5), std::chrono::seconds(30));
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(client.call(Request::make(client, "whoami")).has_value());
    ASSERT_TRUE(slower.call(Request::make(slower, "whoami")).has_value());
  }
  EXPECT_EQ(stub.connections(), 1u);
  EXPECT_EQ(slower.host().api, client.host().api);
  EXPECT_FALSE(slower.has_token());
}

}  // namespace
}  // namespace skiv

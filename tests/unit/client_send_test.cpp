// What reaches the server through Client::send and Client::call, redirects, and the failures
// below HTTP.
#include <gtest/gtest.h>

#include <chrono>

#include "client.hpp"
#include "support/net_servers.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

using namespace std::chrono_literals;
using test::Recorded;
using test::Reply;
using test::StubServer;

Client client_for(const std::string& api, std::optional<std::string> token = "tok-123") {
  return Client::make(Host{hosts::kDefaultHostName, "https://skiv.dev", api}, std::move(token));
}

// The headers of that name (any case), in arrival order.
std::vector<std::string> all_of(const Recorded& request, std::string_view name) {
  // Every match is collected, not only the first, so a test can tell one header from a duplicated
  // one: three X-Trace lines give {"1", "2", "3"}.
  std::vector<std::string> out;
  for (auto& [key, value] : request.headers) {
    // The sizes are compared first so std::equal never steps past the end of the shorter name; the
    // case-folding lambda makes "content-type" match "Content-Type".
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      out.push_back(value);
    }
  }
  return out;
}

// Each case builds a fresh client on the stub's URL plus a base suffix and checks the recorded
// target. Leading slashes collapse to one under the API base. Query values are form-encoded: a
// space becomes "+", "&" and "=" are escaped, "ü" becomes its two UTF-8 bytes in percent form, "~"
// and "/" are escaped while "*-._" stay as they are. Repeated and empty keys keep their order, and
// a query already in the path gets the extra pairs after "&".
TEST(ClientSend, PathsAndQueriesReachTheApiBase) {
  StubServer stub;
  const struct {
    std::string base_suffix;
    std::string path;
    TextPairs query;
    std::string want;
  } kCases[] = {
      {"", "/repos/a/b", {}, "/repos/a/b"},
      {"", "repos/a/b", {}, "/repos/a/b"},
      {"", "//repos/a/b", {}, "/repos/a/b"},
      {"/api/v3", "/repos/a/b", {}, "/api/v3/repos/a/b"},
      {"", "/s", {{"q", "a b&c=d"}}, "/s?q=a+b%26c%3Dd"},
      {"", "/s", {{"u", "ü"}, {"k", "*-._~/"}}, "/s?u=%C3%BC&k=*-._%7E%2F"},
      {"", "/s", {{"label", "x"}, {"label", "y"}, {"", ""}}, "/s?label=x&label=y&="},
      {"", "/s?page=2", {{"per_page", "50"}}, "/s?page=2&per_page=50"},
  };
  for (const auto& c : kCases) {
    // A new client per case because base_suffix changes the API base; the stub records every
    // request it gets, so back() is the one just sent.
    auto client = client_for(stub.url() + c.base_suffix);
    auto answer = client.send("GET", c.path, c.query, {}, std::nullopt);
    // Stops the loop on a transport error and prints its message, rather than reading back() from
    // a request that never arrived.
    ASSERT_TRUE(answer.has_value()) << answer.error().message;
    EXPECT_EQ(stub.requests().back().target, c.want) << c.path;
  }
}

// Sends four requests: a relative path, an absolute URL on the API origin, an absolute URL on the
// other stub, and a relative path from a client without a token. The API stub therefore records
// three requests and the other stub one.
TEST(ClientSend, OwnHeadersAndTheTokenOnlyForTheApiOrigin) {
  StubServer api;
  StubServer other;
  auto client = client_for(api.url());
  ASSERT_TRUE(client.send("GET", "/user", {}, {}, std::nullopt).has_value());
  ASSERT_TRUE(client.send("GET", api.url() + "/abs", {}, {}, std::nullopt).has_value());
  ASSERT_TRUE(client.send("GET", other.url() + "/abs", {}, {}, std::nullopt).has_value());
  ASSERT_TRUE(client_for(api.url(), std::nullopt).send("GET", "/anon", {}, {}, {}).has_value());

  auto seen = api.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "skiv-cli/0.3.3");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-123");
  // The client's own headers are Accept, User-Agent and the bearer token, and an Expect header is
  // not among them.
  EXPECT_FALSE(seen[0].has_header("Expect"));
  EXPECT_EQ(seen[1].target, "/abs");
  EXPECT_EQ(seen[1].header("Authorization"), "Bearer tok-123");
  // seen[2] comes from the client made with std::nullopt, so no Authorization is added at all.
  EXPECT_FALSE(seen[2].has_header("Authorization"));
  // Another origin (another port of the same host) never sees the token.
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has_header("Authorization"));
  // The default Accept still reaches the other origin; only the token is held back from it.
  EXPECT_EQ(other.requests()[0].header("Accept"), "application/json");
}

// A body with no caller Content-Type gets "application/json". No body means no Content-Type,
// whatever the method. A caller's Content-Type, in any spelling of its name, replaces the default
// instead of adding a second header, which all_of would show as two entries.
TEST(ClientSend, BodyContentTypeAndExtraHeaders) {
  StubServer stub;
  auto client = client_for(stub.url());
  const struct {
    std::string method;
    TextPairs headers;
    std::optional<std::string> body;
    std::vector<std::string> content_type;
  } kCases[] = {
      {"POST", {}, R"({"a":1})", {"application/json"}},
      {"POST", {}, std::nullopt, {}},
      {"DELETE", {}, std::nullopt, {}},
      {"PUT", {{"CONTENT-type", "text/plain"}}, "raw", {"text/plain"}},
      {"PATCH",
       {{"content-type", "application/merge-patch+json"}},
       "{}",
       {"application/merge-patch+json"}},
      // Asked for by the caller, so it goes out even without a body.
      {"GET", {{"Content-Type", "text/csv"}}, std::nullopt, {"text/csv"}},
  };
  for (const auto& c : kCases) {
    ASSERT_TRUE(client.send(c.method, "/b", {}, c.headers, c.body).has_value());
    // Copied before the next send appends another request to the stub's record.
    const Recorded got = stub.requests().back();
    EXPECT_EQ(got.method, c.method);
    // An absent body arrives as an empty one, so value_or("") is the expected text.
    EXPECT_EQ(got.body, c.body.value_or("")) << c.method;
    EXPECT_EQ(all_of(got, "Content-Type"), c.content_type) << c.method;
  }
}

// Caller headers replace the client's own and each other by name, ignoring case, so Accept becomes
// "text/plain" and only the last Foo, "b", is sent. The three X-Trace entries, differing only in
// case, all go out in their given order.
TEST(ClientSend, ExtraHeadersReplaceExceptXHeaders) {
  StubServer stub;
  auto client = client_for(stub.url());
  TextPairs headers = {{"Accept", "text/plain"}, {"X-Trace", "1"}, {"x-trace", "2"},
                       {"X-Trace", "3"},         {"Foo", "a"},     {"Foo", "b"}};
  ASSERT_TRUE(client.send("GET", "/h", {}, headers, std::nullopt).has_value());
  const Recorded got = stub.requests().back();
  EXPECT_EQ(all_of(got, "Accept"), std::vector<std::string>{"text/plain"});
  EXPECT_EQ(all_of(got, "X-Trace"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(all_of(got, "Foo"), std::vector<std::string>{"b"});
}

// Request::make names an operation; repo() and path_param fill its path, field_* build a JSON body
// and query_* the query. GET and a DELETE without fields send no body, while POST, PATCH and PUT
// send "{}" even without fields. A DELETE with a field gets a JSON body. Fields come out in key
// order (draft, milestone, title), not the order they were set, with the title's quotes escaped.
// Query pairs keep their order.
TEST(ClientCall, BodyRulesPerMethod) {
  StubServer stub;
  auto client = client_for(stub.url());
  // repo() reads only owner and name here; "o" and "n" give the "/repos/o/n" prefix of every case.
  struct Repo {
    std::string owner = "o", name = "n";
  } repo;
  const struct {
    Request request;
    std::string method, target, body;
  } kCases[] = {
      {Request::make(client, "get_repo").repo(repo), "GET", "/repos/o/n", ""},
      {Request::make(client, "delete_cache").repo(repo).path_param_u64("id", 9), "DELETE",
       "/repos/o/n/actions/caches/9", ""},
      {Request::make(client, "create_issue").repo(repo), "POST", "/repos/o/n/issues", "{}"},
      {Request::make(client, "update_issue").repo(repo).path_param_u64("number", 4), "PATCH",
       "/repos/o/n/issues/4", "{}"},
      {Request::make(client, "set_actions_secret").repo(repo).path_param("setting", "K"), "PUT",
       "/repos/o/n/actions/secrets/K", "{}"},
      {Request::make(client, "delete_actions_secret")
           .repo(repo)
           .path_param("setting", "K")
           .field_str("id", "e1"),
       "DELETE", "/repos/o/n/actions/secrets/K", R"({"id":"e1"})"},
      {Request::make(client, "create_issue")
           .repo(repo)
           .field_str("title", "T \"q\"")
           .field_bool("draft", true)
           .field_u64("milestone", 2),
       "POST", "/repos/o/n/issues", R"({"draft":true,"milestone":2,"title":"T \"q\""})"},
      {Request::make(client, "list_issues")
           .repo(repo)
           .query_str("state", "open")
           .query_u64("page", 2),
       "GET", "/repos/o/n/issues?state=open&page=2", ""},
  };
  for (const auto& c : kCases) {
    // The outcome is not asserted; only what the stub recorded for each request matters here.
    auto answer = client.call(c.request);
    const Recorded got = stub.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.body, c.body) << c.target;
    // Content-Type "application/json" goes out exactly when a body does, and not otherwise.
    EXPECT_EQ(all_of(got, "Content-Type"), c.body.empty()
                                               ? std::vector<std::string>{}
                                               : std::vector<std::string>{"application/json"})
        << c.target;
  }
}

TEST(ClientRedirects, FollowedWithoutTheToken) {
  StubServer api;
  StubServer other;
  // /same redirects with 302 within the API origin, /away with 307 to the other stub, and
  // /see-other with 303 back to /landed.
  api.on("GET", "/same", Reply{302, "", {{"Location", "/landed"}}});
  api.on("GET", "/landed", Reply{200, R"({"here":true})"});
  api.on("POST", "/away", Reply{307, "", {{"Location", other.url() + "/landed"}}});
  api.on("POST", "/see-other", Reply{303, "", {{"Location", "/landed"}}});
  other.on("POST", "/landed", Reply{201, R"({"there":true})"});
  auto client = client_for(api.url());

  // The caller's own Authorization "Bearer extra" replaces the client's token on the first hop.
  auto same = client.send("GET", "/same", {}, {{"Authorization", "Bearer extra"}}, {});
  ASSERT_TRUE(same.has_value()) << same.error().message;
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(same->body, R"({"here":true})");

  auto away = client.send("POST", "/away", {}, {}, R"({"k":1})");
  ASSERT_TRUE(away.has_value()) << away.error().message;
  EXPECT_EQ(away->status, 201);

  auto see_other = client.send("POST", "/see-other", {}, {}, R"({"k":2})");
  ASSERT_TRUE(see_other.has_value()) << see_other.error().message;
  EXPECT_EQ(see_other->status, 200);

  auto seen = api.requests();
  // Five API requests: /same, /landed, /away, /see-other, and the GET /landed that follows the
  // 303.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer extra");
  EXPECT_EQ(seen[1].target, "/landed");
  // After a redirect, even one to the same origin, neither the caller's Authorization nor the
  // token goes out.
  EXPECT_FALSE(seen[1].has_header("Authorization"));
  // seen[2] is POST /away before its 307, so it still carries the client's own token.
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer tok-123");
  EXPECT_EQ(seen[4].method, "GET");  // a 303 turns the request into a GET without body
  EXPECT_EQ(seen[4].body, "");
  EXPECT_FALSE(seen[4].has_header("Authorization"));
  auto there = other.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].method, "POST");  // a 307 keeps method and body
  EXPECT_EQ(there[0].body, R"({"k":1})");
  // The 307 hop keeps Content-Type along with the body, but drops Authorization on the new origin.
  EXPECT_EQ(there[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(there[0].has_header("Authorization"));
}

// A 301 that points back at itself loops. The client stops after the first request plus five
// redirects, six requests in all, and wraps the transport's message as "Could not reach" plus the
// API URL.
TEST(ClientRedirects, MoreThanFiveIsAnError) {
  StubServer api;
  api.on("GET", "/loop", Reply{301, "", {{"Location", "/loop"}}});
  auto answer = client_for(api.url()).send("GET", "/loop", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message,
            "Could not reach " + api.url() + ": Number of redirects hit maximum amount");
  EXPECT_EQ(api.requests().size(), 6u);
}

TEST(ClientFailures, BelowHttp) {
  // refused_port gives a loopback port with nothing listening, so the connection fails before any
  // HTTP is exchanged.
  const int port = test::refused_port();
  const std::string refused = "http://127.0.0.1:" + std::to_string(port);
  auto answer = client_for(refused).send("GET", "/user", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message.starts_with("Could not reach " + refused + ": "))
      << answer.error().message;
  // Beyond the prefix, the message must carry some cause after the colon.
  EXPECT_GT(answer.error().message.size(), ("Could not reach " + refused + ": ").size());
  EXPECT_EQ(answer.error().kind, ErrorKind::Failed);

  // Port 99999 is above 65535, so no connection can be made; this case is still reported with the
  // same "Could not reach" prefix.
  auto bad_url = client_for("http://127.0.0.1:99999").send("GET", "/user", {}, {}, {});
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_TRUE(bad_url.error().message.starts_with("Could not reach http://127.0.0.1:99999: "));
}

TEST(ClientFailures, ReadTimeOut) {
  test::SilentServer silent;
  // The silent server never answers, so with these timeouts the call ends in an error instead of
  // waiting.
  auto client = client_for(silent.url()).with_timeouts(5s, 1s);
  auto answer = client.send("GET", "/user", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message.starts_with("Could not reach " + silent.url() + ": "))
      << answer.error().message;
}

TEST(ClientFailures, SelfSignedCertificateIsRefused) {
  test::SelfSignedTlsServer tls;
  // The server's self-signed certificate fails verification; the message must name the certificate
  // as the cause.
  auto answer = client_for(tls.url()).send("GET", "/user", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().message.starts_with("Could not reach " + tls.url() + ": "))
      << answer.error().message;
  EXPECT_NE(answer.error().message.find("certificate"), std::string::npos)
      << answer.error().message;
}

TEST(ClientFailures, AnswersLargerThan256MiBAreRefused) {
  // One byte over the limit, 268435457 bytes. The connection works, so the message begins "Could
  // not read the answer from" instead of "Could not reach".
  test::LargeAnswerServer large(std::uint64_t{256} * 1024 * 1024 + 1);
  auto answer = client_for(large.url()).send("GET", "/big", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Could not read the answer from " + large.url() +
                                        ": the answer is larger than 256 MiB");
}

TEST(ClientFailures, AnswerThatIsNotUtf8) {
  StubServer stub;
  // The lone byte 0xE9 is not valid UTF-8, so the call fails even though the status is 200.
  stub.on("GET", "/latin1", Reply{200, "caf\xe9", {}, "text/plain"});
  auto answer = client_for(stub.url()).send("GET", "/latin1", {}, {}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "Could not read the answer from " + stub.url() +
                                        ": stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace skiv

// `work list`'s two lookups, each on a thread of its own, against a stub service.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/work.hpp"
#include "context.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

// The host's API address is the stub's URL and the token is a dummy, so every request reaches the
// stub.
Client client_for(const test::StubServer& stub) {
  return Client::make(Host{"skiv.dev", "https://skiv.dev", stub.url()}, "tok");
}

// Claims are read from a "claims" object and sessions from a bare array, each request asking for
// state=active. Targets are sorted because the two threads may reach the stub in either order.
TEST(WorkListLookups, BothRunAndBothResultsComeBack) {
  test::StubServer stub;
  stub.on("GET", "/repos/octo/tools/claims", {200, R"({"claims": [{"user": "ada"}]})"});
  stub.on("GET", "/repos/octo/tools/sessions", {200, R"([{"id": "ses_1"}, {"id": "ses_2"}])"});
  const Client client = client_for(stub);
  const Repo repo{"skiv.dev", "octo", "tools"};
  const Context ctx{};
  auto [claims, sessions] = commands::work::claims_and_sessions(ctx, client, repo);
  ASSERT_TRUE(claims) << claims.error().message;
  ASSERT_TRUE(sessions) << sessions.error().message;
  EXPECT_EQ(JsonValue(*claims).dump(), R"([{"user":"ada"}])");
  EXPECT_EQ(JsonValue(*sessions).dump(), R"([{"id":"ses_1"},{"id":"ses_2"}])");
  std::vector<std::string> targets;
  for (const auto& r : stub.requests()) targets.push_back(r.target);
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/repos/octo/tools/claims?state=active",
                                               "/repos/octo/tools/sessions?state=active"}));
}

// A 500 on claims becomes an error carrying the service's message, while sessions, sent inside a
// "sessions" object, still succeed; one failure leaves the other result intact.
TEST(WorkListLookups, EachFailureComesBackInItsPlace) {
  test::StubServer stub;
  stub.on("GET", "/repos/octo/tools/claims", {500, R"({"message": "Claims are down."})"});
  stub.on("GET", "/repos/octo/tools/sessions", {200, R"({"sessions": []})"});
  const Client client = client_for(stub);
  const Repo repo{"skiv.dev", "octo", "tools"};
  const Context ctx{};
  auto [claims, sessions] = commands::work::claims_and_sessions(ctx, client, repo);
  ASSERT_FALSE(claims);
  EXPECT_NE(claims.error().message.find("Claims are down."), std::string::npos);
  ASSERT_TRUE(sessions);
  EXPECT_TRUE(sessions->empty());
}

}  // namespace
}  // namespace skiv

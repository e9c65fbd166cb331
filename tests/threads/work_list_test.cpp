// `work list`'s two lookups, each on a scoped thread of its own, against a stub service: in the
// test process through commands::work::claims_and_sessions, and through the binary. The stub
// answers neither lookup until it has seen both, so lookups made one after the other fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "commands/work.hpp"
#include "context.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {
namespace {

const std::string kClaims = "/repos/octo/tools/claims";
const std::string kSessions = "/repos/octo/tools/sessions";

Client client_for(const StubServer& stub) {
  return Client::make(Host{"skiv.dev", "https://skiv.dev", stub.url()}, "tok");
}

// Holds each of the two requests until the other has arrived too; one left alone past the
// deadline (the lookups ran one after the other) gets a 503 instead of its answer.
class Rendezvous {
 public:
  Reply meet(Reply answer) {
    std::unique_lock lock(mutex_);
    ++arrived_;
    met_.notify_all();
    // Generous: it only bounds how long a broken build takes to fail.
    if (!met_.wait_for(lock, std::chrono::seconds(20), [this] { return arrived_ >= 2; })) {
      return {503, R"({"message": "The other lookup never came."})"};
    }
    return answer;
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int arrived_ = 0;
};

void answer_together(StubServer& stub, Rendezvous& rendezvous) {
  stub.on("GET", kClaims, [&rendezvous](const Recorded&) {
    return rendezvous.meet({200, R"({"claims": [{"user": "ada", "issue": 4}]})"});
  });
  stub.on("GET", kSessions, [&rendezvous](const Recorded&) {
    return rendezvous.meet({200, R"([{"id": "ses_1", "state": "active", "user": "ada"}])"});
  });
}

TEST(WorkListLookups, BothRunAtOnceAndBothResultsComeBack) {
  Rendezvous rendezvous;  // outlives the server whose handlers wait on it
  StubServer stub;
  answer_together(stub, rendezvous);
  const Client client = client_for(stub);
  const Repo repo{"skiv.dev", "octo", "tools"};
  const Context ctx{};
  auto [claims, sessions] = commands::work::claims_and_sessions(ctx, client, repo);
  ASSERT_TRUE(claims) << claims.error().message;
  ASSERT_TRUE(sessions) << sessions.error().message;
  EXPECT_EQ(JsonValue(*claims).dump(), R"([{"issue":4,"user":"ada"}])");
  EXPECT_EQ(JsonValue(*sessions).dump(), R"([{"id":"ses_1","state":"active","user":"ada"}])");
  std::vector<std::string> targets;
  for (const auto& r : stub.requests()) targets.push_back(r.target);
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{kClaims + "?state=active",
                                               kSessions + "?state=active"}));
}

TEST(WorkListLookups, EachFailureComesBackInItsPlace) {
  StubServer stub;
  stub.on("GET", kClaims, {500, R"({"message": "Claims are down."})"});
  stub.on("GET", kSessions, {200, R"({"sessions": []})"});
  const Client client = client_for(stub);
  const Repo repo{"skiv.dev", "octo", "tools"};
  const Context ctx{};
  auto [claims, sessions] = commands::work::claims_and_sessions(ctx, client, repo);
  ASSERT_FALSE(claims);
  EXPECT_NE(claims.error().message.find("Claims are down."), std::string::npos);
  ASSERT_TRUE(sessions);
  EXPECT_TRUE(sessions->empty());
}

TEST(WorkListLookups, TheCommandMakesBothAtOnce) {
  Rendezvous rendezvous;  // outlives the server whose handlers wait on it
  StubServer stub;
  answer_together(stub, rendezvous);
  Sandbox box;
  auto r = box.run({"--repo", "octo/tools", "work", "list"},
                   {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "Claims in octo/tools\n"
            "  ada on #4\n"
            "\n"
            "Active sessions in octo/tools\n"
            "ses_1\tactive\tada\t\t\t\n");
}

}  // namespace
}  // namespace skiv::test

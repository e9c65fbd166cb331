// Lookups on scoped threads: results come back through the join, a thread whose work throws
// delivers nothing, a bounded number of threads share many lookups, and the check-state lookups
// of the status command keep their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "commands/status.hpp"
#include "hosts.hpp"
#include "scoped_lookup.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {
namespace {

TEST(ScopedLookup, HandsBackTheResultOfItsThread) {
  std::vector<int> shared{1, 2, 3};
  // The lookup's thread reads `shared` by reference while this thread waits in join.
  ScopedLookup<int> sum([&] { return shared[0] + shared[1] + shared[2]; });
  ScopedLookup<std::string> text([] { return std::string("done"); });
  EXPECT_EQ(sum.join(), 6);
  EXPECT_EQ(text.join(), "done");
}

TEST(ScopedLookup, AThreadThatThrowsDeliversNothing) {
  // The throw stays on the lookup's thread: join turns it into nullopt, and the other lookup still
  // delivers.
  ScopedLookup<int> broken([]() -> int { throw std::runtime_error("boom"); });
  ScopedLookup<int> fine([] { return 1; });
  EXPECT_EQ(broken.join(), std::nullopt);
  EXPECT_EQ(fine.join(), 1);
}

TEST(ScopedLookup, IsJoinedWhenItGoesOutOfScope) {
  std::atomic<bool> finished = false;
  {
    // Never joined by hand: leaving the block must wait for the thread, or `finished` could still
    // be false below.
    ScopedLookup<bool> unjoined([&] {
      finished = true;
      return true;
    });
  }
  EXPECT_TRUE(finished);
}

TEST(ForEachIndex, CallsEachIndexOnceWithNoMoreCallsAtOnceThanAllowed) {
  for (std::size_t most : {std::size_t{1}, std::size_t{3}, std::size_t{20}}) {
    std::vector<int> calls(300, 0);
    std::atomic<std::size_t> now = 0;
    std::atomic<std::size_t> peak = 0;
    std::vector<std::thread::id> threads(calls.size());
    for_each_index(calls.size(), most, [&](std::size_t i) {
      std::size_t running = ++now;
      // Raises peak to `running` unless a higher value is already there; compare_exchange_weak
      // reloads `seen` on failure, so the loop ends once peak is at least `running`.
      for (std::size_t seen = peak; seen < running && !peak.compare_exchange_weak(seen, running);) {
      }
      ++calls[i];
      threads[i] = std::this_thread::get_id();
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // room to overlap
      --now;
    });
    // Each of the 300 slots must be exactly 1: no index skipped and none called twice.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), 1), 300) << most;
    EXPECT_LE(peak.load(), most);
    if (most == 1) {
      // No thread is started: this one makes every call.
      EXPECT_EQ(std::count(threads.begin(), threads.end(), std::this_thread::get_id()), 300);
    }
  }
  int none = 0;
  // No indices means no calls, even with room for 20 at once.
  for_each_index(0, 20, [&](std::size_t) { ++none; });
  EXPECT_EQ(none, 0);
}

TEST(ForEachIndex, ACallThatThrowsEndsOnlyItself) {
  std::vector<int> done(100, 0);
  for_each_index(done.size(), 4, [&](std::size_t i) {
    // Indices 0, 10, ..., 90 throw, 10 of the 100; the other 90 must still run.
    if (i % 10 == 0) throw std::runtime_error("boom");
    done[i] = 1;
  });
  EXPECT_EQ(std::count(done.begin(), done.end(), 1), 90);
}

TEST(StatusCheckState, EachHitGetsItsPullRequestsFieldsInOrder) {
  StubServer stub;
  stub.on("GET", "/repos/octo/tools/pulls/5",
          {200, R"({"pull":{"check_status":"failure","status":"open","head_commit":"abc"}})"});
  stub.on("GET", "/repos/octo/web/pulls/6", {200, R"({"check_status":"success"})"});
  stub.on("GET", "/repos/octo/tools/pulls/7", {404, R"({"message":"Not Found"})"});
  const Client client = Client::make(Host{"forge.test", "https://forge.test", stub.url()}, "tok");

  // The hits cover a pull wrapped in "pull", a bare one, a 404, a name that is not owner/repo, a
  // negative number, a missing number and a value that is not an object.
  auto hits = JsonValue::parse(R"([
      {"repo":"octo/tools","number":5,"title":"a"},
      {"repo":"octo/web","number":6},
      {"repo":"octo/tools","number":7},
      {"repo":"not a repository","number":8},
      {"repo":"octo/tools","number":-1},
      {"repo":"octo/tools"},
      "just text"])").get<commands::status::Items>();
  auto checked = commands::status::with_check_status(client, hits);
  // A found pull gains check_status, status and head_commit, with null for a field its answer
  // lacks; the 404 and each unusable hit come back unchanged, in the order given.
  EXPECT_EQ(JsonValue(checked).dump(),
            R"([{"check_status":"failure","head_commit":"abc","number":5,"repo":"octo/tools",)"
            R"("status":"open","title":"a"},)"
            R"({"check_status":"success","head_commit":null,"number":6,"repo":"octo/web",)"
            R"("status":null},)"
            R"({"number":7,"repo":"octo/tools"},)"
            R"({"number":8,"repo":"not a repository"},)"
            R"({"number":-1,"repo":"octo/tools"},)"
            R"({"repo":"octo/tools"},)"
            R"("just text"])");
  // Only the three hits that name a pull request were looked up.
  EXPECT_EQ(stub.requests().size(), 3u);
}

}  // namespace
}  // namespace skiv::test

// `skiv status` end to end against a stub service: its lookups, the report as text and as JSON,
// the repository sections, and what a failing lookup does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "json.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {
namespace {

// The origin remote points at the default host, so inside a working copy the report's repo is
// octo/tools.
const std::string kRemote = std::string("https://") + SKIV_DEFAULT_HOST + "/octo/tools.git";
// The exact search target for ann's open pull requests; the name comes from the /user answer.
const std::string kSearch =
    "/search?q=is%3Apr+is%3Aopen+author%3Aann&type=pulls&per_page=20";

std::string notifications(const std::string& reason) {
  return "/notifications?reason=" + reason + "&per_page=20";
}

// Each test starts with the token and API URL set in the sandbox, and with a stub that answers the
// user, a search with two hits, their two pulls and the notification lookups.
class StatusTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  void SetUp() override {
    box.env["SKIV_TOKEN"] = "tok-123";
    box.env["SKIV_API_URL"] = stub.url();
    stub.on("GET", "/user", {200, R"({"username":"ann"})"});
    stub.on("GET", "/search", {200, R"({"hits":[
        {"repo":"octo/tools","number":5,"title":"Fix crash"},
        {"repo":"octo/web","number":6,"title":"Docs"}]})"});
    stub.on("GET", "/repos/octo/tools/pulls/5",
            {200, R"({"pull":{"check_status":"failure","status":"open","head_commit":"c5"}})"});
    stub.on("GET", "/repos/octo/web/pulls/6", {200, R"({"check_status":"success"})"});
    // One handler tells the notification kinds apart by the reason in the query; any other reason,
    // such as assign, gets an empty list.
    stub.on("GET", "/notifications", [](const Recorded& r) -> Reply {
      if (r.target.find("reason=review_requested") != std::string::npos) {
        return {200, R"({"items":[{"repo":"octo/web","number":9,"title":"Review me",
                                   "updated_at":"2020-01-02T03:04:05Z"}]})"};
      }
      if (r.target.find("reason=ci_activity") != std::string::npos) {
        return {200, R"({"items":[
            {"repo":"octo/tools","title":"Nightly broke","updated_at":"2020-02-03T00:00:00Z",
             "severity":"error"},
            {"repo":"octo/tools","title":"Slow job","updated_at":"2020-02-03T00:00:00Z",
             "severity":"warning"}]})"};
      }
      return {200, R"({"items":[]})"};
    });
  }

  // Sorted, so the comparison does not depend on the order in which concurrent lookups arrive.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Makes the sandbox's directory a repository whose origin is kRemote and serves its sessions and
  // claims: only ses_1 (user ANN), ses_3 (author ann) and ann's claim belong to the user, as the
  // expected report shows.
  void in_a_working_copy() {
    box.cwd = box.path("work");
    make_repo(box.cwd, {{"origin", kRemote}});
    stub.on("GET", "/repos/octo/tools/sessions", {200, R"({"sessions":[
        {"id":"ses_1","state":"active","harness":"claude_code","issue":4,"branch":"fix/4",
         "user":{"username":"ANN"}},
        {"id":"ses_2","state":"active","harness":"codex","user":{"username":"bob"}},
        {"id":"ses_3","state":"active","author":"ann"}]})"});
    stub.on("GET", "/repos/octo/tools/claims", {200, R"({"claims":[
        {"user":"ann","harness":"claude_code","issue":4,"note":" on it "},
        {"user":"bob","issue":5}]})"});
  }
};

// The report for the fixture's data: failing pull #5 appears both in its own section and under
// Failing checks, next to the ci_activity item of severity error; the warning item is left out,
// and dates are cut to the day.
const std::string kPersonalSections =
    "Your open pull requests\n"
    "  octo/tools#5 Fix crash failure\n"
    "  octo/web#6 Docs success\n"
    "\n"
    "Reviews asked of you\n"
    "  octo/web#9 Review me 2020-01-02\n"
    "\n"
    "Assigned to you\n"
    "  Nothing.\n"
    "\n"
    "Failing checks\n"
    "  octo/tools#5 Fix crash failure\n"
    "  octo/tools Nightly broke 2020-02-03\n";

TEST_F(StatusTest, OutsideARepositoryShowsTheUsersSectionsOnly) {
  auto r = box.run({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kPersonalSections);
  EXPECT_EQ(r.err, "");
  // Seven lookups, one each; outside a working copy no sessions or claims are asked for.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET " + notifications("assign"),
                           "GET " + notifications("ci_activity"),
                           "GET " + notifications("review_requested"),
                           "GET /repos/octo/tools/pulls/5",
                           "GET /repos/octo/web/pulls/6",
                           "GET " + kSearch,
                           "GET /user",
                       }));
  // Every lookup, concurrent ones included, carries the token from SKIV_TOKEN.
  for (const auto& request : stub.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123") << request.target;
  }
}

TEST_F(StatusTest, InAWorkingCopyAddsTheUsersActiveSessionsAndClaimsThere) {
  in_a_working_copy();
  auto r = box.run({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The claim's note " on it " is printed trimmed.
  EXPECT_EQ(r.out, kPersonalSections +
                       "\n"
                       "Your sessions in octo/tools\n"
                       "  ses_1 active claude_code #4 fix/4\n"
                       "  ses_3 active\n"
                       "\n"
                       "Your claims in octo/tools\n"
                       "  ann (claude_code) on #4: on it\n");
  // Only presence is checked here, since the other requests are those of the personal sections.
  auto all = targets();
  EXPECT_NE(std::find(all.begin(), all.end(), "GET /repos/octo/tools/sessions?state=active"),
            all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "GET /repos/octo/tools/claims?state=active"),
            all.end());
}

TEST_F(StatusTest, JsonHoldsTheWholeReport) {
  auto r = box.run({"status", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto report = JsonValue::parse(r.out);
  EXPECT_EQ(report["user"], "ann");
  // Outside a working copy, repo is null and sessions and claims are empty arrays rather than
  // absent.
  EXPECT_EQ(report["repo"], nullptr);
  EXPECT_EQ(report["sessions"], JsonValue::array());
  EXPECT_EQ(report["claims"], JsonValue::array());
  EXPECT_EQ(report["assigned"], JsonValue::array());
  EXPECT_EQ(report["pulls"][0]["check_status"], "failure");
  EXPECT_EQ(report["pulls"][0]["head_commit"], "c5");
  // Pull #6's answer has no head_commit, so it comes back as null.
  EXPECT_EQ(report["pulls"][1]["head_commit"], nullptr);
  EXPECT_EQ(report["failing_checks"].size(), 1u);
  EXPECT_EQ(report["failing_checks"][0]["number"], 5);
  // Of the two ci_activity items, only the one of severity error is kept.
  EXPECT_EQ(report["ci_failures"].dump(),
            R"([{"repo":"octo/tools","severity":"error","title":"Nightly broke",)"
            R"("updated_at":"2020-02-03T00:00:00Z"}])");

  in_a_working_copy();
  // The same fixture, now in a working copy, with --jq picking fields out of the report.
  auto here = box.run({"status", "--jq", "[.repo, (.sessions | map(.id)), (.claims | length)]"});
  EXPECT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(here.out, "[\"octo/tools\",[\"ses_1\",\"ses_3\"],1]\n");
}

TEST_F(StatusTest, AFailingLookupFailsTheCommandAndPrintsNothing) {
  // Replaces the fixture's notification handler, so that only the assign lookup fails, with a 503.
  stub.on("GET", "/notifications", [](const Recorded& r) -> Reply {
    if (r.target.find("reason=assign") != std::string::npos) {
      return {503, R"({"message":"Notifications are resting."})"};
    }
    return {200, R"({"items":[]})"};
  });
  auto r = box.run({"status"});
  EXPECT_EQ(r.status, 1);
  // Nothing is printed although the other lookups succeeded; the service's message reaches
  // standard error after the "skiv: " prefix.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Notifications are resting."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("skiv: ", 0), 0u) << r.err;
}

TEST_F(StatusTest, QuietLookupsLeaveTheirPartsOut) {
  in_a_working_copy();
  // Neither failure fails the command: #5 loses its check state, so it drops out of Failing checks
  // while the CI item stays, and the sessions section shows None.
  stub.on("GET", "/repos/octo/tools/pulls/5", {500, R"({"message":"down"})"});
  stub.on("GET", "/repos/octo/tools/sessions", {500, R"({"message":"down"})"});
  auto r = box.run({"status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  octo/tools#5 Fix crash\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Failing checks\n  octo/tools Nightly broke"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Your sessions in octo/tools\n  None.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Your claims in octo/tools\n  ann (claude_code)"), std::string::npos);
}

TEST_F(StatusTest, NeedsASignIn) {
  box.env.erase("SKIV_TOKEN");
  auto r = box.run({"status"});
  // Without a token the command ends with status 4 before it sends a single request.
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string("skiv: Not signed in to ") + SKIV_DEFAULT_HOST +
                       ". Run `skiv auth login`, or set SKIV_TOKEN.\n");
  EXPECT_TRUE(stub.requests().empty());

  box.env["SKIV_TOKEN"] = "tok-123";
  // A /user answer without a username ends the command with status 1.
  stub.on("GET", "/user", {200, R"({"name":"no username"})"});
  auto nameless = box.run({"status"});
  EXPECT_EQ(nameless.status, 1);
  EXPECT_EQ(nameless.err, "skiv: The API did not say who you are.\n");
}

// A service that ignores the page size: every hit still gets its check state, while no more
// than 20 lookups (and the four other lookups) are ever in flight at once.
TEST(StatusManyHits, ChecksEveryHitWithABoundedNumberOfLookupsAtOnce) {
  constexpr int kHits = 2000;
  // Once 31 lookups wait at the gate together, more than the allowed 30 in flight are proven to
  // have started at once.
  constexpr int kTooMany = 31;
  // The first check-state lookups are held until more than 30 wait together, or for two
  // seconds at most, so lookups that start unbounded all show up in flight at once.
  struct Gate {
    std::mutex mu;
    std::condition_variable opened;
    // Set by the first lookup to arrive, so every later one waits for the same two-second
    // deadline.
    std::optional<std::chrono::steady_clock::time_point> until;
    int waiting = 0;
    bool open = false;
  } gate;
  // Room for far more connections than the command may open, so too many would show.
  StubServer stub(64);
  Sandbox box;
  box.env["SKIV_TOKEN"] = "tok-123";
  box.env["SKIV_API_URL"] = stub.url();
  std::string hits;
  for (int n = 1; n <= kHits; ++n) {
    if (n > 1) hits += ',';
    hits += R"({"repo":"octo/tools","number":)" + std::to_string(n) + "}";
  }
  stub.on("GET", "/user", {200, R"({"username":"ann"})"});
  stub.on("GET", "/search", {200, R"({"hits":[)" + hits + "]}"});
  stub.on("GET", "/notifications", {200, R"({"items":[]})"});
  const std::string pulls = "/repos/octo/tools/pulls/";
  // Any path that is not a pull gets 404; pull n answers check_status "cn" and head_commit "hn",
  // so each hit's answer can be matched to it in the report.
  stub.otherwise([&](const Recorded& r) -> Reply {
    if (!r.path.starts_with(pulls)) return {404, R"({"message":"Not Found"})"};
    {
      std::unique_lock lock(gate.mu);
      auto now = std::chrono::steady_clock::now();
      if (!gate.until) gate.until = now + std::chrono::seconds(2);
      // Lookups that arrive after the gate opened, or after the deadline, pass straight through.
      if (!gate.open && now < *gate.until) {
        // The 31st waiting lookup opens the gate for all of them; with at most 20 in flight that
        // count is never reached, and the wait ends at the deadline instead.
        if (++gate.waiting >= kTooMany) {
          gate.open = true;
          gate.opened.notify_all();
        }
        // The predicate makes a spurious wakeup wait again until the gate opens or the deadline
        // passes.
        gate.opened.wait_until(lock, *gate.until, [&] { return gate.open; });
        --gate.waiting;
      }
    }
    // Each answer takes a moment, so lookups that run at the same time overlap here.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::string n = r.path.substr(pulls.size());
    return {200, R"({"check_status":"c)" + n + R"(","head_commit":"h)" + n + R"("})"};
  });

  auto r = box.run({"status", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto report = JsonValue::parse(r.out);
  // All 2000 hits come back in search order, each with the answer to its own lookup.
  ASSERT_EQ(report["pulls"].size(), std::size_t{kHits});
  for (int i = 0; i < kHits; ++i) {
    const auto& pull = report["pulls"][i];
    std::string n = std::to_string(i + 1);
    ASSERT_EQ(pull["number"], i + 1);
    ASSERT_EQ(pull["check_status"], "c" + n) << n;
    ASSERT_EQ(pull["head_commit"], "h" + n) << n;
  }
  std::size_t looked_up = 0;
  for (const auto& request : stub.requests()) looked_up += request.path.starts_with(pulls);
  EXPECT_EQ(looked_up, std::size_t{kHits});
  EXPECT_LE(stub.most_in_flight(), 20u + 3u);  // the checks, and the notification lookups
  EXPECT_GE(stub.most_in_flight(), 2u);        // they do run at the same time
}

}  // namespace
}  // namespace skiv::test

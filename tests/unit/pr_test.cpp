// The pure pieces of `pr`: names from branches, head labels, the remote of a repository, the
// checks of names that reach git, check records and rows, and the watch's waiting.
#include "commands/pr.hpp"

#include <gtest/gtest.h>

#include "commands/check_bucket.hpp"
#include "context.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

using commands::pr::check_records;
using commands::pr::head_label;

using test::kPiped;

// Only the part after the last slash is used; dashes and underscores become spaces and only the
// first character is upper-cased. A first character that is not a lowercase ASCII letter stays as
// it is, and a trailing slash leaves nothing, so the title is empty.
TEST(PrNames, TitleFromBranch) {
  const struct {
    std::string_view branch, title;
  } kCases[] = {
      {"feat/add-login_page", "Add login page"},
      {"fix/login-form", "Login form"},
      {"", ""},
      {"a/b/", ""},
      {"Émile-x", "Émile x"},
      {"plain", "Plain"},
      {"9-lives", "9 lives"},
  };
  for (auto [branch, title] : kCases) {
    EXPECT_EQ(commands::pr::title_from_branch(branch), title) << branch;
  }
}

// A string branch is the label. Otherwise the label is the fork's namespace and name joined by a
// slash. A numeric branch with a fork lacking its name, or a reply that is not an object, gives an
// empty label.
TEST(PrNames, HeadLabel) {
  const struct {
    const char* pull;
    const char* label;
  } kCases[] = {
      {R"({"branch": "feature", "fork": {"namespace": "pulls", "name": "x"}})", "feature"},
      {R"({"fork": {"namespace": "pulls", "name": "wc3"}})", "pulls/wc3"},
      {R"({"branch": 4, "fork": {"namespace": "pulls"}})", ""},
      {R"([1])", ""},
  };
  for (auto [pull, label] : kCases) EXPECT_EQ(head_label(JsonValue::parse(pull)), label) << pull;
}

// A reply that wraps the pull request with its comments gives its "pull" member; a bare pull
// request is returned as it is.
TEST(PrNames, PullOfTakesTheEnvelopeApart) {
  EXPECT_EQ(commands::pr::pull_of(JsonValue::parse(R"({"pull": {"number": 1}, "comments": []})")),
            JsonValue::parse(R"({"number": 1})"));
  EXPECT_EQ(commands::pr::pull_of(JsonValue::parse(R"({"number": 2})")),
            JsonValue::parse(R"({"number": 2})"));
}

// Owner and name are compared without regard to case, and a ".git" suffix is ignored, across
// scp-style, https and ssh URLs. The host is not compared: "origin" is on another host and still
// matches. The local path never matches. When two remotes match, the earlier in the list wins, so
// octo/tools gives "origin", not "upstream".
TEST(PrNames, RemoteForRepoComparesOwnerAndNameInAnyCase) {
  const std::vector<git::Remote> remotes = {
      {"mine", "/local/path"},
      {"fork", "git@skiv.dev:ann/tools.git"},
      {"origin", "https://other.host/Octo/TOOLS.git"},
      {"upstream", "ssh://git@skiv.dev/octo/tools"},
  };
  EXPECT_EQ(commands::pr::remote_for_repo(remotes, Repo{"skiv.dev", "octo", "tools"}), "origin");
  EXPECT_EQ(commands::pr::remote_for_repo(remotes, Repo{"skiv.dev", "ann", "Tools"}), "fork");
  // A name that is only a prefix of the remote's, such as "tool" for "tools", is not a match.
  EXPECT_EQ(commands::pr::remote_for_repo(remotes, Repo{"skiv.dev", "octo", "tool"}), std::nullopt);
}

// Refused are names git could read as an option (a leading dash), range or reflog syntax (".." or
// "@{"), empty names, spaces, colons, a ".lock" suffix, control characters and a leading slash.
// Dots alone are allowed, as in "a.b".
TEST(PrNames, BranchNamesThatGitWouldMisreadAreRefused) {
  const struct {
    std::string_view name;
    bool good;
  } kCases[] = {
      {"feature", true},  {"fix/login-form", true}, {"a.b", true},     {"-x", false},
      {"--force", false}, {"a..b", false},          {"@{-1}", false},  {"", false},
      {"a b", false},     {"a:b", false},           {"x.lock", false}, {"a\x1b[2J", false},
      {"/a", false},
  };
  for (auto [name, good] : kCases) EXPECT_EQ(commands::pr::is_branch_name(name), good) << name;
  // The error names the field and shows the control character escaped as "\x1b".
  EXPECT_EQ(commands::pr::check_branch_name("branch", "-a\x1b").error().message,
            "The pull request's branch `-a\\x1b` is not a branch name git can use.");
}

// Only the whole segments "." and ".." are refused, so "..x" passes. Any separator (slash,
// backslash, colon), newline or NUL byte, and the empty string, are refused, so a segment cannot
// climb out of or split a path.
TEST(PrNames, PathSegments) {
  const struct {
    std::string_view value;
    bool good;
  } kCases[] = {
      {"wc7", true},   {"a.b", true},  {"pulls", true}, {"..x", true},
      {"", false},     {".", false},   {"..", false},   {"a/b", false},
      {"a\\b", false}, {"a:b", false}, {"a\nb", false}, {std::string_view("a\0b", 3), false},
  };
  for (auto [value, good] : kCases) {
    EXPECT_EQ(commands::pr::check_segment("id", value).has_value(), good) << value;
  }
  // The message escapes the control character and quotes the whole value, slash included.
  EXPECT_EQ(commands::pr::check_segment("fork.name", "a\x1b/b").error().message,
            "The pull request's fork.name `a\\x1b/b` is not a name skiv can use.");
}

// The summary counts records by bucket in the order failing, pending, passing, skipped, and shows
// zeros. A record without a bucket, the trailing {}, is counted nowhere, so the result here is 1,
// 0, 2 and 1.
TEST(PrChecks, BucketsMarksAndSummary) {
  const struct {
    std::string_view state, bucket, mark;
  } kCases[] = {
      {"failed", "fail", "X"},  {"passed", "pass", "✓"},    {"skipped", "skip", "-"},
      {"success", "pass", "✓"}, {"cancelled", "fail", "X"}, {"in_progress", "pending", "*"},
  };
  for (auto [state, bucket, mark] : kCases) {
    EXPECT_EQ(commands::pr::check_bucket(state), bucket) << state;
    EXPECT_EQ(commands::pr::bucket_mark(bucket), mark) << bucket;
  }
  auto records = JsonValue::parse(
      R"([{"bucket": "fail"}, {"bucket": "pass"}, {"bucket": "pass"}, {"bucket": "skip"}, {}])");
  std::vector<JsonValue> list(records.begin(), records.end());
  EXPECT_EQ(commands::pr::checks_summary(list), "1 failing, 0 pending, 2 passing, 1 skipped");
}

// The state is the conclusion only once a run is completed; otherwise it is the status, so "build"
// is in_progress and pending despite its failure conclusion. A nameless run takes its workflow's
// name followed by " / ". "neutral" passes, and an unknown conclusion is pending. A non-string
// html_url falls back to details_url. Statuses that are not an array add no records.
TEST(PrChecks, RecordsOfRunsAndStatuses) {
  auto records = check_records(JsonValue::parse(R"({"check_runs": [
        {"name": "build", "status": "in_progress", "conclusion": "failure", "workflow": {"id": 1}},
        {"status": "completed", "conclusion": "neutral", "workflow": {"name": "CI"}},
        {"name": "x", "status": "completed", "conclusion": "bogus", "html_url": 3, "details_url": "d"}]})"),
                               JsonValue::parse(R"({"statuses": {"not": "an array"}})"));
  ASSERT_EQ(records.size(), 3u);
  const struct {
    std::string_view name, state, bucket;
    JsonValue url;
  } kWant[] = {{"build", "in_progress", "pending", nullptr},
               {"CI / ", "neutral", "pass", nullptr},
               {"x", "bogus", "pending", "d"}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["name"], kWant[i].name);
    EXPECT_EQ(records[i]["state"], kWant[i].state);
    EXPECT_EQ(records[i]["bucket"], kWant[i].bucket);
    EXPECT_EQ(records[i]["url"], kWant[i].url);
    EXPECT_EQ(records[i]["kind"], "check_run");
  }
  // Inputs that are not objects give no records rather than an error.
  EXPECT_TRUE(check_records(JsonValue::parse("[]"), JsonValue::parse("null")).empty());
}

// A row has four cells: the bucket's mark with the name, the state, the duration and the URL. The
// name's control character is escaped, the mark is red for a failing bucket and the URL is dim.
// With no completion time the duration runs from started_at to the given now: 125 seconds gives
// "2m5s".
TEST(PrChecks, RowsPaintTheMarkByBucketAndMeasureTheTime) {
  const OutputSettings colour{.width = 80, .is_tty = true, .color = true};
  auto record = JsonValue::parse(R"({"name": "b\u001b", "state": "failure", "bucket": "fail",
      "started_at": "2020-01-01T00:00:00Z", "completed_at": null, "url": "u"})");
  auto row =
      commands::pr::check_row(colour, record, *output::parse_timestamp("2020-01-01T00:02:05Z"));
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[0].text, "X b\\x1b");
  EXPECT_EQ(row[0].shown, "\x1b[31mX\x1b[0m b\\x1b");
  EXPECT_EQ(row[1].shown, "\x1b[31mfailure\x1b[0m");
  EXPECT_EQ(row[2].text, "2m5s");
  EXPECT_EQ(row[3].shown, "\x1b[2mu\x1b[0m");
  // A skipped bucket paints its mark dim; only the first cell is checked, so the zero passed as
  // now does not matter here.
  record["bucket"] = "skip";
  EXPECT_EQ(commands::pr::check_row(colour, record, 0)[0].shown, "\x1b[2m-\x1b[0m b\\x1b");
}

// A watch run against a stub with a clock that moves only when the watch sleeps.
struct FakeWaiting {
  // The time starts at the clock's epoch and moves only in `sleep`, which records each span in
  // seconds, so the watch's deadlines advance without any real waiting.
  std::chrono::steady_clock::time_point now{};
  std::vector<std::uint64_t> slept;
  commands::pr::Waiting waiting() {
    return {.now = [this] { return now; },
            .sleep =
                [this](std::chrono::seconds span) {
                  slept.push_back(static_cast<std::uint64_t>(span.count()));
                  now += span;
                }};
  }
};

// The environment points the API at the stub with a token and clears SKIV_HOST and SKIV_REPO, so
// the repository comes from the context's "octo/tools"; output is piped.
class PrWatchTest : public ::testing::Test {
 protected:
  test::StubServer stub;
  test::ScopedEnv env{{{"SKIV_API_URL", stub.url()},
                       {"SKIV_TOKEN", "t"},
                       {"SKIV_HOST", std::nullopt},
                       {"SKIV_REPO", std::nullopt}}};
  Context ctx{.config = {}, .global = {.repo = "octo/tools"}, .output = kPiped};
  FakeWaiting clock;

  // Counts the requests for check runs, one for each time the watch looked at the checks.
  std::size_t looks() const {
    std::size_t n = 0;
    for (const auto& r : stub.requests()) n += r.path.ends_with("/check-runs");
    return n;
  }
};

// With no checks ever reported, the watch looks every 30 seconds for two minutes: 5 looks with 4
// sleeps in between add up to 120 seconds, and then it reports success.
TEST_F(PrWatchTest, WaitsTwoMinutesForTheFirstChecksThenSucceeds) {
  stub.on("GET", "/repos/octo/tools/pulls/7", {200, R"({"head_commit": "abc"})"});
  stub.on("GET", "/repos/octo/tools/commits/abc/check-runs", {200, R"({"check_runs": []})"});
  stub.on("GET", "/repos/octo/tools/commits/abc/status", {200, R"({"statuses": []})"});
  cli::PrChecksArgs args{.number = 7, .watch = true, .fail_fast = false, .interval = 30};
  auto done = commands::pr::checks(ctx, args, clock.waiting());
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(looks(), 5u);
  EXPECT_EQ(clock.slept, (std::vector<std::uint64_t>{30, 30, 30, 30}));
}

// Because `++calls < 10`, the first 9 replies lack a head commit and the tenth has one, so the
// watch sleeps 9 times, 540 seconds in all. This is far past two minutes, showing no limit while
// there is no commit. The failed check then ends the run with a quiet error and exit status 1.
TEST_F(PrWatchTest, APullRequestWithoutCommitsIsWaitedForWithoutLimit) {
  int calls = 0;
  stub.on("GET", "/repos/octo/tools/pulls/7", [&calls](const test::Recorded&) {
    return test::Reply{200, ++calls < 10 ? R"({})" : R"({"head_commit": "abc"})"};
  });
  stub.on(
      "GET", "/repos/octo/tools/commits/abc/check-runs",
      {200, R"({"check_runs": [{"name": "b", "status": "completed", "conclusion": "failed"}]})"});
  stub.on("GET", "/repos/octo/tools/commits/abc/status", {200, R"({})"});
  cli::PrChecksArgs args{.number = 7, .watch = true, .fail_fast = false, .interval = 60};
  auto done = commands::pr::checks(ctx, args, clock.waiting());
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().quiet);
  EXPECT_EQ(done.error().exit_status(), 1);
  EXPECT_EQ(clock.slept.size(), 9u);
}

}  // namespace
}  // namespace skiv

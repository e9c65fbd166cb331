// The run command's pure pieces (RUN texts, refs, the merged run, log lines and tails, step
// headers) and the log paging loop against an in-process stub service.
#include <gtest/gtest.h>

#include <variant>

#include "client.hpp"
#include "commands/run.hpp"
#include "support/capture.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

// Shorthand used by the table-driven tests below.
JsonValue parse(std::string_view text) { return JsonValue::parse(text); }

// Turns a parse result into one string, so successes and errors can share one table. The ref holds
// either a string id or an unsigned number, and an error is shown with its exit status.
std::string describe(const Result<commands::run::RunRef>& ref) {
  if (!ref) return "error " + std::to_string(ref.error().exit_status()) + ": " + ref.error().message;
  if (auto* id = std::get_if<std::string>(&*ref)) return "id " + *id;
  return "number " + std::to_string(std::get<std::uint64_t>(*ref));
}

// Blanks are trimmed first. A pasted address is cut to its last path segment, dropping a trailing
// slash, a query and a fragment. Text starting with "run_" is an id, and digits that fit in 64
// bits are a number, with an optional leading "+" or "#". A sign alone, a minus, an inner blank,
// an overflowing number or empty text gives exit status 2. The message quotes the cleaned text: "
// abc// " is reported as `abc`.
TEST(RunRef, ReadsAnIdANumberOrAPastedAddress) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"run_abc", "id run_abc"},
      {"  run_abc \t", "id run_abc"},
      {"https://skiv.dev/o/n/actions/runs/run_abc/", "id run_abc"},
      {"run_abc?tab=logs", "id run_abc"},
      {"https://skiv.dev/o/n/actions/runs/run_abc/?tab=logs", "id run_abc"},
      {"https://skiv.dev/o/n/actions/runs/run_abc#step-2", "id run_abc"},
      {"https://skiv.dev/o/n/actions/runs/42/#step-3", "number 42"},
      {"42", "number 42"},
      {"+42", "number 42"},
      {"#42", "number 42"},
      {"https://skiv.dev/o/n/actions/runs/42#step-3", "number 42"},
      {"42?x=1", "number 42"},
      {"0", "number 0"},
      {"18446744073709551615", "number 18446744073709551615"},
      {"-42", "error 2: `-42` is not a run: give its id (run_…) or number."},
      {"+", "error 2: `+` is not a run: give its id (run_…) or number."},
      {"4 2", "error 2: `4 2` is not a run: give its id (run_…) or number."},
      {"123456789012345678901", "error 2: `123456789012345678901` is not a run: give its id (run_…) or number."},
      {" abc// ", "error 2: `abc` is not a run: give its id (run_…) or number."},
      {"", "error 2: `` is not a run: give its id (run_…) or number."},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(describe(commands::run::parse_run_ref(in)), want) << in;
}

// The "refs/heads/" and "refs/tags/" prefixes are removed even when they repeat or mix, so
// "refs/heads/refs/tags/v2" gives "v2". Any other ref is kept whole, and a non-string ref gives
// empty text.
TEST(ShortRef, DropsBranchAndTagPrefixesOnly) {
  const struct {
    std::string_view item, want;
  } kCases[] = {
      {R"({"ref":"refs/heads/main"})", "main"},
      {R"({"ref":"refs/heads/refs/heads/x"})", "x"},
      {R"({"ref":"refs/tags/v1.0"})", "v1.0"},
      {R"({"ref":"refs/heads/refs/tags/v2"})", "v2"},
      {R"({"ref":"refs/pull/7/head"})", "refs/pull/7/head"},
      {R"({"ref":"feature"})", "feature"},
      {R"({"ref":3})", ""},
  };
  for (auto [item, want] : kCases) EXPECT_EQ(commands::run::short_ref(parse(item)), want) << item;
}

// When the answer wraps the run under "run", its jobs, notes and attempts are copied into the run.
// Keys that are absent become empty arrays, and a "url" is added. An answer that is the run itself
// is filled the same way, but only absent keys get a default, so notes: null stays null. A
// non-object run, or an answer that is not an object, is returned unchanged.
TEST(MergeRun, FoldsJobsNotesAndAttemptsIntoTheRun) {
  const struct {
    std::string_view answer, want;
  } kCases[] = {
      {R"({"run":{"id":"run_1","status":"queued"},"jobs":[{"id":"j"}]})",
       R"({"attempts":[],"id":"run_1","jobs":[{"id":"j"}],"notes":[],"status":"queued","url":"U"})"},
      {R"({"id":"run_2","notes":null,"attempts":[1]})",
       R"({"attempts":[1],"id":"run_2","jobs":[],"notes":null,"url":"U"})"},
      {R"({"run":"odd","jobs":[]})", R"("odd")"},
      {R"([1])", R"([1])"},
  };
  for (auto [answer, want] : kCases) {
    EXPECT_EQ(commands::run::merge_run(parse(answer), "U").dump(), want) << answer;
  }
}

// Successes get "✓", failures and timeouts get "X", skips get "-", and every other state, empty
// included, gets "*". The mark is wrapped in a colour code and reset only when colour is set.
TEST(StateMark, FollowsTheBucketAndPaintsOnlyWithColour) {
  OutputSettings plain;
  OutputSettings colour;
  colour.color = true;
  EXPECT_EQ(commands::run::state_mark(plain, "success"), "✓");
  EXPECT_EQ(commands::run::state_mark(plain, "failure"), "X");
  EXPECT_EQ(commands::run::state_mark(plain, "skipped"), "-");
  EXPECT_EQ(commands::run::state_mark(plain, "in_progress"), "*");
  EXPECT_EQ(commands::run::state_mark(colour, "timed_out"), "\x1b[31mX\x1b[0m");
  EXPECT_EQ(commands::run::state_mark(colour, ""), "\x1b[33m*\x1b[0m");
}

// Shared chunks covering the edge cases: text split across chunks, chunks with no step, one with
// no text, and one whose step is a string.
const JsonValue kChunks = JsonValue::parse(R"([
  {"seq":1,"step":1,"text":"##[group]Setup\nalpha\r\n"},
  {"seq":2,"step":1,"text":"beta\n##[endgroup]\n"},
  {"seq":3,"step":2,"text":"one\ntwo"},
  {"seq":4,"text":"\nthree\n"},
  {"seq":5,"text":"four\n"},
  {"seq":6,"step":9},
  {"seq":7,"step":"2","text":"odd\n"}
])");

// With a step, only chunks whose step is that integer count, so the string "2" does not match step
// 2. Texts are joined before splitting, so in the full log "two" and "\nthree" give "two" then
// "three" with no empty line between them. A trailing "\r" is dropped from each line, and the
// empty piece after the final newline is not a line.
TEST(JobLogLines, SplitsTheTextsOfAllChunksOrOfOneStep) {
  using V = std::vector<std::string>;
  // The JSON array converts to a vector of its elements.
  const std::vector<JsonValue> chunks = kChunks;
  EXPECT_EQ(commands::run::job_log_lines(chunks, 1), (V{"##[group]Setup", "alpha", "beta", "##[endgroup]"}));
  EXPECT_EQ(commands::run::job_log_lines(chunks, 2), (V{"one", "two"}));
  EXPECT_EQ(commands::run::job_log_lines(chunks, 9), V{});
  EXPECT_EQ(commands::run::job_log_lines(chunks, std::nullopt),
            (V{"##[group]Setup", "alpha", "beta", "##[endgroup]", "one", "two", "three", "four",
               "odd"}));
}

// Group start and end markers are removed before counting, so the last three lines are real
// output. A count of 0 gives nothing, and a count above the size keeps every remaining line.
TEST(LogTail, DropsGroupMarkersThenKeepsTheLastLines) {
  using V = std::vector<std::string>;
  V lines{"##[group]x", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "##[endgroup]"};
  EXPECT_EQ(commands::run::log_tail(lines, 3), (V{"8", "9", "10"}));
  EXPECT_EQ(commands::run::log_tail(lines, 0), V{});
  EXPECT_EQ(commands::run::log_tail(V{"##[group]a", "b"}, 60), V{"b"});
}

// The header shows the conclusion, or the status when there is none. A step header is written each
// time the step changes, using the name from the job's steps where its number is an integer, and
// otherwise "Step N". A chunk without an integer step shows as step 0, "Set up". Each section ends
// in a newline, added when its text lacks one, so the empty step 9 leaves a blank line. Text is
// copied raw, "\r" included, and a blank line closes the job.
TEST(JobLog, HeadsEachStepWhereItChanges) {
  const JsonValue job = parse(R"({"name":"build","status":"completed","conclusion":"failure",
      "steps":[{"number":1,"name":"Check out"},{"number":"2","name":"Not a number"}]})");
  const std::vector<JsonValue> chunks = kChunks;
  std::string out;
  commands::run::append_job_log(OutputSettings{}, job, chunks, out);
  EXPECT_EQ(out,
            "== build (failure) ==\n"
            "-- 1 Check out\n##[group]Setup\nalpha\r\nbeta\n##[endgroup]\n"
            "-- 2 Step 2\none\ntwo\n"
            "-- 0 Set up\n\nthree\nfour\n"
            "-- 9 Step 9\n\n"
            "-- 0 Set up\nodd\n"
            "\n");
}

// A log that starts before any step gets no step header. A chunk with no step coming after step 0
// still gets a header of its own. It takes the name given to step 0 in the job's steps.
TEST(JobLog, ALogOpeningOutsideAStepHasNoHeaderAndANamedStepZeroKeepsItsName) {
  const JsonValue job = parse(R"({"name":"j","status":"queued","steps":[{"number":0,"name":"Boot"}]})");
  const std::vector<JsonValue> chunks =
      JsonValue::parse(R"([{"text":"a\n"},{"step":0,"text":"b"},{"text":"c\n"}])");
  std::string out;
  commands::run::append_job_log(OutputSettings{}, job, chunks, out);
  EXPECT_EQ(out, "== j (queued) ==\na\n-- 0 Boot\nb\n-- 0 Boot\nc\n\n");
}

// On a terminal, the escape and control bytes in both the job name and the log text are written as
// \xNN text. The job has no status or conclusion, so the parentheses stay empty.
TEST(JobLog, IsSanitisedOnATerminal) {
  OutputSettings tty;
  tty.is_tty = true;
  const std::vector<JsonValue> chunks = JsonValue::parse(R"([{"step":1,"text":"a\u001b[2Jb\n"}])");
  std::string out;
  commands::run::append_job_log(tty, parse(R"({"name":"x\u0007"})"), chunks, out);
  EXPECT_EQ(out, "== x\\x07 () ==\n-- 1 Step 1\na\\x1b[2Jb\n\n");
}

// Each test gets its own stub service, a client pointed at it with a token, and a job that has
// started. targets() lists the request targets in the order they were received, and texts() joins
// the chunk texts with commas.
class LogPaging : public ::testing::Test {
 protected:
  test::StubServer stub;
  Client client = Client::make(Host{"skiv.dev", "https://skiv.dev", stub.url()}, "tok");
  Repo repo{"skiv.dev", "o", "n"};
  const std::string path = "/repos/o/n/actions/jobs/job_1/logs";
  JsonValue job = JsonValue::parse(R"({"id":"job_1","name":"build","started_at":"2024-01-01T00:00:00Z"})");

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.target);
    return out;
  }
  static std::string texts(const std::vector<JsonValue>& chunks) {
    std::string out;
    for (const auto& c : chunks) out += std::string(output::get_str(c, "text")) + ",";
    return out;
  }
};

// Paging starts at after=0, and each later page asks after the last sequence number seen (2 here).
// It stops when the answer says done. Any other target gets a 500, so an unexpected request would
// fail the fetch.
TEST_F(LogPaging, FollowsTheCursorUntilDone) {
  stub.on("GET", path, [](const test::Recorded& r) -> test::Reply {
    if (r.target.ends_with("after=0")) return {200, R"({"chunks":[{"seq":1,"text":"a"},{"seq":2,"text":"b"}]})"};
    if (r.target.ends_with("after=2")) return {200, R"({"chunks":[{"seq":3,"text":"c"}],"done":true})"};
    return {500, "{}"};
  });
  auto chunks = commands::run::fetch_job_log(client, repo, job);
  ASSERT_TRUE(chunks) << chunks.error().message;
  EXPECT_EQ(texts(*chunks), "a,b,c,");
  EXPECT_EQ(targets(), (std::vector<std::string>{path + "?after=0", path + "?after=2"}));
}

// Each case uses a fresh server so that its request count starts at zero. A second page whose
// sequence does not rise (5 again, none, or 2) ends paging, yet its chunks are kept. An empty page
// or a page without chunks also ends it, and each case makes exactly two requests.
TEST_F(LogPaging, StopsWhenTheCursorWouldNotMove) {
  const struct {
    std::string_view second_page;
    std::string want;
  } kCases[] = {
      // The same sequence number again, a chunk without one, one going back: each would ask
      // for the same page again.
      {R"({"chunks":[{"seq":5,"text":"x"}]})", "a,x,"},
      {R"({"chunks":[{"text":"x"}]})", "a,x,"},
      {R"({"chunks":[{"seq":2,"text":"x"}]})", "a,x,"},
      {R"({"chunks":[]})", "a,"},
      {R"({"done":false})", "a,"},
  };
  for (const auto& c : kCases) {
    test::StubServer server;
    std::string page(c.second_page);
    server.on("GET", path, [&](const test::Recorded& r) -> test::Reply {
      if (r.target.ends_with("after=0")) return {200, R"({"chunks":[{"seq":5,"text":"a"}]})"};
      return {200, page};
    });
    Client local = Client::make(Host{"skiv.dev", "https://skiv.dev", server.url()}, "tok");
    auto chunks = commands::run::fetch_job_log(local, repo, job);
    ASSERT_TRUE(chunks) << chunks.error().message;
    EXPECT_EQ(texts(*chunks), c.want) << c.second_page;
    EXPECT_EQ(server.requests().size(), 2u) << c.second_page;
  }
}

// Every page advances the cursor by one, so the log never says done. A cap of three pages stops
// the fetch there, and it still succeeds with the chunks it got, after a notice naming the job on
// standard error.
TEST_F(LogPaging, SaysSoWhenThePageCapEndsTheLog) {
  stub.on("GET", path, [](const test::Recorded& r) -> test::Reply {
    // The cursor is read from the text after "after=" in the target.
    auto after = std::stoull(r.target.substr(r.target.find("after=") + 6));
    return {200, R"({"chunks":[{"seq":)" + std::to_string(after + 1) + R"(,"text":"l"}]})"};
  });
  testing::internal::CaptureStderr();
  auto chunks = commands::run::fetch_job_log(client, repo, job, 3);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(chunks);
  EXPECT_EQ(chunks->size(), 3u);
  EXPECT_EQ(err, "The log of job build stops after 3 pages; the rest was not fetched.\n");
}

// A job with no start time, or a null one, gives an empty log without any request.
TEST_F(LogPaging, AJobThatNeverStartedIsNotAskedFor) {
  for (std::string_view text : {R"({"id":"job_1"})", R"({"id":"job_1","started_at":null})"}) {
    auto chunks = commands::run::fetch_job_log(client, repo, parse(text));
    ASSERT_TRUE(chunks);
    EXPECT_TRUE(chunks->empty());
  }
  EXPECT_TRUE(stub.requests().empty());
}

// A failing page ends the fetch with an error that carries the service's message.
TEST_F(LogPaging, AFailedPageIsTheError) {
  stub.on("GET", path, {500, R"({"message":"logs are gone"})"});
  auto chunks = commands::run::fetch_job_log(client, repo, job);
  ASSERT_FALSE(chunks);
  EXPECT_NE(chunks.error().message.find("logs are gone"), std::string::npos) << chunks.error().message;
}

}  // namespace
}  // namespace skiv

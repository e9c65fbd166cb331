// The workflow command's pure pieces (finding a workflow, describing inputs, KEY=VALUE inputs,
// the ref of a dispatch) and the look for a dispatched run against an in-process stub.
#include <gtest/gtest.h>

#include "client.hpp"
#include "commands/workflow.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

// Shorthand for JsonValue::parse in the tables below.
JsonValue parse(std::string_view text) { return JsonValue::parse(text); }

// The workflows include a disabled one, a name equal to another's file name, two sharing a name,
// and a path outside .skiv/workflows.
const std::vector<JsonValue> kWorkflows = json::items_of(JsonValue::parse(R"([
  {"id":"wfl_1","name":"CI","path":".skiv/workflows/ci.yml","state":"active"},
  {"id":"wfl_2","name":"Deploy","path":".skiv/workflows/deploy.yml","state":"disabled"},
  {"id":"wfl_3","name":"ci.yml","path":".skiv/workflows/other.yml","state":"active"},
  {"id":"wfl_4","name":"Deploy","path":".skiv/workflows/deploy-eu.yml","state":"active"},
  {"id":"wfl_5","name":"Nightly","path":"nightly.yml","state":"active"}
])"), "");

// Each matched id is followed by a space, so "" means no match and the order of matches stays
// visible.
std::string found(std::string_view text) {
  std::string out;
  for (const JsonValue* w : commands::workflow::find(kWorkflows, text)) {
    out += std::string(output::get_str(*w, "id")) + " ";
  }
  return out;
}

// The trimmed text is tried as an id (case-sensitive, so "WFL_1" fails), then as a path, then as a
// file name, then as a name without case. The first kind that matches wins, and only names can
// match several workflows, as "DEPLOY" does. "CI.YML" finds wfl_3 by name, because file names are
// compared with case.
TEST(WorkflowFind, ByIdPathFileNameThenNameWithoutCase) {
  const struct {
    std::string_view text, want;
  } kCases[] = {
      {"wfl_2", "wfl_2 "},
      {" .skiv/workflows/ci.yml ", "wfl_1 "},
      // The file name wins over a workflow whose name is that text.
      {"ci.yml", "wfl_1 "},
      {".skiv/workflows/.skiv/workflows/deploy.yml", "wfl_2 "},
      {"nightly.yml", "wfl_5 "},
      {"ci", "wfl_1 "},
      {"DEPLOY", "wfl_2 wfl_4 "},
      {"CI.YML", "wfl_3 "},
      {"deploy.yaml", ""},
      {"WFL_1", ""},
  };
  for (auto [text, want] : kCases) EXPECT_EQ(found(text), want) << text;
}

// With prompts disabled through the environment, choose cannot ask. Two workflows with the same
// name give exit 2, listing their file names. No match gives exit 1, naming the trimmed text and
// the repository. No text at all gives exit 2.
TEST(WorkflowChoose, NamesTheAmbiguityAndTheMissingOneOffATerminal) {
  test::ScopedEnv no_prompts("SKIV_PROMPT_DISABLED", "1");
  Repo repo{"skiv.dev", "o", "n"};
  auto ambiguous = commands::workflow::choose(repo, kWorkflows, std::string("deploy"),
                                              commands::workflow::Purpose::view);
  ASSERT_FALSE(ambiguous);
  EXPECT_EQ(ambiguous.error().exit_status(), 2);
  EXPECT_EQ(ambiguous.error().message,
            "More than one workflow is called deploy: deploy.yml, deploy-eu.yml. Name it by its file.");
  auto missing = commands::workflow::choose(repo, kWorkflows, std::string(" nope "),
                                            commands::workflow::Purpose::run);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().exit_status(), 1);
  EXPECT_EQ(missing.error().message,
            "There is no workflow nope in o/n. `skiv workflow list --all` lists them.");
  auto none = commands::workflow::choose(repo, kWorkflows, std::nullopt,
                                         commands::workflow::Purpose::enable);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().exit_status(), 2);
  EXPECT_EQ(none.error().message, "The workflow is needed: pass its file name, id or name.");
}

// Type, options, default and required go in parentheses, separated by "; ", followed by the
// description. A missing or non-string type reads as string, and options of any JSON kind print as
// text. A null default, a false required flag and an empty description are omitted. An object
// default prints as compact JSON.
TEST(InputLines, DescribesTypeOptionsDefaultAndRequired) {
  const struct {
    std::string_view spec, want;
  } kCases[] = {
      {R"({"type":"choice","options":["stable","beta"],"default":"stable","required":true,
          "description":"Where it goes"})",
       "(choice: stable, beta; default stable; required) Where it goes"},
      {R"({})", "(string)"},
      {R"({"type":"number","default":3,"required":false,"description":""})", "(number; default 3)"},
      {R"({"options":[1,true,"x"],"default":null})", "(string: 1, true, x)"},
      {R"({"type":7,"default":{"a":1}})", R"((string; default {"a":1}))"},
  };
  for (auto [spec, want] : kCases) {
    EXPECT_EQ(commands::workflow::input_lines(parse(spec)), want) << spec;
  }
}

// Applies the texts in order to one inputs object and returns its JSON, or the first error
// together with its exit status.
std::string describe_inputs(const std::vector<std::pair<std::string, bool>>& texts) {
  JsonValue inputs = JsonValue::object();
  for (const auto& [text, file] : texts) {
    auto added = commands::workflow::add_input(
        inputs, text, file ? commands::workflow::FileAllowed::yes : commands::workflow::FileAllowed::no);
    if (!added) return "error " + std::to_string(added.error().exit_status()) + ": " + added.error().message;
  }
  return inputs.dump();
}

// The text is split at the first "="; the key is trimmed and the value kept exactly, and a later
// key overwrites an earlier one. An empty key is error 2. An "@" value reads a file only when
// files are allowed and otherwise stays literal. An unreadable file is error 2 with the system
// message.
TEST(AddInput, SplitsAtTheFirstEqualsSignAndReadsFilesForDashCapitalF) {
  test::TempDir dir;
  test::write_file(dir / "notes.txt", "line one\n");
  const std::string notes = dir / "notes.txt";
  const struct {
    std::vector<std::pair<std::string, bool>> texts;
    std::string want;
  } kCases[] = {
      {{{"k=a=b", false}}, R"({"k":"a=b"})"},
      {{{"  k  = spaced ", false}}, R"({"k":" spaced "})"},
      {{{"k=", false}}, R"({"k":""})"},
      {{{"k=1", false}, {"k=2", false}}, R"({"k":"2"})"},
      {{{"k=@" + notes, false}}, R"({"k":"@)" + notes + R"("})"},
      {{{"k=@" + notes, true}}, R"({"k":"line one\n"})"},
      {{{"=x", false}}, "error 2: `=x` is not key=value."},
      {{{" =x", true}}, "error 2: ` =x` is not key=value."},
      {{{"x", false}}, "error 2: `x` is not key=value."},
      {{{"k=@" + dir / "missing", true}},
       "error 2: Could not read " + dir / "missing" + ": No such file or directory"},
  };
  for (const auto& c : kCases) EXPECT_EQ(describe_inputs(c.texts), c.want) << c.texts.front().first;
}

// A ref passed as the option is returned unchanged. Otherwise the answer's ref loses a refs/heads/
// and then a refs/tags/ prefix, so "refs/heads/refs/tags/v1" gives "v1". An empty or absent ref
// reads "the default branch".
TEST(DispatchRef, IsTheOptionTheAnswersShortRefOrTheDefaultBranch) {
  EXPECT_EQ(commands::workflow::dispatch_ref("refs/heads/x", parse(R"({"ref":"y"})")), "refs/heads/x");
  EXPECT_EQ(commands::workflow::dispatch_ref(std::nullopt, parse(R"({"ref":"refs/heads/refs/tags/v1"})")),
            "v1");
  EXPECT_EQ(commands::workflow::dispatch_ref(std::nullopt, parse(R"({"ref":""})")), "the default branch");
  EXPECT_EQ(commands::workflow::dispatch_ref(std::nullopt, parse("null")), "the default branch");
}

// The cutoff is five seconds before since. With since at 00:01:00, a run at 00:00:54 is too old
// and one at 00:00:55 qualifies. Runs whose created_at does not parse are skipped, and the first
// qualifying run in list order wins. With since moved 100 seconds later, none qualifies.
TEST(FirstRunSince, TakesTheFirstRunFromFiveSecondsBeforeOn) {
  const auto runs = json::items_of(parse(R"([
      {"id":"old","created_at":"2024-01-01T00:00:54Z"},
      {"id":"bad","created_at":"soon"},
      {"id":"new","created_at":"2024-01-01T00:00:55Z"},
      {"id":"later","created_at":"2024-01-01T00:02:00Z"}])"), "");
  const std::int64_t since = *output::parse_timestamp("2024-01-01T00:01:00Z");
  auto run = commands::workflow::first_run_since(runs, since);
  ASSERT_TRUE(run);
  EXPECT_EQ(output::get_str(*run, "id"), "new");
  EXPECT_FALSE(commands::workflow::first_run_since(runs, since + 100));
}

// The fixture records each requested sleep instead of waiting, and aims the client at the stub, so
// retries run instantly.
class DispatchedRun : public ::testing::Test {
 protected:
  test::StubServer stub;
  Client client = Client::make(Host{"skiv.dev", "https://skiv.dev", stub.url()}, "tok");
  Repo repo{"skiv.dev", "o", "n"};
  const std::string path = "/repos/o/n/actions/runs";
  std::vector<std::chrono::seconds> slept;
  commands::run::Sleep sleep = [this](std::chrono::seconds s) { slept.push_back(s); };
  const std::int64_t since = *output::parse_timestamp("2024-01-01T00:01:00Z");
};

// A run older than the cutoff counts as not found yet, and each miss is followed by a one-second
// sleep: two misses and then a hit make two sleeps. The query filters by workflow id and the
// dispatch event, with one run per page.
TEST_F(DispatchedRun, IsFoundOnTheThirdLook) {
  int looks = 0;
  stub.on("GET", path, [&](const test::Recorded&) -> test::Reply {
    ++looks;
    if (looks < 3) return {200, R"({"workflow_runs":[{"id":"run_old","created_at":"2024-01-01T00:00:00Z"}]})"};
    return {200, R"({"workflow_runs":[{"id":"run_new","created_at":"2024-01-01T00:01:01Z"}]})"};
  });
  auto run = commands::workflow::find_dispatched_run(client, repo, "wfl_1", since, sleep);
  ASSERT_TRUE(run);
  ASSERT_TRUE(*run);
  EXPECT_EQ(output::get_str(**run, "id"), "run_new");
  EXPECT_EQ(slept, (std::vector<std::chrono::seconds>{std::chrono::seconds(1), std::chrono::seconds(1)}));
  EXPECT_EQ(stub.requests().front().target,
            path + "?workflow=wfl_1&event=workflow_dispatch&per_page=1");
}

// After ten empty answers the search succeeds with an empty optional. It sleeps only between
// looks, nine times.
TEST_F(DispatchedRun, GivesUpAfterTenLooks) {
  stub.on("GET", path, {200, R"({"workflow_runs":[]})"});
  auto run = commands::workflow::find_dispatched_run(client, repo, "wfl_1", since, sleep);
  ASSERT_TRUE(run);
  EXPECT_FALSE(*run);
  EXPECT_EQ(stub.requests().size(), 10u);
  EXPECT_EQ(slept.size(), 9u);
}

// An HTTP error is returned after the first request, without looking again.
TEST_F(DispatchedRun, AFailedLookIsTheError) {
  stub.on("GET", path, {403, R"({"message":"no"})"});
  auto run = commands::workflow::find_dispatched_run(client, repo, "wfl_1", since, sleep);
  ASSERT_FALSE(run);
  EXPECT_EQ(stub.requests().size(), 1u);
}

}  // namespace
}  // namespace skiv

// `skiv workflow` against a stub service: list, view, run, enable and disable.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <nlohmann/json.hpp>

#include "support/fake_browser.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::workflow_e2e {
namespace {

using nlohmann::json;

// Web addresses printed by the commands start with the default host over https.
const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;
const std::string kActions = "/repos/octo/tools/actions";

// The five workflows cover the cases the tests trace. CI has a non-string event, 3, which is
// dropped. Deploy has dispatch inputs and a note. Nightly is turned off. Broken has a parse error
// and empty dispatch inputs. "deploy" differs from Deploy only in case.
const char* kWorkflows = R"({"workflows": [
  {"id": "wfl_1", "name": "CI", "path": ".skiv/workflows/ci.yml", "state": "active",
   "events": ["push", "pull_request", 3]},
  {"id": "wfl_2", "name": "Deploy", "path": ".skiv/workflows/deploy.yml", "state": "active",
   "events": ["workflow_dispatch"],
   "dispatch": {"channel": {"type": "choice", "options": ["stable", "beta"], "default": "beta",
                            "required": true, "description": "Where it goes"},
                "note": {"description": "Said in the log"}},
   "notes": [{"message": "Needs approval"}]},
  {"id": "wfl_3", "name": "Nightly", "path": ".skiv/workflows/nightly.yml", "state": "disabled_manually",
   "events": ["schedule"]},
  {"id": "wfl_4", "name": "Broken", "path": ".skiv/workflows/broken.yml", "state": "active",
   "error": "line 3: bad key", "dispatch": {}},
  {"id": "wfl_5", "name": "deploy", "path": ".skiv/workflows/deploy-eu.yml", "state": "active"}
]})";

// This gives the current UTC time shifted by `offset_seconds`, in the same Z form the service
// uses. The 20 characters plus NUL fit the 32-byte buffer.
std::string now_rfc3339(int offset_seconds) {
  std::time_t t = std::time(nullptr) + offset_seconds;
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return text;
}

// SetUp registers the workflow list for every test, and a test that calls `stub.on` for the same
// route afterwards gets its own reply instead.
class WorkflowTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  void SetUp() override { stub.on("GET", kActions + "/workflows", {200, kWorkflows}); }
  std::map<std::string, std::string> env() const {
    return {{"SKIV_TOKEN", "tok-123"}, {"SKIV_API_URL", stub.url()}};
  }
  // `input`, when given, is what the run reads on stdin.
  RunResult skiv(std::vector<std::string> args, const std::optional<std::string>& input = {}) const {
    args.insert(args.begin(), {"--repo", "octo/tools"});
    return box.run(args, env(), input);
  }
  // Unlike WorkFixture, each entry here is "METHOD TARGET", with no body.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

// By default only active workflows are listed. Broken is listed with the state "error", and
// missing events leave an empty column. `--all` adds Nightly, and `-L 3` stops after three.
TEST_F(WorkflowTest, ListShowsTheActiveOnesOrAllOfThem) {
  auto r = skiv({"workflow", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "CI\tactive\tci.yml\tpush, pull_request\twfl_1\n"
            "Deploy\tactive\tdeploy.yml\tworkflow_dispatch\twfl_2\n"
            "Broken\terror\tbroken.yml\t\twfl_4\n"
            "deploy\tactive\tdeploy-eu.yml\t\twfl_5\n");
  auto all = skiv({"workflow", "list", "--all", "-L", "3"});
  EXPECT_EQ(all.out,
            "CI\tactive\tci.yml\tpush, pull_request\twfl_1\n"
            "Deploy\tactive\tdeploy.yml\tworkflow_dispatch\twfl_2\n"
            "Nightly\tdisabled_manually\tnightly.yml\tschedule\twfl_3\n");
  EXPECT_EQ(targets().front(), "GET " + kActions + "/workflows");
}

// When every workflow is off, stderr counts them, here 2. An empty repository gets its own
// message, and `--json` prints an empty array.
TEST_F(WorkflowTest, AnEmptyListSaysWhy) {
  stub.on("GET", kActions + "/workflows",
          {200, R"({"workflows": [{"id": "a", "state": "off"}, {"id": "b", "state": "off"}]})"});
  auto off = skiv({"workflow", "list"});
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.err, "No workflows are on in octo/tools; --all lists the 2 turned off.\n");
  stub.on("GET", kActions + "/workflows", {200, R"({"workflows": []})"});
  auto none = skiv({"workflow", "list"});
  EXPECT_EQ(none.err,
            "No workflows in octo/tools. They are read from .skiv/workflows on the default branch.\n");
  EXPECT_EQ(skiv({"workflow", "list", "--json"}).out, "[]\n");
}

// File name, full path, id, stem and a padded name in another case each resolve to wfl_1. "DEPLOY"
// matches both Deploy and deploy, so it is refused with status 2 and both files listed. An unknown
// name gives status 1. A missing argument off a terminal gives status 2.
TEST_F(WorkflowTest, SelectionByFileIdNameAndItsErrors) {
  stub.on("GET", kActions + "/runs", {200, R"({"workflow_runs": []})"});
  for (std::string which : {"ci.yml", ".skiv/workflows/ci.yml", "wfl_1", "ci", " CI "}) {
    auto r = skiv({"workflow", "view", which, "--json"});
    EXPECT_EQ(r.status, 0) << which << r.err;
    EXPECT_EQ(json::parse(r.out)["id"], "wfl_1") << which;
  }
  auto ambiguous = skiv({"workflow", "view", "DEPLOY"});
  EXPECT_EQ(ambiguous.status, 2);
  EXPECT_EQ(ambiguous.err,
            "skiv: More than one workflow is called DEPLOY: deploy.yml, deploy-eu.yml. Name it by its file.\n");
  auto missing = skiv({"workflow", "run", "nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "skiv: There is no workflow nope in octo/tools. `skiv workflow list --all` lists them.\n");
  auto needed = skiv({"workflow", "enable"});
  EXPECT_EQ(needed.status, 2);
  EXPECT_EQ(needed.err, "skiv: The workflow is needed: pass its file name, id or name.\n");
}

// Inputs show their type, options, default and required flag, and an input with no type shows as
// string. `refs/heads/main` prints as main, and times as dates. Recent runs are fetched five at a
// time.
TEST_F(WorkflowTest, ViewShowsInputsNotesAndRecentRuns) {
  stub.on("GET", kActions + "/runs", {200, R"({"workflow_runs": [
      {"id": "run_8", "number": 8, "title": "Ship it", "status": "completed", "conclusion": "success",
       "ref": "refs/heads/main", "event": "workflow_dispatch", "created_at": "2020-01-02T03:04:05Z"}]})"});
  auto r = skiv({"workflow", "view", "deploy.yml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Deploy .skiv/workflows/deploy.yml\n"
            "active · on workflow_dispatch · wfl_2\n"
            "\n"
            "Runs by hand, with inputs:\n"
            "  channel (choice: stable, beta; default beta; required) Where it goes\n"
            "  note (string) Said in the log\n"
            "Note: Needs approval\n"
            "\n"
            "Latest runs\n"
            "success\t#8 Ship it\tmain\tworkflow_dispatch\trun_8\t2020-01-02\n"
            "\n"
            "More runs: skiv run list --workflow deploy.yml\n" +
                kSite + "/octo/tools/actions?workflow=wfl_2\n");
  EXPECT_EQ(targets().back(), "GET " + kActions + "/runs?workflow=wfl_2&per_page=5");

  auto as_json = json::parse(skiv({"workflow", "view", "wfl_2", "--json"}).out);
  EXPECT_EQ(as_json["runs"].size(), 1u);
  EXPECT_EQ(as_json["url"], kSite + "/octo/tools/actions?workflow=wfl_2");
}

// The error is shown under the header. Empty dispatch inputs print the no-inputs line, and no
// events leaves out the "on" part.
TEST_F(WorkflowTest, ViewOfABrokenWorkflowWithoutRuns) {
  stub.on("GET", kActions + "/runs", {200, R"({"workflow_runs": []})"});
  auto r = skiv({"workflow", "view", "broken.yml"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Broken .skiv/workflows/broken.yml\n"
            "active · wfl_4\n"
            "Error: line 3: bad key\n"
            "\n"
            "Runs by hand, with no inputs.\n"
            "\n"
            "No runs yet.\n"
            "\n"
            "More runs: skiv run list --workflow broken.yml\n" +
                kSite + "/octo/tools/actions?workflow=wfl_4\n");
}

// `--yaml` fetches the workflow at `--ref` and prints its `source`. `--web` prints the address,
// and combining it with `--yaml` is refused with status 2.
TEST_F(WorkflowTest, ViewYamlPrintsTheFileAndWebPrintsTheAddress) {
  stub.on("GET", kActions + "/workflows/wfl_1",
          {200, R"({"name": "CI", "path": ".skiv/workflows/ci.yml", "ref": "dev", "source": "on: push"})"});
  auto r = skiv({"workflow", "view", "ci.yml", "--yaml", "--ref", "dev"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "on: push\n");
  EXPECT_EQ(targets().back(), "GET " + kActions + "/workflows/wfl_1?ref=dev");

  auto web = skiv({"workflow", "view", "ci.yml", "--web"});
  EXPECT_EQ(web.out, kSite + "/octo/tools/actions?workflow=wfl_1\n");
  EXPECT_EQ(skiv({"workflow", "view", "ci.yml", "--web", "--yaml"}).status, 2);
}

// `-f` keeps "@raw" literally. `-F @path` reads the file, trailing newline kept, and `-F @-` reads
// stdin. `--ref` goes in the body beside the inputs.
TEST_F(WorkflowTest, RunSendsFieldsAndReportsTheRunItStarted) {
  box.env["SKIV_PROMPT_DISABLED"] = "1";
  write_file(box.path("notes.txt"), "from a file\n");
  stub.on("POST", kActions + "/workflows/wfl_2/dispatches",
          {200, R"({"id": "run_5", "number": 5, "ref": "refs/heads/main"})"});
  auto r = skiv({"workflow", "run", "deploy", "--ref", "main", "-f", "channel=stable", "-f", "x=@raw",
                 "-F", "note=@" + box.path("notes.txt"), "-F", "x=@-"},
                std::string("from stdin"));
  EXPECT_EQ(r.status, 2);  // "deploy" names two workflows
  r = skiv({"workflow", "run", "deploy.yml", "--ref", "main", "-f", "channel=stable", "-f", "x=@raw",
            "-F", "note=@" + box.path("notes.txt"), "-F", "y=@-"},
           std::string("from stdin"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(stub.requests().back().body),
            json::parse(R"({"ref": "main", "inputs": {"channel": "stable", "x": "@raw",
                "note": "from a file\n", "y": "from stdin"}})"));
  EXPECT_EQ(r.err, "✓ Started Deploy (deploy.yml) #5 on main\n");
  EXPECT_EQ(r.out, kSite + "/octo/tools/actions/runs/run_5\n");
}

// With `--json` the inputs object keeps its JSON types. Without `--ref` the body has no `ref` key,
// and the message says the default branch.
TEST_F(WorkflowTest, RunReadsAJsonObjectFromStdin) {
  stub.on("POST", kActions + "/workflows/wfl_2/dispatches", {200, R"({"id": "run_5"})"});
  auto r = skiv({"workflow", "run", "wfl_2", "--json"}, std::string(R"({"n": 3, "on": true, "l": [1]})"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(json::parse(stub.requests().back().body),
            json::parse(R"({"inputs": {"n": 3, "on": true, "l": [1]}})"));
  // --json was the switch for the inputs: what is printed is text.
  EXPECT_EQ(r.err, "✓ Started Deploy (deploy.yml) on the default branch\n");
  EXPECT_EQ(r.out, kSite + "/octo/tools/actions/runs/run_5\n");
}

// Each case stops with status 2, and the check after the loop shows that no request, not even the
// workflow list, was made.
TEST_F(WorkflowTest, RunRefusesBadInputsBeforeAnyRequest) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string err;
  } kCases[] = {
      {{"--json", "-f", "a=b"}, "{}", "skiv: --json reads every input from stdin: leave out -f and -F.\n"},
      {{"--json"}, "[1]", "skiv: The inputs on stdin must be a JSON object, such as {\"channel\":\"stable\"}.\n"},
      {{"--json"}, "{", "skiv: The inputs on stdin must be a JSON object, such as {\"channel\":\"stable\"}.\n"},
      {{"-f", "=x"}, std::nullopt, "skiv: `=x` is not key=value.\n"},
      {{"-F", "k=@/nonexistent/file"}, std::nullopt,
       "skiv: Could not read /nonexistent/file: No such file or directory\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"workflow", "run", "ci.yml"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args, c.input);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(stub.requests().empty());
}

// At a terminal, `--json` with no piped input fails at once instead of waiting. The message is
// found in the terminal run's `out`.
TEST_F(WorkflowTest, RunWithJsonAtATerminalDoesNotWaitForInput) {
  auto r = run_at_terminal(box, {"--repo", "octo/tools", "workflow", "run", "ci.yml", "--json"}, env(), "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("skiv: --json reads the inputs from stdin, as a JSON object such as "
                       "{\"channel\":\"stable\"}."),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(stub.requests().empty());
}

// The hint to follow the run uses the id from the dispatch reply.
TEST_F(WorkflowTest, RunAsksForEachInputAtATerminal) {
  stub.on("POST", kActions + "/workflows/wfl_2/dispatches", {200, R"({"id": "run_6", "number": 6})"});
  // Choice 2 of (beta, stable): the default moves to the front. An empty answer leaves "note" out.
  auto r = run_at_terminal(box, {"--repo", "octo/tools", "workflow", "run", "deploy.yml"}, env(), "2\n\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("? channel (choice: stable, beta; default beta; required) Where it goes\n"
                       "  1. beta\n  2. stable\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("? note (string) Said in the log "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Follow it: skiv run watch run_6"), std::string::npos) << r.out;
  EXPECT_EQ(json::parse(stub.requests().back().body), json::parse(R"({"inputs": {"channel": "stable"}})"));
}

// The dispatch answers 204 with no body, so the run is looked up among the latest dispatch runs,
// one per look. The first look returns only an old run, which is not taken. The second returns one
// created now, and `looks` ending at 2 shows the search stopped there.
TEST_F(WorkflowTest, RunFindsTheRunItStartedAmongTheLatest) {
  stub.on("POST", kActions + "/workflows/wfl_1/dispatches", {204, ""});
  // The handler counts looks here, and the test reads the count at the end.
  std::atomic<int> looks = 0;
  stub.on("GET", kActions + "/runs", [&](const Recorded&) -> Reply {
    if (++looks < 2) return {200, R"({"workflow_runs": [{"id": "run_old", "created_at": "2020-01-01T00:00:00Z"}]})"};
    return {200, R"({"workflow_runs": [{"id": "run_7", "number": 7, "created_at": ")" + now_rfc3339(0) +
                     R"("}]})"};
  });
  auto r = skiv({"workflow", "run", "ci.yml", "--jq", ".id"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "run_7\n");
  // `requests()[0]` is the workflow list and `[1]` is the dispatch, sent with an empty inputs
  // object.
  EXPECT_EQ(json::parse(stub.requests()[1].body), json::parse(R"({"inputs": {}})"));
  EXPECT_EQ(targets()[2], "GET " + kActions + "/runs?workflow=wfl_1&event=workflow_dispatch&per_page=1");
  EXPECT_EQ(looks, 2);
}

// Enable picks the workflow by file and disable picks it by name. Both send PUT requests, the
// first with the body "{}", and each prints the workflow's address on stdout.
TEST_F(WorkflowTest, EnableAndDisable) {
  stub.on("PUT", kActions + "/workflows/wfl_3/enable", {204, ""});
  stub.on("PUT", kActions + "/workflows/wfl_1/disable", {204, ""});
  auto on = skiv({"workflow", "enable", "nightly.yml"});
  EXPECT_EQ(on.status, 0) << on.err;
  EXPECT_EQ(on.err, "✓ Turned on Nightly (nightly.yml)\n");
  EXPECT_EQ(on.out, kSite + "/octo/tools/actions?workflow=wfl_3\n");
  EXPECT_EQ(stub.requests().back().body, "{}");
  auto off = skiv({"workflow", "disable", "CI"});
  EXPECT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.err, "✓ Turned off CI (ci.yml)\n");
  EXPECT_EQ(targets().back(), "PUT " + kActions + "/workflows/wfl_1/disable");
}

// With no argument, the terminal menu lists only turned-off workflows, here just Nightly, and an
// empty answer goes on to enable it. When none are off, the command fails with status 1.
TEST_F(WorkflowTest, EnableAtATerminalOffersOnlyTheTurnedOff) {
  stub.on("PUT", kActions + "/workflows/wfl_3/enable", {204, ""});
  auto r = run_at_terminal(box, {"--repo", "octo/tools", "workflow", "enable"}, env(), "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("? Which workflow?\n  1. Nightly (nightly.yml)\n? Number:"), std::string::npos)
      << r.out;
  stub.on("GET", kActions + "/workflows", {200, R"({"workflows": [{"id": "a", "state": "active"}]})"});
  auto none = run_at_terminal(box, {"--repo", "octo/tools", "workflow", "enable"}, env(), "");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("skiv: octo/tools has no workflows turned off."), std::string::npos) << none.out;
}

}  // namespace
}  // namespace skiv::test::workflow_e2e

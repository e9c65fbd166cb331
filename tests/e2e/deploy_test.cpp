// `skiv deploy list` and `skiv deploy view` against a stub service.
#include <gtest/gtest.h>

#include "support/fake_browser.hpp"
#include "support/service_test.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::deploy_e2e {
namespace {

// The deployments page address for octo/tools on the default host; `view --web` and the closing
// line of `view` append the id, so "dep_2" gives this prefix followed by "dep_2".
const std::string kPage = std::string("https://") + SKIV_DEFAULT_HOST + "/octo/tools/deployments/";
// The service path the stub answers list requests on; `view` asks for this path plus "/" and the
// id.
const std::string kDeployments = "/repos/octo/tools/deployments";

// Passing these arguments to ServiceTest makes every run in the file act on octo/tools, as the
// notice "No deployments in octo/tools." confirms, so each test passes only the subcommand and its
// options.
class DeployTest : public ServiceTest {
 protected:
  DeployTest() : ServiceTest({"--repo", "octo/tools", "deploy"}) {}
};

// The second deployment has no sha and no environment_url, so its list row shows "feature/x " with
// a trailing space and an empty URL cell.
const char* kTwo = R"({"deployments": [
  {"id": "dep_2", "environment": "production", "state": "success", "ref": "main",
   "sha": "0123456789abcdef", "source": "actions", "environment_url": "https://app.example",
   "created_at": "2020-01-02T03:04:05Z"},
  {"id": "dep_1", "environment": "preview", "state": "failure", "ref": "feature/x",
   "source": "api", "created_at": "2020-01-01T00:00:00Z"}
]})";

// The page size defaults to 20 and is held within 1..100: "-L 0" sends 1, "500" sends 100. Filters
// go out as environment, state, source whatever order they are given in, and the space in "prod
// eu" is encoded as "+".
TEST_F(DeployTest, ListSendsTheFiltersAndABoundedPageSize) {
  stub.on("GET", kDeployments, {200, R"({"deployments": []})"});
  const struct {
    std::vector<std::string> args;
    std::string query;
  } kCases[] = {
      {{}, "per_page=20"},
      {{"--source", "skiv_page", "-s", "queued", "-e", "prod eu"},
       "environment=prod+eu&state=queued&source=skiv_page&per_page=20"},
      {{"-L", "0"}, "per_page=1"},
      {{"--limit", "500"}, "per_page=100"},
      {{"-L", "100"}, "per_page=100"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The stub always answers with an empty list, so every case ends with the notice on stderr.
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "No deployments in octo/tools.\n");
    ASSERT_FALSE(stub.requests().empty());
    // The stub keeps requests across iterations, so only the last one belongs to this case.
    EXPECT_EQ(stub.requests().back().target, kDeployments + "?" + c.query);
  }
}

// A row holds id, environment, state, ref with the first seven characters of the sha
// ("0123456789abcdef" gives "0123456"), source, address and the day part of created_at, joined by
// tabs.
TEST_F(DeployTest, ListPrintsRowsUpToTheLimit) {
  stub.on("GET", kDeployments, {200, kTwo});
  auto r = skiv({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "dep_2\tproduction\tsuccess\tmain 0123456\tactions\thttps://app.example\t2020-01-02\n"
            "dep_1\tpreview\tfailure\tfeature/x \tapi\t\t2020-01-01\n");
  EXPECT_EQ(r.err, "");

  // A limit of 0 keeps nothing: the empty-list notice.
  r = skiv({"list", "-L", "0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No deployments in octo/tools.\n");

  // "-L 1" keeps only dep_2, and --json keeps only the named fields, printed compactly on one
  // line.
  r = skiv({"list", "-L", "1", "--json", "id,state"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"([{"id":"dep_2","state":"success"}])"
                   "\n");
}

// On a terminal a header row of upper-case names is added, and each column is padded to its widest
// cell plus two spaces; the empty URL cell of dep_1 is padded too.
TEST_F(DeployTest, ListOnATerminalIsATable) {
  stub.on("GET", kDeployments, {200, kTwo});
  auto r = on_terminal({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID     ENVIRONMENT  STATE    REF           SOURCE   URL                  AGE\n"
            "dep_2  production   success  main 0123456  actions  https://app.example  2020-01-02\n"
            "dep_1  preview      failure  feature/x     api                           2020-01-01\n");
}

const char* kOne = R"({"id": "dep_2", "environment": "production", "state": "success",
  "ref": "main", "sha": "0123456789abcdef", "source": "actions", "creator": "ann",
  "description": "Ship it", "environment_url": "https://app.example", "log_url": "https://log",
  "created_at": "2020-01-02T03:04:05Z",
  "statuses": [{"state": "in_progress", "description": "Building", "created_at": "2020-01-02T03:04:06Z"},
               {"state": "success", "description": "Live", "created_at": "2020-01-02T03:05:00Z"}]})";

// Here the sha is cut to twelve characters, not seven as in the list. Each status takes a line of
// state, description and day, and blank lines set off the status block and the page address.
TEST_F(DeployTest, ViewShowsTheDeploymentItsStatusesAndItsPage) {
  stub.on("GET", kDeployments + "/dep_2", {200, kOne});
  auto r = skiv({"view", "dep_2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "production success dep_2\n"
            "Ref: main at 0123456789ab\n"
            "What: Ship it\n"
            "From: actions by ann, 2020-01-02\n"
            "Address: https://app.example\n"
            "Log: https://log\n"
            "\n"
            "in_progress\tBuilding\t2020-01-02\n"
            "success\tLive\t2020-01-02\n"
            "\n" +
                kPage + "dep_2\n");
  EXPECT_EQ(stub.requests().back().target, kDeployments + "/dep_2");

  // --jq runs on the service's JSON, so ".statuses | length" counts the two statuses.
  r = skiv({"view", "dep_2", "--jq", ".statuses | length"});
  EXPECT_EQ(r.out, "2\n");
}

// A missing sha leaves "Ref: dev at ", an empty description drops the What line, and missing
// environment and log addresses drop their lines. run_url adds a Run line, "later" is shown
// unchanged, and with no statuses their block and its blank line are left out.
TEST_F(DeployTest, ViewLeavesOutWhatTheDeploymentLacks) {
  stub.on("GET", kDeployments + "/7",
          {200, R"({"id": "7", "environment": "preview", "state": "queued", "ref": "dev",
                    "description": "", "source": "api", "creator": "bo",
                    "created_at": "later", "run_url": "https://run", "statuses": []})"});
  auto r = skiv({"view", "7"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "preview queued 7\n"
            "Ref: dev at \n"
            "From: api by bo, later\n"
            "Run: https://run\n"
            "\n" +
                kPage + "7\n");
}

TEST_F(DeployTest, ViewOnAColourTerminalPaintsAndSanitises) {
  stub.on("GET", kDeployments + "/9",
          {200, R"({"id": "9", "environment": "prod", "state": "failure", "ref": "m",
                    "source": "api", "creator": "x\u001b[2Jy", "created_at": "",
                    "statuses": [{"state": "error", "description": "d\u001b]0;t\u0007"}]})"});
  // With CLICOLOR_FORCE set to 1 and NO_COLOR set but empty, the output is still coloured.
  auto r = on_terminal({"view", "9"}, {{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(r.status, 0) << r.err;
  // Environment bold, a failure state red, the id dim.
  EXPECT_NE(r.out.find("\x1b[1mprod\x1b[0m \x1b[31mfailure\x1b[0m \x1b[2m9\x1b[0m\n"),
            std::string::npos)
      << r.out;
  // The escape the service put in the creator is written out as the text "\x1b", not sent to the
  // terminal as a control.
  EXPECT_NE(r.out.find("x\\x1b[2Jy"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("d\\x1b]0;t\\x07"), std::string::npos) << r.out;
  // The service's clear-screen sequence appears nowhere in the output.
  EXPECT_EQ(r.out.find("\x1b[2J"), std::string::npos);
}

TEST_F(DeployTest, ViewWebOpensThePageWithoutAskingTheService) {
  FakeBrowser browser(box);
  auto r = on_terminal({"view", "dep_2", "--web"}, {{"SKIV_BROWSER", browser.command()}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The browser receives the page address and nothing is fetched.
  EXPECT_EQ(browser.opened(), kPage + "dep_2\n");
  // Off a terminal the page is printed; an id that would move up the path stays one segment.
  r = skiv({"view", "-w", "../x?y"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Both "/" and "?" are percent-encoded, so "../x?y" becomes "..%2Fx%3Fy".
  EXPECT_EQ(r.out, kPage + "..%2Fx%3Fy\n");
  // Neither run, on a terminal or not, sent any request to the service.
  EXPECT_TRUE(stub.requests().empty());
}

// A 404 exits with status 1, puts the service's message in stderr and writes nothing on stdout.
TEST_F(DeployTest, AnUnknownIdIsTheServicesError) {
  stub.on("GET", kDeployments + "/nope", {404, R"({"message": "Deployment not found"})"});
  auto r = skiv({"view", "nope"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Deployment not found"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace skiv::test::deploy_e2e

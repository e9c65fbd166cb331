// `skiv secret list`, `set` and `delete` against a stub service, and the sweep that looks for a
// secret value everywhere but the request that carries it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/pty.hpp"
#include "support/service_test.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::secret_e2e {
namespace {

// The repository path every `secret` route hangs off; `octo/tools` is the repository the fixture
// passes with `--repo`, so the non-workspace commands below expect requests under it.
const std::string kRepoSecrets = "/repos/octo/tools/actions/secrets";
// The path used once `-w acme` / `--workspace acme` is given; the repository is not part of it.
const std::string kWorkspaceSecrets = "/workspaces/acme/actions/secrets";

// The base is handed the leading arguments `--repo octo/tools secret`, so each test names only the
// subcommand and its flags.
class SecretTest : public ServiceTest {
 protected:
  SecretTest() : ServiceTest({"--repo", "octo/tools", "secret"}) {}

  // Runs skiv with the pseudo-terminal as its controlling terminal and all three streams,
  // answers the hidden prompt with `typed`, and returns the screen and the exit status.
  PtyOutcome at_prompt(const std::vector<std::string>& rest, const std::string& typed,
                       const std::map<std::string, std::string>& extra = {}) const {
    // `args` gives the full argument list. The binary path goes in front because execve takes the
    // file to run from `a[0]` and passes the same vector on as the child's argv.
    std::vector<std::string> argv = args(rest);
    argv.insert(argv.begin(), SKIV_BIN);
    // Copies the sandbox environment and lays the extra variables over it, so a key given in
    // `extra` wins over the sandbox's value.
    auto all = box.env;
    for (auto& [k, v] : env(extra)) all[k] = v;
    std::vector<std::string> envs;
    // execve takes `KEY=VALUE` strings, so the merged map is flattened before the child starts.
    for (auto& [k, v] : all) envs.push_back(k + "=" + v);
    // The folder is found here, in the parent, so the child only switches to a prepared string
    // before exec.
    const std::string home = box.home();
    // On success execve replaces the child and never returns. The lambda therefore returns text
    // only when chdir or exec failed, and that text names the step that failed.
    PtyChild child([&] {
      std::vector<char*> a;
      // The strings stay alive in this frame for the whole child start. The const_cast only fits
      // execve's `char* const[]` signature.
      for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      // Both vectors end with a null pointer, as execve requires.
      a.push_back(nullptr);
      std::vector<char*> e;
      for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
      e.push_back(nullptr);
      if (::chdir(home.c_str()) != 0) return std::string("chdir failed");
      ::execve(a[0], a.data(), e.data());
      return std::string("exec failed");
    });
    // The answer is typed only after `? Value: ` shows on the screen, so it reaches the hidden
    // read rather than arriving before the prompt.
    EXPECT_TRUE(child.expect("? Value: "));
    child.send(typed);
    return child.finish();
  }
};

// Each entry tests one rule of `list`. A missing `kind` counts as a secret, and `variable` is
// dropped. The same name may appear twice with different ids. Only the string items of an
// environments array are kept, so `7` is ignored. A non-string `kind` is still shown, and
// environments that are empty or not an array are shown as `all`.
const char* kListed = R"({"secrets": [
  {"kind": "secret", "name": "API_KEY", "id": "sec_1", "environments": ["Production"],
   "available_to": ["workflows", "deployments"], "brokered_hosts": ["api.example.com"],
   "updated_at": "2020-01-02T00:00:00Z"},
  {"name": "TOKEN", "id": "sec_2", "environments": [], "updated_at": "2020-01-03T00:00:00Z"},
  {"kind": "variable", "name": "REGION", "environments": ["production"]},
  {"kind": "secret", "name": "API_KEY", "id": "sec_3", "environments": ["preview", 7]},
  {"kind": 5, "name": "ODD", "environments": "all of them"}
]})";

// Traced from `kListed`: REGION is left out because it is a variable; `["preview", 7]` shows as
// `preview`; ODD's string environments and TOKEN's empty list both show as `all`; `updated_at` is
// cut to the day.
TEST_F(SecretTest, ListShowsNamesOfSecretsOnly) {
  stub.on("GET", kRepoSecrets, {200, kListed});
  auto r = skiv({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "API_KEY\tProduction\tworkflows, deployments\tapi.example.com\t2020-01-02\n"
            "TOKEN\tall\t\t\t2020-01-03\n"
            "API_KEY\tpreview\t\t\t\n"
            "ODD\tall\t\t\t\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kRepoSecrets});

  // At a terminal the same rows become padded columns under a header. A row that ends in empty
  // cells has no trailing padding, as the `API_KEY  preview` line shows.
  r = on_terminal({"list"});
  EXPECT_EQ(r.out,
            "NAME     ENVIRONMENTS  AVAILABLE TO            BROKERED FOR     UPDATED\n"
            "API_KEY  Production    workflows, deployments  api.example.com  2020-01-02\n"
            "TOKEN    all                                                    2020-01-03\n"
            "API_KEY  preview\n"
            "ODD      all\n");
}

// `production` matches API_KEY's `Production` regardless of case. TOKEN and ODD hold a value for
// every environment, so they stay. The `preview` copy and the variable fall out.
TEST_F(SecretTest, ListForAnEnvironmentKeepsItsValuesAndTheSharedOnes) {
  stub.on("GET", kRepoSecrets, {200, kListed});
  auto r = skiv({"list", "--env", "production", "--json", "name"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"([{"name":"API_KEY"},{"name":"TOKEN"},{"name":"ODD"}])"
                   "\n");
  // No entry names `staging`, so only the entries shown as `all` remain.
  r = skiv({"list", "-e", "staging"});
  EXPECT_EQ(r.out, "TOKEN\tall\t\t\t2020-01-03\nODD\tall\t\t\t\n");
}

TEST_F(SecretTest, ListOfAWorkspaceAndEmptyLists) {
  // A list that holds only variables counts as empty, just like the bare `[]` the repository route
  // returns.
  stub.on("GET", kWorkspaceSecrets, {200, R"({"secrets": [{"kind": "variable", "name": "X"}]})"});
  stub.on("GET", kRepoSecrets, {200, "[]"});
  auto r = skiv({"list", "--workspace", "acme"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The empty notice goes to stderr and stdout stays empty. With `--json` it is the other way
  // round: `[]` on stdout and no notice.
  EXPECT_EQ(r.err, "No secrets in the workspace acme.\n");
  EXPECT_EQ(targets().back(), "GET " + kWorkspaceSecrets);
  r = skiv({"list"});
  EXPECT_EQ(r.err, "No secrets in octo/tools.\n");
  r = skiv({"list", "--json"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "");

  // A workspace needs a signed-in host; nothing is asked of the service without one.
  std::size_t before = stub.requests().size();
  // This run goes through the sandbox directly instead of `skiv()`, and only the stub's URL is
  // added. The unchanged request count shows the refusal (status 4) comes before any request.
  r = box.run({"secret", "list", "-w", "acme"}, {{"SKIV_API_URL", stub.url()}});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, std::string("skiv: Not signed in to ") + SKIV_DEFAULT_HOST +
                       ". Run `skiv auth login`, or set SKIV_TOKEN.\n");
  EXPECT_EQ(stub.requests().size(), before);
}

// The routes are stored with the names as typed, lower case and a space included. The loop checks
// the encoded target separately.
TEST_F(SecretTest, SetSendsTheValueAndItsSettings) {
  stub.on("PUT", kRepoSecrets + "/api_key", {201, R"({"name": "api_key"})"});
  stub.on("PUT", kWorkspaceSecrets + "/DEPLOY KEY", {201, ""});
  // `input` is left empty when the case passes no stdin at all, which is different from an empty
  // pipe.
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string request, body, err;
  } kCases[] = {
      {{"api_key", "--body", "v1"}, std::nullopt, "PUT " + kRepoSecrets + "/api_key",
       R"({"value":"v1"})", "✓ Set api_key in octo/tools.\n"},
      {{"api_key"}, "line one\nline two\r\n", "PUT " + kRepoSecrets + "/api_key",
       R"({"value":"line one\nline two"})", "✓ Set api_key in octo/tools.\n"},
      {{"api_key"}, "ends twice\n\n", "PUT " + kRepoSecrets + "/api_key",
       R"({"value":"ends twice\n"})", "✓ Set api_key in octo/tools.\n"},
      {{"api_key"}, "lone\r", "PUT " + kRepoSecrets + "/api_key", R"({"value":"lone\r"})",
       "✓ Set api_key in octo/tools.\n"},
      {{"api_key", "-b", "v", "-e", "production", "--available-to", "workflows",
        "--available-to", "deployments", "--brokered-host", "api.example.com", "--note", "n"},
       std::nullopt, "PUT " + kRepoSecrets + "/api_key",
       R"({"available_to":["workflows","deployments"],"brokered_hosts":["api.example.com"],)"
       R"("environments":["production"],"note":"n","value":"v"})",
       "✓ Set api_key for production in octo/tools.\n"},
      {{"DEPLOY KEY", "-w", "acme"}, "w", "PUT " + kWorkspaceSecrets + "/DEPLOY%20KEY",
       R"({"value":"w"})", "✓ Set DEPLOY KEY in the workspace acme.\n"},
  };
  // Traced from the cases: a single CRLF at the end is stripped, `\n\n` loses only one `\n`, and a
  // lone `\r` is kept. The keys come out in alphabetical order. `-e` adds `for production` to the
  // message, and the space in `DEPLOY KEY` is sent as `%20`.
  for (const auto& c : kCases) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args, c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(targets().back(), c.request);
    EXPECT_EQ(stub.requests().back().body, c.body);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // `--json` prints the service's answer in compact form on stdout, and the success line is left
  // out.
  auto r = skiv({"set", "api_key", "-b", "v", "--json"});
  EXPECT_EQ(r.out, R"({"name":"api_key"})"
                   "\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(SecretTest, SetRefusesAnEmptyValueOrNoWayToGetOne) {
  const struct {
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string err;
  } kCases[] = {
      {{"K"}, "\n", "skiv: The value is empty.\n"},
      {{"K"}, "", "skiv: The value is empty.\n"},
      {{"K", "--body", ""}, std::nullopt, "skiv: The value is empty.\n"},
      {{"K"}, std::string("\xff\xfe", 2), "skiv: stream did not contain valid UTF-8\n"},
  };
  // `"\n"` loses its newline and becomes empty. The two-byte input fails as invalid UTF-8, as the
  // expected message states, and this check runs before the empty-value check.
  for (const auto& c : kCases) {
    std::vector<std::string> args{"set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args, c.input);
    EXPECT_EQ(r.status, c.err.find("empty") != std::string::npos ? 2 : 1);
    EXPECT_EQ(r.err, c.err);
  }
  // At a terminal that may not be asked, before any request.
  auto r = run_at_terminal(box, args({"set", "K"}), env({{"SKIV_PROMPT_DISABLED", "1"}}), "");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("skiv: The value is needed: pass --body or stdin."), std::string::npos)
      << r.out;
  EXPECT_TRUE(stub.requests().empty());
}

// The screen must never contain the typed text, because the prompt reads without echo. The sent
// body holds the text without its newline.
TEST_F(SecretTest, SetAsksForTheValueWithoutEchoAtATerminal) {
  stub.on("PUT", kRepoSecrets + "/K", {201, "{}"});
  auto done = at_prompt({"set", "K"}, "typed-s3cret\n");
  EXPECT_EQ(done.status, 0) << done.screen;
  EXPECT_NE(done.screen.find("✓ Set K in octo/tools."), std::string::npos) << done.screen;
  EXPECT_EQ(done.screen.find("typed-s3cret"), std::string::npos) << done.screen;
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].body, R"({"value":"typed-s3cret"})");

  // Nothing typed: refused like an empty pipe.
  done = at_prompt({"set", "K"}, "\n");
  EXPECT_EQ(done.status, 2);
  EXPECT_NE(done.screen.find("skiv: The value is empty."), std::string::npos) << done.screen;
  EXPECT_EQ(stub.requests().size(), 1u);
}

// A GET route is ready, but a plain delete sends only the DELETE, with an empty body. The list is
// fetched only when `--env` needs it.
TEST_F(SecretTest, DeleteTheSecretOrOneEnvironmentsValue) {
  stub.on("GET", kRepoSecrets, {200, kListed});
  stub.on("DELETE", kRepoSecrets + "/API_KEY", {204, ""});
  auto r = skiv({"delete", "API_KEY"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Deleted API_KEY from octo/tools.\n");
  EXPECT_EQ(targets(), std::vector<std::string>{"DELETE " + kRepoSecrets + "/API_KEY"});
  EXPECT_EQ(stub.requests().back().body, "");

  // The value for one environment is found by name and environment, any letter case.
  r = skiv({"delete", "API_KEY", "--env", "PREVIEW"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ Deleted API_KEY for PREVIEW from octo/tools.\n");
  EXPECT_EQ(targets().back(), "DELETE " + kRepoSecrets + "/API_KEY");
  EXPECT_EQ(stub.requests().back().body, R"({"id":"sec_3"})");

  // An environment it has no value in: nothing is deleted.
  std::size_t before = stub.requests().size();
  // TOKEN's empty environments list holds no `production` entry, so only the GET is sent and the
  // command exits with status 1.
  r = skiv({"delete", "TOKEN", "-e", "production"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: TOKEN has no value for production in octo/tools.\n");
  ASSERT_EQ(stub.requests().size(), before + 1);
  EXPECT_EQ(stub.requests().back().method, "GET");

  // The service's `false` answer to the DELETE comes back as `"deleted":false` under `--json`. The
  // empty workspace list makes the `-e prod` lookup fail before any DELETE.
  stub.on("DELETE", kWorkspaceSecrets + "/X", {200, "false"});
  stub.on("GET", kWorkspaceSecrets, {200, "[]"});
  r = skiv({"delete", "X", "-w", "acme", "-e", "prod"});
  EXPECT_EQ(r.err, "skiv: X has no value for prod in the workspace acme.\n");
  r = skiv({"delete", "X", "-w", "acme", "--json"});
  EXPECT_EQ(r.out, R"({"deleted":false,"name":"X"})"
                   "\n");
  // The 204 with an empty body counts as deleted.
  r = skiv({"delete", "API_KEY", "--json"});
  EXPECT_EQ(r.out, R"({"deleted":true,"name":"API_KEY"})"
                   "\n");
}

// `..` is sent as `%2E%2E`, so the segment reaches the service as a name and cannot step up a path
// level.
TEST_F(SecretTest, DotNamesStayInsideTheSecretsPath) {
  stub.on("PUT", kRepoSecrets + "/..", {201, "{}"});
  auto r = skiv({"set", "..", "--body", "v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(targets().back(), "PUT " + kRepoSecrets + "/%2E%2E");
}

// Every file under `dir` whose bytes hold `needle`.
std::vector<std::string> files_holding(const std::string& dir, const std::string& needle) {
  // Used by the sweep to search the whole sandbox home. recursive_directory_iterator throws if
  // `dir` does not exist.
  std::vector<std::string> found;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) {
    // Only regular files are read, so folders and special files are skipped.
    if (f.is_regular_file() && read_file(f.path()).find(needle) != std::string::npos) {
      found.push_back(f.path());
    }
  }
  return found;
}

// The value is long and unusual, so a match anywhere can only come from this run.
TEST_F(SecretTest, TheValueReachesNothingButTheRequestBody) {
  const std::string value = "SWEEP-v4lue-7f3a9c";
  stub.on("PUT", kRepoSecrets + "/K", {201, R"({"name": "K"})"});
  stub.on("PUT", kWorkspaceSecrets + "/K", {201, ""});
  // `SKIV_DEBUG=1` turns on the request trace on stderr, so the sweep also covers the debug
  // output.
  const std::map<std::string, std::string> debug{{"SKIV_DEBUG", "1"}};
  // Three piped runs: with a trailing newline, with `-e` and `--json`, and into the workspace with
  // a setting. Together with the prompt run below that makes four PUTs.
  std::vector<RunResult> runs{
      skiv({"set", "K"}, value + "\n", debug),
      skiv({"set", "K", "-e", "prod", "--json"}, value, debug),
      skiv({"set", "K", "-w", "acme", "--available-to", "workflows"}, value, debug),
  };
  for (const auto& r : runs) {
    EXPECT_EQ(r.status, 0) << r.err;
    // The trace is there, and it names the request but not what it carried.
    EXPECT_NE(r.err.find("* PUT "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(value), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(value), std::string::npos) << r.err;
  }
  // The prompt run is the fourth request. Its screen combines every stream the terminal showed.
  auto typed = at_prompt({"set", "K"}, value + "\n", debug);
  EXPECT_EQ(typed.status, 0) << typed.screen;
  EXPECT_EQ(typed.screen.find(value), std::string::npos) << typed.screen;

  // No file written under the home folder, such as config or cache, may hold the value.
  EXPECT_EQ(files_holding(box.home(), value), std::vector<std::string>{});
  // Each request must carry the value only as the JSON `value` field of its body, never in its
  // target or any header.
  ASSERT_EQ(stub.requests().size(), 4u);
  for (const auto& req : stub.requests()) {
    EXPECT_EQ(req.target.find(value), std::string::npos);
    for (const auto& [name, text] : req.headers) EXPECT_EQ(text.find(value), std::string::npos);
    EXPECT_NE(req.body.find(R"("value":")" + value + "\""), std::string::npos) << req.body;
  }
}

}  // namespace
}  // namespace skiv::test::secret_e2e

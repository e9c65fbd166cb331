// git's use of the accounts: `skiv auth setup-git` writing a temporary global git
// configuration, `git credential fill` going through the helper it wrote, and the helper's
// answers to each kind of request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test::auth_git_e2e {
namespace {

using nlohmann::json;

// Path of the binary under test, supplied by the build as SKIV_BIN.
const std::string kBin = SKIV_BIN;
// The helper value git stores. The leading "!" makes git run it as a shell command, and the path
// is single-quoted as part of that command.
const std::string kHelper = "!'" + kBin + "' auth git-credential";

class GitCredentialTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  GitCredentialTest() {
    stub.on("GET", "/user", [](const Recorded& r) -> Reply {
      // Only "env" is accepted. A SKIV_TOKEN of any other value fails this check, and the helper
      // then names the user "skiv".
      if (r.header("Authorization") == "Bearer env") return {200, R"({"username": "robot"})"};
      return {401, R"({"message": "Bad credentials"})"};
    });
    // Two hosts with different schemes: a.test is https with two accounts, and h.test is plain
    // http.
    json hosts = {
        {"a.test",
         {{"site", "https://a.test"}, {"api", stub.url()}, {"user", "ann"},
          {"users", {{"ann", {{"token", "good"}}}, {"bob", {{"token", "bobs"}}}}}}},
        {"h.test",
         {{"site", "http://h.test"}, {"api", stub.url()}, {"user", "hal"},
          {"users", {{"hal", {{"token", "hals"}}}}}}},
    };
    write_file(box.config_file(), json{{"default_host", "a.test"}, {"hosts", hosts}}.dump());
    // GIT_CONFIG_GLOBAL keeps git's global configuration inside the sandbox, and
    // GIT_CONFIG_NOSYSTEM makes git ignore the system file. GIT_TERMINAL_PROMPT=0 makes git fail
    // instead of asking when no helper answers.
    box.env["GIT_CONFIG_GLOBAL"] = box.path("gitconfig");
    box.env["GIT_CONFIG_NOSYSTEM"] = "1";
    box.env["GIT_TERMINAL_PROMPT"] = "0";
  }

  RunResult git_config(const std::string& key) const {
    // --get-all prints every value of a multi-valued key, one per line, so the empty resetting
    // entry shows up as an empty first line.
    return run_program({"git", "config", "--global", "--get-all", key}, box.env);
  }
};

TEST_F(GitCredentialTest, SetupGitDryRunPrintsTheCommandsOfEveryHost) {
  auto r = box.run({"auth", "setup-git", "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.err;
  // For each host, in key order, the output is an empty --replace-all followed by an --add of the
  // helper.
  EXPECT_EQ(r.out,
            "git config --global --replace-all credential.https://a.test.helper \"\"\n"
            "git config --global --add credential.https://a.test.helper \"" + kHelper + "\"\n"
            "git config --global --replace-all credential.http://h.test.helper \"\"\n"
            "git config --global --add credential.http://h.test.helper \"" + kHelper + "\"\n");
  EXPECT_EQ(r.err, "");
  // The dry run leaves the sandbox gitconfig empty.
  EXPECT_EQ(read_file(box.path("gitconfig")), "");
}

TEST_F(GitCredentialTest, SetupGitWritesTheHelperGitThenUses) {
  auto r = box.run({"auth", "setup-git"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "✓ git uses skiv's credentials for https://a.test.\n"
            "✓ git uses skiv's credentials for http://h.test.\n");
  // Run twice, the settings are the same: an empty entry that resets earlier helpers, then ours.
  ASSERT_EQ(box.run({"auth", "setup-git"}).status, 0);
  // Only one empty entry and one helper remain after two runs, because --replace-all clears the
  // earlier values first.
  EXPECT_EQ(git_config("credential.https://a.test.helper").out, "\n" + kHelper + "\n");

  auto fill = [&](const std::string& request) {
    return run_program({"git", "credential", "fill"}, box.env, request);
  };
  auto found = fill("protocol=https\nhost=a.test\n\n");
  EXPECT_EQ(found.status, 0) << found.err;
  // git echoes the request and adds the username and password of a.test's active account.
  EXPECT_EQ(found.out, "protocol=https\nhost=a.test\nusername=ann\npassword=good\n");
  // git asks nobody else here, so an unanswered request fails for want of a terminal.
  for (const std::string request : {"protocol=https\nhost=other.test\n\n", "protocol=http\nhost=a.test\n\n"}) {
    auto none = fill(request);
    EXPECT_NE(none.status, 0) << request;
    EXPECT_EQ(none.out.find("password="), std::string::npos) << none.out;
  }
}

TEST_F(GitCredentialTest, SetupGitForOneHost) {
  auto r = box.run({"--hostname", "new.test", "auth", "setup-git"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "✓ git uses skiv's credentials for https://new.test.\n");
  EXPECT_EQ(git_config("credential.https://new.test.helper").out, "\n" + kHelper + "\n");
  // The other hosts' keys stay absent, so git config --get-all fails for them.
  EXPECT_NE(git_config("credential.https://a.test.helper").status, 0);
}

// A gitconfig that git cannot parse makes git config fail.
TEST_F(GitCredentialTest, SetupGitReportsGitsFailure) {
  write_file(box.path("gitconfig"), "[broken\n");
  auto r = box.run({"auth", "setup-git"});
  EXPECT_EQ(r.status, 1);
  // The double space is the empty value printed between the key and "failed".
  EXPECT_TRUE(r.err.starts_with("skiv: git config --global --replace-all credential.https://a.test.helper  failed: "))
      << r.err;
}

TEST_F(GitCredentialTest, HelperAnswers) {
  const std::string ann = "protocol=https\nhost=a.test\nusername=ann\npassword=good\n";
  const struct {
    std::string operation;
    std::string input;
    std::map<std::string, std::string> env;
    std::string out;
  } kCases[] = {
      {"get", "protocol=https\nhost=a.test\n\n", {}, ann},
      {"get", "protocol=https\nhost=A.Test\npath=x\n", {}, ann},
      {"get", "protocol=https\nhost=a.test\nusername=bob\n", {}, "protocol=https\nhost=a.test\nusername=bob\npassword=bobs\n"},
      {"get", "protocol=https\nhost=a.test\nusername=zed\n", {}, ann},
      {"get", "protocol=http\nhost=h.test\n", {}, "protocol=http\nhost=h.test\nusername=hal\npassword=hals\n"},
      // Nothing for: another scheme than the site's, a scheme in capitals, an unknown host,
      // a request cut short by its empty line, other operations.
      {"get", "protocol=http\nhost=a.test\n", {}, ""},
      {"get", "protocol=HTTPS\nhost=a.test\n", {}, ""},
      {"get", "protocol=https\nhost=other.test\n", {}, ""},
      {"get", "protocol=https\n\nhost=a.test\n", {}, ""},
      {"store", "protocol=https\nhost=a.test\npassword=x\n", {}, ""},
      {"erase", "protocol=https\nhost=a.test\n", {}, ""},
      // SKIV_TOKEN stands for the run's host only, named by whoami (or "skiv" when that fails).
      {"get", "protocol=https\nhost=a.test\n", {{"SKIV_TOKEN", " env "}},
       "protocol=https\nhost=a.test\nusername=robot\npassword=env\n"},
      {"get", "protocol=https\nhost=a.test\n", {{"SKIV_TOKEN", "unknown"}},
       "protocol=https\nhost=a.test\nusername=skiv\npassword=unknown\n"},
      {"get", "protocol=http\nhost=h.test\n", {{"SKIV_TOKEN", "env"}},
       "protocol=http\nhost=h.test\nusername=hal\npassword=hals\n"},
      {"get", "protocol=http\nhost=h.test\n", {{"SKIV_TOKEN", "env"}, {"SKIV_HOST", "h.test"}},
       "protocol=http\nhost=h.test\nusername=robot\npassword=env\n"},
      {"get", "protocol=https\nhost=a.test\nusername=bob\n", {{"SKIV_TOKEN", "env"}},
       "protocol=https\nhost=a.test\nusername=bob\npassword=bobs\n"},
  };
  for (const auto& c : kCases) {
    // Runs the helper directly with the operation argument and the request on stdin, as git would.
    auto r = box.run({"auth", "git-credential", c.operation}, c.env, c.input);
    // Every case exits 0 with empty stderr, including those that answer nothing.
    EXPECT_EQ(r.status, 0) << c.input;
    EXPECT_EQ(r.out, c.out) << c.operation << " " << c.input;
    EXPECT_EQ(r.err, "") << c.input;
  }
}

}  // namespace
}  // namespace skiv::test::auth_git_e2e

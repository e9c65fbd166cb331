// `skiv why` in a real working copy against a stub service: the path it asks about, what it
// prints, and the errors that come before any request.
#include <gtest/gtest.h>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test::why_e2e {
namespace {

// Runs the built `skiv why` command in a scratch git working copy whose origin is the default
// host, with the API URL pointed at a stub that records every request. SetUp gives each test a
// token, a committed file under src, a working directory inside src and a default answer. Each
// test then runs the binary through the sandbox and checks the exit status, stdout, stderr and the
// target of the last recorded request. The error cases also check that the stub saw no request, so
// these inputs fail before any network call.
const std::string kRemote = std::string("https://") + SKIV_DEFAULT_HOST + "/octo/tools.git";
const std::string kWhy = "/repos/octo/tools/why";

// The first test shows how this is printed: the sha cut to twelve characters, only the first line
// of the commit message, and only the day part of the date.
const char* kAnswer = R"({
  "commit": {"sha": "9f8e7d6c5b4a39281706", "message": "Retry uploads\n\nBody",
             "author": {"name": "Ann Lee"}, "date": "2020-01-02T03:04:05Z"},
  "pull": {"number": 12, "title": "Retry uploads", "status": "merged"},
  "issue": {"number": 3, "title": "Uploads fail", "state": "closed"},
  "decisions": [{"kind": "design", "summary": "Back off exponentially", "confidence": "approved",
                 "author": {"username": "bob"}}],
  "sessions": [{"id": "ses_9", "user": "ann", "harness": "claude_code", "title": "Retries"}]
})";

class WhyTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;
  std::string repo;

  // The token and stub URL go into the sandbox environment, so every run signs in and talks to the
  // stub. cwd is set to src so relative paths in the tests resolve from there. Tests that call
  // stub.on for the same route later replace this default answer.
  void SetUp() override {
    box.env["SKIV_TOKEN"] = "tok-123";
    box.env["SKIV_API_URL"] = stub.url();
    repo = box.path("work");
    make_repo(repo, {{"origin", kRemote}});
    write_file(repo + "/src/app/main.c", "int main(void) {\n  return 0;\n}\n");
    git(repo, {"add", "src"});
    git(repo, {"commit", "-q", "-m", "Add main"});
    box.cwd = repo + "/src";
    stub.on("GET", kWhy, {200, kAnswer});
  }

  // Returns "" when nothing was recorded, so a test with no request fails on a mismatch instead of
  // calling back() on an empty vector.
  std::string last_target() const {
    auto all = stub.requests();
    return all.empty() ? "" : all.back().target;
  }
};

// From cwd src, "app/main.c:2" becomes the root-relative path src/app/main.c. Its slashes are
// encoded as %2F and the line number goes into its own query parameter.
TEST_F(WhyTest, AsksAboutThePathFromTheRootAndPrintsTheAnswer) {
  auto r = box.run({"why", "app/main.c:2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(last_target(), kWhy + "?path=src%2Fapp%2Fmain.c&line=2");
  EXPECT_EQ(r.out,
            "src/app/main.c:2\n"
            "  Commit  9f8e7d6c5b4a Retry uploads\n"
            "          Ann Lee, 2020-01-02\n"
            "  Pull    #12 Retry uploads merged\n"
            "  Issue   #3 Uploads fail closed\n"
            "\n"
            "Decisions\n"
            "  [approved] design: Back off exponentially (bob)\n"
            "\n"
            "Sessions\n"
            "  ses_9 ann claude_code: Retries\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stub.requests().back().header("Authorization"), "Bearer tok-123");
}

TEST_F(WhyTest, PathsAndLinesAsTyped) {
  const struct {
    std::vector<std::string> args;
    std::string query;
  } kCases[] = {
      {{"../README.md:3"}, "?path=README.md&line=3"},
      {{"app\\main.c:+7"}, "?path=src%2Fapp%2Fmain.c&line=7"},
      {{"/src/app/main.c", "--ref", "v1.0"}, "?path=src%2Fapp%2Fmain.c&ref=v1.0"},
      {{"a.txt:12x"}, "?path=src%2Fa.txt%3A12x"},
      {{"."}, "?path=src"},
      {{"app/main.c:0", "--ref", "main"}, "?path=src%2Fapp%2Fmain.c&line=0&ref=main"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"why"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_target(), kWhy + c.query) << c.args[0];
  }
}

// With --repo, the path is read from the repository root even though cwd is src, so main.c gets no
// src prefix.
TEST_F(WhyTest, WithRepoTheTargetIsFromTheRootAndGitIsNotAsked) {
  auto r = box.run({"--repo", "octo/tools", "why", "main.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(last_target(), kWhy + "?path=main.c");

  // Outside any working copy the path is from the root too.
  box.cwd = box.home();
  auto outside = box.run({"--repo", "octo/tools", "why", "x/y.c:1"});
  EXPECT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(last_target(), kWhy + "?path=x%2Fy.c&line=1");
}

// From src, "../../x" leaves the root, and the backslash form is echoed with forward slashes. At
// the root, ".", "./" and "" all name the root itself and are refused as no file. Every case exits
// 2 with empty stdout.
TEST_F(WhyTest, RefusesPathsOutsideTheRepositoryAndNoPathBeforeAnyRequest) {
  const struct {
    std::string cwd, target, err;
  } kCases[] = {
      {"src", "../../x", "skiv: ../../x is outside the repository.\n"},
      {"src", "..\\..\\x", "skiv: ../../x is outside the repository.\n"},
      {"", ".", "skiv: Name a file: skiv why PATH[:LINE].\n"},
      {"", "./", "skiv: Name a file: skiv why PATH[:LINE].\n"},
      {"", "", "skiv: Name a file: skiv why PATH[:LINE].\n"},
  };
  for (const auto& c : kCases) {
    box.cwd = c.cwd.empty() ? repo : repo + "/" + c.cwd;
    auto r = box.run({"why", c.target});
    EXPECT_EQ(r.status, 2) << c.target;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  // Checked once after the loop: none of the five cases reached the stub.
  EXPECT_TRUE(stub.requests().empty());
}

// When commit is a bare string and pull is null, the text shows the first twelve characters and
// the push notice. With --json the service body is echoed unchanged plus a newline.
TEST_F(WhyTest, APushWithoutAPullRequestSaysSo) {
  stub.on("GET", kWhy, {200, R"({"commit":"0123456789abcdef","pull":null})"});
  auto r = box.run({"why", "app/main.c"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "src/app/main.c\n"
            "  Commit  0123456789ab\n"
            "  No pull request merged this line; it came in a push.\n");

  auto json = box.run({"why", "app/main.c", "--json"});
  EXPECT_EQ(json.out, R"({"commit":"0123456789abcdef","pull":null})" "\n");
}

// A 404 gives status 1 with the service message on stderr. With the token removed the run exits 4,
// and the sign-in hint names the default host.
TEST_F(WhyTest, ServiceErrorsAndSignInComeBackUnchanged) {
  stub.on("GET", kWhy, {404, R"({"message":"No such file."})"});
  auto r = box.run({"why", "nope.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("No such file."), std::string::npos) << r.err;

  box.env.erase("SKIV_TOKEN");
  auto unsigned_in = box.run({"why", "app/main.c"});
  EXPECT_EQ(unsigned_in.status, 4);
  EXPECT_EQ(unsigned_in.err, std::string("skiv: Not signed in to ") + SKIV_DEFAULT_HOST +
                                 ". Run `skiv auth login`, or set SKIV_TOKEN.\n");
}

}  // namespace
}  // namespace skiv::test::why_e2e

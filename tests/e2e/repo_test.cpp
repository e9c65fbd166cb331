// `skiv repo view/clone/create/list` against a stub service, with real git: clones come from
// bare repositories on disk, reached over file:// through a host whose web address is a folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "json.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test::repo_e2e {
namespace {

// The expected web addresses start from the build's default host. Only tests that call
// serve_from_disk replace that host with a folder.
const std::string kSite = std::string("https://") + SKIV_DEFAULT_HOST;

// Each test gets a fresh stub service and a fresh sandbox. Requests recorded by the stub therefore
// start empty in every test.
class RepoTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  // Signs in through the environment and points API calls at the stub. The /user reply makes "ann"
  // the owner that bare names resolve to in the clone and create tests.
  void SetUp() override {
    box.env["SKIV_TOKEN"] = "tok-123";
    box.env["SKIV_API_URL"] = stub.url();
    stub.on("GET", "/user", {200, R"({"username":"ann"})"});
  }

  // The default host's web address becomes the folder `srv` of the sandbox.
  std::string serve_from_disk() {
    // The config's api entry is never reached. SKIV_API_URL from SetUp still sends API calls to
    // the stub, as the /user request recorded in the bare-name clone test shows.
    const std::string srv = box.path("srv");
    write_file(box.config_file(), R"({"default_host":"forge.test","hosts":{"forge.test":)"
                                  R"({"site":"file://)" + srv + R"(","api":"http://unused"}}})");
    return srv;
  }

  // A bare repository at srv/OWNER/NAME.git holding `commits` commits.
  void bare_repo(const std::string& srv, const std::string& owner, const std::string& name,
                 int commits) {
    // make_repo leaves one commit, so the loop adds commits - 1 empty ones. For example, commits =
    // 3 gives i = 1, 2: two extra commits, three in all.
    const std::string work = box.path("seed-" + owner + "-" + name);
    make_repo(work);
    for (int i = 1; i < commits; ++i) git(work, {"commit", "-q", "--allow-empty", "-m", "more"});
    // Both paths are absolute, so running from the home folder only gives git somewhere to run.
    git(box.home(), {"clone", "-q", "--bare", work, srv + "/" + owner + "/" + name + ".git"});
  }
};

TEST_F(RepoTest, ViewPrintsNameDescriptionFactsAndPage) {
  stub.on("GET", "/repos/acme/api", {200, R"({"namespace":"acme","name":"api",
      "description":"The API","is_private":true,"default_branch":"main",
      "archived_at":"2020-01-01T00:00:00Z","website":""})"});
  // With no token, the single request below must carry no Authorization header.
  box.env.erase("SKIV_TOKEN");  // viewing needs no sign-in
  auto r = box.run({"repo", "view", "acme/api"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A set archived_at adds "archived". The empty website adds nothing.
  EXPECT_EQ(r.out, "acme/api\nThe API\nprivate · default branch main · archived\n" + kSite +
                       "/acme/api\n");
  EXPECT_EQ(r.err, "");
  // ASSERT rather than EXPECT, so the [0] below never indexes an empty list.
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_FALSE(stub.requests()[0].has_header("Authorization"));

  // Keys come out sorted (is_private before name), not in the order the fields were asked for.
  auto json = box.run({"repo", "view", "acme/api", "--json", "name,is_private"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, R"({"is_private":true,"name":"api"})" "\n");
}

TEST_F(RepoTest, ViewTakesTheWorkingCopysRepositoryAndWebPrintsThePage) {
  stub.on("GET", "/repos/octo/tools", {200, R"({"namespace":"octo","name":"tools"})"});
  // No argument is given, so the repository comes from the working copy's origin remote.
  box.cwd = box.path("work");
  make_repo(box.cwd, {{"origin", kSite + "/octo/tools.git"}});
  auto r = box.run({"repo", "view"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The reply lacks is_private and default_branch. That gives "public" and an empty branch after
  // "default branch ".
  EXPECT_EQ(r.out, "octo/tools\npublic · default branch \n" + kSite + "/octo/tools\n");

  auto web = box.run({"repo", "view", "--web", "acme/c++"});
  EXPECT_EQ(web.status, 0) << web.err;
  // The name is percent-escaped in the page address: each + becomes %2B.
  EXPECT_EQ(web.out, kSite + "/acme/c%2B%2B\n");
  // Still one request: only the first view fetched anything.
  EXPECT_EQ(stub.requests().size(), 1u);  // --web fetches nothing

  auto bad = box.run({"repo", "view", "nothing"});
  // Status 2 marks a name that cannot be parsed, before any request is made.
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "skiv: `nothing` does not name a repository: write it as OWNER/NAME or "
            "HOST/OWNER/NAME.\n");
}

TEST_F(RepoTest, CloneRunsGitWithTheFlagsTheAddressAndTheDirectory) {
  const std::string srv = serve_from_disk();
  bare_repo(srv, "acme", "api", 3);

  // Everything after -- goes to git clone. --depth 1 leaves one of the three seeded commits.
  auto r = box.run({"repo", "clone", "acme/api", "work", "--", "--depth", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(git(box.path("work"), {"rev-list", "--count", "HEAD"}), "1\n");
  EXPECT_EQ(git(box.path("work"), {"remote", "get-url", "origin"}),
            "file://" + srv + "/acme/api.git\n");
  // An OWNER/NAME clone needs no API call at all.
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(RepoTest, CloneOfABareNameTakesTheSignedInUsersRepository) {
  const std::string srv = serve_from_disk();
  bare_repo(srv, "ann", "api", 1);
  // A bare name is completed with the signed-in user from /user: ann/api.
  auto r = box.run({"repo", "clone", "api"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(box.path("api/README.md")));
  ASSERT_EQ(stub.requests().size(), 1u);
  EXPECT_EQ(stub.requests()[0].target, "/user");

  box.env.erase("SKIV_TOKEN");
  auto unsigned_in = box.run({"repo", "clone", "api"});
  // Status 4 marks a missing sign-in, reported before git runs.
  EXPECT_EQ(unsigned_in.status, 4);
  EXPECT_EQ(unsigned_in.err,
            "skiv: Not signed in to forge.test. Run `skiv auth login --hostname forge.test`, or "
            "set SKIV_TOKEN.\n");
}

// No bare repository exists at srv/acme/missing.git. git's "fatal:" text is passed through with
// status 1, and skiv adds no line of its own.
TEST_F(RepoTest, AFailingCloneEndsWithGitsOwnWordsOnly) {
  serve_from_disk();
  auto r = box.run({"repo", "clone", "acme/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("fatal:"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("skiv:"), std::string::npos) << r.err;
}

TEST_F(RepoTest, CreateSendsWorkspaceNameAndVisibility) {
  // The reply echoes the sent workspace, or "ann" when none was sent, and the sent name. The
  // printed address is built from this reply, so "a/b" comes back as a%2Fb.
  stub.on("POST", "/repos", [](const Recorded& request) -> Reply {
    auto body = JsonValue::parse(request.body);
    JsonValue answer = {{"namespace", body.value("workspace", "ann")}, {"name", body["name"]}};
    return {201, answer.dump()};
  });
  const struct {
    std::vector<std::string> args;
    std::string body, made;
  } kCases[] = {
      {{"acme/web"}, R"({"name":"web","private":true,"workspace":"acme"})", "acme/web"},
      {{"web", "--public", "-d", "A site"}, R"({"description":"A site","name":"web","private":false})",
       "ann/web"},
      {{"web", "--private"}, R"({"name":"web","private":true})", "ann/web"},
      {{"acme/a/b"}, R"({"name":"a/b","private":true,"workspace":"acme"})", "acme/a%2Fb"},
  };
  // Each case checks the exact body: keys sorted, private true unless --public, and workspace only
  // when an owner was given.
  for (const auto& c : kCases) {
    std::vector<std::string> args{"repo", "create"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = box.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // ASSERT guards back() against an empty request list.
    ASSERT_FALSE(stub.requests().empty());
    EXPECT_EQ(stub.requests().back().body, c.body);
    EXPECT_EQ(r.out, kSite + "/" + c.made + "\n");
  }
  auto r = box.run({"repo", "create", "acme/web"});
  // The success notice goes to standard error; the address goes to standard output.
  EXPECT_EQ(r.err, "✓ Made acme/web\n");

  // With --jq, only the filtered field is printed, and no notice appears on standard error.
  auto json = box.run({"repo", "create", "web", "--jq", ".namespace"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "ann\n");
  EXPECT_EQ(json.err, "");
}

TEST_F(RepoTest, CreateWithoutANameCannotAskOffATerminal) {
  // box.run gives no terminal, so there is no prompt for a name. The result is status 2 and no
  // request.
  auto r = box.run({"repo", "create"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "skiv: A name is needed: pass NAME.\n");
  EXPECT_TRUE(stub.requests().empty());

  box.env.erase("SKIV_TOKEN");
  auto unsigned_in = box.run({"repo", "create", "web"});
  EXPECT_EQ(unsigned_in.status, 4);
}

TEST_F(RepoTest, CreateWithASourcePushesItThereAndDoesNotClone) {
  const std::string srv = serve_from_disk();
  stub.on("POST", "/repos", {201, R"({"namespace":"ann","name":"web"})"});
  // An empty bare repository is the push target. The stub's create call makes nothing on disk.
  git(box.home(), {"init", "-q", "--bare", srv + "/ann/web.git"});
  const std::string source = box.path("src");
  make_repo(source);

  // --source pushes the local repository to the new one. --clone is then not acted on, as the
  // missing "web" folder below shows.
  auto r = box.run({"repo", "create", "web", "--source", source, "--clone"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The page first; then whatever git itself says on standard output.
  EXPECT_EQ(r.out.rfind("file://" + srv + "/ann/web\n", 0), 0u) << r.out;
  EXPECT_EQ(git(source, {"remote", "get-url", "origin"}), "file://" + srv + "/ann/web.git\n");
  EXPECT_EQ(git(srv + "/ann/web.git", {"log", "--format=%s", "main"}), "First commit\n");
  EXPECT_FALSE(std::filesystem::exists(box.path("web")));

  // A remote of that name already there: git's refusal, and nothing is pushed.
  auto again = box.run({"repo", "create", "web", "--source", source});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("skiv: git -C " + source + " remote add -- origin file://"),
            std::string::npos)
      << again.err;
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;

  // A different remote name avoids the clash, so this run succeeds.
  auto other = box.run({"repo", "create", "web", "--source", source, "--remote", "mirror"});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(git(source, {"remote", "get-url", "mirror"}), "file://" + srv + "/ann/web.git\n");
}

TEST_F(RepoTest, CreateWithCloneClonesTheNewRepository) {
  const std::string srv = serve_from_disk();
  stub.on("POST", "/repos", {201, R"({"namespace":"ann","name":"api"})"});
  // The bare repository must already exist, because --clone clones from disk after the stub's
  // create.
  bare_repo(srv, "ann", "api", 1);
  auto r = box.run({"repo", "create", "api", "--clone"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(box.path("api/README.md")));
}

TEST_F(RepoTest, ListFiltersByWorkspaceAfterTheServiceQueriesAndCuts) {
  // The stub ignores the query string, so every call gets these four rows. A missing is_private
  // prints "public", and a missing description leaves an empty column.
  stub.on("GET", "/repos", {200, R"({"repositories":[
      {"namespace":"acme","name":"api","description":"The API","is_private":true},
      {"namespace":"other","name":"web","description":"Other web"},
      {"namespace":"Acme","name":"web","description":"A site","is_private":false},
      {"namespace":"acme","name":"old"}]})"});
  auto r = box.run({"repo", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "acme/api\tThe API\tprivate\nother/web\tOther web\tpublic\nAcme/web\tA site\tpublic\n"
            "acme/old\t\tpublic\n");
  EXPECT_EQ(stub.requests().back().target, "/repos");

  // ACME matches both "acme" and "Acme". The space in -q is sent as +. Filtering keeps three of
  // the four rows, then -L 2 keeps the first two.
  auto filtered = box.run({"repo", "list", "ACME", "-q", "we b", "-L", "2"});
  EXPECT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_EQ(filtered.out, "acme/api\tThe API\tprivate\nAcme/web\tA site\tpublic\n");
  EXPECT_EQ(stub.requests().back().target, "/repos?q=we+b");

  // Only one row belongs to "other", and --json keeps just its name.
  auto json = box.run({"repo", "list", "other", "--json", "name"});
  EXPECT_EQ(json.out, R"([{"name":"web"}])" "\n");

  // No row matches. Standard output stays empty, the notice goes to standard error, and the status
  // is still 0.
  auto none = box.run({"repo", "list", "nobody"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "No repositories.\n");
}

}  // namespace
}  // namespace skiv::test::repo_e2e

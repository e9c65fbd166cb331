/*
 * Checks how context decides which repository and host a command acts on. choose_remote picks
 * among a working copy's git remotes, and repo_from_remotes weighs --repo, --hostname and
 * SKIV_HOST against those remotes. resolve_repo and the client helpers then make a client for the
 * chosen host, carrying its configured token. A pull request's working copy is resolved by asking
 * a StubServer for fork_of, and resolve_login maps @me to an account. Failures are compared as
 * exit status plus message.
 */
#include "context.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

using test::make_repo;
using test::ScopedCwd;
using test::ScopedEnv;
using test::StubServer;
using test::TempDir;

std::string describe(const Repo& repo) { return repo.host + " " + repo.owner + " " + repo.name; }

// The exit status goes ahead of the message, so the tables check 2 for usage errors and 4 for
// sign-in ones.
std::string describe(const Result<Repo>& repo) {
  return repo ? describe(*repo)
              : "error " + std::to_string(repo.error().exit_status()) + ": " + repo.error().message;
}

std::string describe(const Result<RepoClient>& target) {
  if (!target) {
    return "error " + std::to_string(target.error().exit_status()) + ": " + target.error().message;
  }
  // The client's host is shown apart from the repository's because the two can differ, as in the
  // fork_of cases.
  return describe(target->repo) + " via " + target->client.host().name +
         (target->client.has_token() ? " with token" : " without token");
}

// kNoRemotes covers having no usable remote at all, including being outside a repository;
// kNoKnownRemote covers remotes that exist but match no known host.
const std::string kNoRemotes =
    "error 2: Not in a git repository with a skiv remote. Say which repository with --repo "
    "OWNER/NAME.";
const std::string kNoKnownRemote =
    "error 2: None of this repository's remotes is on a skiv host you are signed in to. Pass "
    "--repo OWNER/NAME, or --hostname for a self-hosted skiv.";

// A users entry is added only when user is given, so a token passed without a user is dropped.
HostConfig host_config(const std::string& name, std::optional<std::string> user = std::nullopt,
                       std::optional<std::string> token = std::nullopt) {
  HostConfig host{"https://" + name, "https://api." + name, user, {}};
  if (user) host.users[*user] = UserConfig{token};
  return host;
}

// upstream beats origin, which beats the first candidate in list order. A remote is never a
// candidate if it is on an unknown host, has a nested path, has a port that makes its host
// skiv.dev:8443, or is a local path. The host is lower-cased and .git dropped, but owner and name
// keep their case.
TEST(ContextChooseRemote, PrefersUpstreamThenOriginThenTheFirst) {
  const std::vector<std::string> known{"git.corp.com", "skiv.dev"};
  const struct {
    std::vector<git::Remote> remotes;
    std::string want;
  } kCases[] = {
      {{{"origin", "git@skiv.dev:me/hello.git"}, {"upstream", "https://skiv.dev/octo/hello"}},
       "upstream skiv.dev octo hello"},
      {{{"fork", "git@skiv.dev:me/hello.git"}, {"origin", "https://git.corp.com/team/hello"}},
       "origin git.corp.com team hello"},
      {{{"fork", "git@skiv.dev:me/hello.git"}, {"other", "https://skiv.dev/x/y"}},
       "fork skiv.dev me hello"},
      // A remote on a host nobody named is no candidate, whatever its name.
      {{{"upstream", "https://elsewhere.dev/octo/hello"}, {"mine", "git@skiv.dev:me/hello"}},
       "mine skiv.dev me hello"},
      {{{"origin", "https://skiv.dev/group/sub/name"}, {"fork", "/srv/git/hello"}}, "none"},
      {{{"origin", "https://skiv.dev:8443/octo/hello"}}, "none"},
      {{{"origin", "https://SKIV.DEV/Octo/Hello.git"}}, "origin skiv.dev Octo Hello"},
      {{}, "none"},
  };
  for (auto& c : kCases) {
    auto chosen = context::choose_remote(c.remotes, known);
    EXPECT_EQ(chosen ? chosen->first + " " + describe(chosen->second) : "none", c.want)
        << (c.remotes.empty() ? "" : c.remotes[0].url);
  }
}

// Only a host other than skiv.dev adds --hostname to the advice; either way the error has kind
// SignIn and is not quiet.
TEST(ContextNotSignedIn, NamesTheHostOnlyWhenItIsNotTheDefault) {
  auto def = context::not_signed_in("skiv.dev");
  EXPECT_EQ(def.message, "Not signed in to skiv.dev. Run `skiv auth login`, or set SKIV_TOKEN.");
  EXPECT_EQ(def.kind, ErrorKind::SignIn);
  EXPECT_FALSE(def.quiet);
  EXPECT_EQ(context::not_signed_in("git.corp.com").message,
            "Not signed in to git.corp.com. Run `skiv auth login --hostname git.corp.com`, or "
            "set SKIV_TOKEN.");
}

// A clean run: no variables of ours, git's own configuration out of the way, the keychain
// off, and a working copy folder to make repositories in.
class ContextTest : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv git_env{test::quiet_git_env(dir.path())};
  ScopedEnv skiv_env{{{"SKIV_CONFIG_DIR", dir / "config"},
                      {"SKIV_HOST", std::nullopt},
                      {"SKIV_TOKEN", std::nullopt},
                      {"SKIV_API_URL", std::nullopt},
                      {"SKIV_REPO", std::nullopt},
                      {"SKIV_DEBUG", std::nullopt},
                      {"SKIV_KEYRING", "off"}}};
  std::string work = dir / "work";
  // Left empty so each test chooses when to enter a directory; emplace switches into it for the
  // rest of the test.
  std::optional<ScopedCwd> cwd;

  Context ctx;

  // git.corp.com is the only configured host, signed in as corp-user with corp-token; skiv.dev is
  // known without configuration but has no account.
  void SetUp() override {
    ctx.config.hosts["git.corp.com"] = host_config("git.corp.com", "corp-user", "corp-token");
    std::filesystem::create_directories(work);
  }

  void in_repo(const std::vector<std::pair<std::string, std::string>>& remotes) {
    make_repo(work, remotes);
    cwd.emplace(work);
  }
};

TEST_F(ContextTest, RemotesOfTheWorkingCopy) {
  const struct {
    std::vector<std::pair<std::string, std::string>> remotes;
    std::optional<std::string> hostname, skiv_host;
    std::string want;
  } kCases[] = {
      {{{"origin", "git@skiv.dev:me/hello.git"}, {"upstream", "https://skiv.dev/octo/hello"}},
       {},
       {},
       "skiv.dev octo hello"},
      {{{"fork", "ssh://git@Skiv.Dev:2222/Me/Hello.git"}}, {}, {}, "skiv.dev Me Hello"},
      {{{"origin", "https://git.corp.com/team/app"}}, {}, {}, "git.corp.com team app"},
      {{{"origin", "https://elsewhere.dev/octo/hello"}}, {}, {}, kNoKnownRemote},
      {{{"origin", "https://elsewhere.dev/octo/hello"}},
       "elsewhere.dev",
       {},
       "elsewhere.dev octo hello"},
      {{{"origin", "https://elsewhere.dev/octo/hello"}},
       {},
       "https://Elsewhere.dev/",
       "elsewhere.dev octo hello"},
      // --hostname given: SKIV_HOST adds nothing; an invalid name adds nothing either.
      {{{"origin", "https://elsewhere.dev/octo/hello"}},
       "other.dev",
       "elsewhere.dev",
       kNoKnownRemote},
      {{{"origin", "https://elsewhere.dev/octo/hello"}},
       "not a host",
       "elsewhere.dev",
       kNoKnownRemote},
      {{{"origin", "https://elsewhere.dev/octo/hello"}}, {}, "ftp://elsewhere.dev", kNoKnownRemote},
      {{{"origin", "https://elsewhere.dev/octo/hello"}},
       " ",
       "elsewhere.dev",
       "elsewhere.dev octo hello"},
      // A port stays part of a web address's host, so only that name matches.
      {{{"origin", "https://skiv.dev:8443/octo/hello"}}, {}, {}, kNoKnownRemote},
      {{{"origin", "https://skiv.dev:8443/octo/hello"}},
       "skiv.dev:8443",
       {},
       "skiv.dev:8443 octo hello"},
      {{{"origin", "https://skiv.dev/group/sub/hello"}, {"local", "/srv/git/hello"}},
       {},
       {},
       kNoKnownRemote},
      {{}, {}, {}, kNoRemotes},
  };
  int i = 0;
  for (auto& c : kCases) {
    std::string repo = dir / ("case" + std::to_string(i++));
    make_repo(repo, c.remotes);
    ScopedCwd here(repo);
    ScopedEnv host("SKIV_HOST", c.skiv_host);
    // ctx is shared by all cases, so hostname is assigned every time, clearing it when the case
    // has none.
    ctx.global.hostname = c.hostname;
    EXPECT_EQ(describe(context::repo_from_remotes(ctx)), c.want)
        << (c.remotes.empty() ? "" : c.remotes[0].second) << " " << c.hostname.value_or("-");
  }
}

// Outside any repository, the advice matches the advice for a repository without remotes.
TEST_F(ContextTest, NotInARepository) {
  cwd.emplace(work);
  EXPECT_EQ(describe(context::repo_from_remotes(ctx)), kNoRemotes);
  EXPECT_EQ(describe(context::resolve_repo(ctx)), kNoRemotes);
}

TEST_F(ContextTest, ADetachedHeadStillHasItsRemotes) {
  in_repo({{"origin", "git@skiv.dev:octo/hello.git"}});
  test::git(work, {"checkout", "-q", "--detach"});
  EXPECT_EQ(describe(context::repo_from_remotes(ctx)), "skiv.dev octo hello");
}

TEST_F(ContextTest, RepoOption) {
  // The working copy's remotes do not count once --repo is given.
  in_repo({{"origin", "git@skiv.dev:me/hello.git"}});
  // --repo is trimmed and loses .git and a trailing slash. Its host comes from a HOST/ prefix or a
  // URL (lower-cased), then --hostname, then SKIV_HOST, else skiv.dev. Invalid input is quoted
  // back as given, spaces included, and a bad --hostname fails even with a valid --repo.
  const struct {
    std::optional<std::string> repo, hostname, skiv_host;
    std::string want;
  } kCases[] = {
      {"octo/hello", {}, {}, "skiv.dev octo hello"},
      {"  octo/hello.git/ ", {}, {}, "skiv.dev octo hello"},
      {"octo/hello", "git.corp.com", {}, "git.corp.com octo hello"},
      {"octo/hello", {}, "git.corp.com", "git.corp.com octo hello"},
      {"Git.Corp.Com/octo/hello", {}, {}, "git.corp.com octo hello"},
      {"https://git.corp.com/octo/hello.git", {}, {}, "git.corp.com octo hello"},
      {"   ", {}, {}, "skiv.dev me hello"},  // blank: the remotes decide
      {"o c/hello",
       {},
       {},
       "error 2: `o c/hello` does not name a repository: write it as OWNER/NAME or "
       "HOST/OWNER/NAME."},
      {" a/b/c/d ",
       {},
       {},
       "error 2: ` a/b/c/d ` does not name a repository: write it as OWNER/NAME or "
       "HOST/OWNER/NAME."},
      {"octo/hello", "bad host", {}, "error 2: `bad host` is not a hostname."},
  };
  for (auto& c : kCases) {
    ScopedEnv host("SKIV_HOST", c.skiv_host);
    ctx.global.repo = c.repo;
    ctx.global.hostname = c.hostname;
    EXPECT_EQ(describe(context::repo_from_remotes(ctx)), c.want) << c.repo.value_or("-");
  }
}

// default_host sends a bare OWNER/NAME to git.corp.com with its token; an explicit skiv.dev, or
// the unconfigured other.dev, still gets a client, but without a token.
TEST_F(ContextTest, TheClientIsMadeForTheRepositorysHost) {
  cwd.emplace(work);
  ctx.config.default_host = "git.corp.com";
  const struct {
    std::string repo;
    std::string want;
  } kCases[] = {
      {"octo/hello", "git.corp.com octo hello via git.corp.com with token"},
      {"skiv.dev/octo/hello", "skiv.dev octo hello via skiv.dev without token"},
      {"other.dev/octo/hello", "other.dev octo hello via other.dev without token"},
  };
  for (auto& c : kCases) {
    ctx.global.repo = c.repo;
    EXPECT_EQ(describe(context::resolve_repo(ctx)), c.want) << c.repo;
  }
}

// Unlike resolve_repo, a host without a token fails here, with exit status 4.
TEST_F(ContextTest, SignedInRepoClientNeedsAToken) {
  cwd.emplace(work);
  ctx.global.repo = "git.corp.com/team/app";
  EXPECT_EQ(describe(context::signed_in_repo_client(ctx, std::chrono::seconds(15))),
            "git.corp.com team app via git.corp.com with token");
  ctx.global.repo = "octo/hello";
  EXPECT_EQ(describe(context::signed_in_repo_client(ctx, std::chrono::seconds(15))),
            "error 4: Not signed in to skiv.dev. Run `skiv auth login`, or set SKIV_TOKEN.");
  ctx.global.repo = "other.dev/octo/hello";
  EXPECT_EQ(describe(context::signed_in_repo_client(ctx, std::chrono::seconds(15))),
            "error 4: Not signed in to other.dev. Run `skiv auth login --hostname other.dev`, or "
            "set SKIV_TOKEN.");
}

TEST_F(ContextTest, ClientsForTheRunsHost) {
  auto plain = context::client(ctx);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->host().name, "skiv.dev");
  EXPECT_FALSE(plain->has_token());
  auto none = context::signed_in_client(ctx);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message,
            "Not signed in to skiv.dev. Run `skiv auth login`, or set SKIV_TOKEN.");
  ctx.global.hostname = "git.corp.com";
  auto corp = context::signed_in_client(ctx);
  ASSERT_TRUE(corp);
  EXPECT_EQ(corp->host().name, "git.corp.com");
  EXPECT_TRUE(corp->has_token());
  ctx.global.hostname = "ftp://x";
  EXPECT_FALSE(context::client(ctx));
}

// A pull request's own working copy: its remote names pulls/NUMBER, and the service says
// which repository it belongs to.
class PullRequestCopy : public ContextTest {
 protected:
  StubServer stub;
  // SKIV_API_URL sends the service requests to the stub instead of a real host.
  ScopedEnv api{"SKIV_API_URL", stub.url()};

  void SetUp() override {
    ContextTest::SetUp();
    // The remote's path is pulls/42, which makes this a pull request's working copy.
    in_repo({{"origin", "https://git.corp.com/pulls/42.git"}});
  }
};

TEST_F(PullRequestCopy, FollowsForkOf) {
  const std::string kSay =
      "error 2: This is pull request 42's working copy; say which repository it is for with "
      "--repo OWNER/NAME.";
  // A string fork_of takes the working copy's host unless it names its own. An object takes
  // namespace in preference to owner, or owner alone when namespace is absent. A non-string
  // namespace, a missing name, a bad string, null, an absent key or a non-object answer all give
  // kSay. The client stays on git.corp.com even when fork_of names other.dev.
  const struct {
    std::string answer;
    std::string want;
  } kCases[] = {
      {R"({"fork_of":"octo/hello"})", "git.corp.com octo hello via git.corp.com with token"},
      {R"({"fork_of":"other.dev/octo/hello"})", "other.dev octo hello via git.corp.com with token"},
      {R"({"fork_of":{"namespace":"team","owner":"x","name":"app"}})",
       "git.corp.com team app via git.corp.com with token"},
      {R"({"fork_of":{"owner":"team","name":"app"}})",
       "git.corp.com team app via git.corp.com with token"},
      {R"({"fork_of":{"namespace":7,"owner":"team","name":"app"}})", kSay},
      {R"({"fork_of":{"owner":"team"}})", kSay},
      {R"({"fork_of":"not a repo"})", kSay},
      {R"({"fork_of":null})", kSay},
      {R"({"name":"42"})", kSay},
      {R"([1,2])", kSay},
  };
  for (auto& c : kCases) {
    stub.on("GET", "/repos/pulls/42", {200, c.answer});
    EXPECT_EQ(describe(context::resolve_repo(ctx)), c.want) << c.answer;
  }
  // The lookup is sent with the working copy host's token, corp-token.
  auto requests = stub.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].header("authorization"), "Bearer corp-token");
}

// A failed lookup is kind Failed rather than a usage error, and the server's own message appears
// inside the parentheses.
TEST_F(PullRequestCopy, AFailedLookupSaysSo) {
  stub.on("GET", "/repos/pulls/42", {404, R"({"message":"Not Found"})"});
  auto r = context::resolve_repo(ctx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Failed);
  EXPECT_TRUE(r.error().message.starts_with(
      "This is pull request 42's working copy, and its repository could not be found ("))
      << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with("). Pass --repo OWNER/NAME.")) << r.error().message;
  EXPECT_NE(r.error().message.find("Not Found"), std::string::npos) << r.error().message;
}

class CurrentUser : public ContextTest {
 protected:
  StubServer stub;
  ScopedEnv api{"SKIV_API_URL", stub.url()};
};

// @me comes from the configured user, with no request made, while SKIV_TOKEN is unset or empty.
TEST_F(CurrentUser, TheActiveAccountNeedsNoRequest) {
  ctx.global.hostname = "git.corp.com";
  for (std::optional<std::string> token :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ScopedEnv env("SKIV_TOKEN", token);
    auto client = context::client(ctx);
    ASSERT_TRUE(client);
    EXPECT_EQ(context::resolve_login(ctx, *client, "@me"), "corp-user");
  }
  EXPECT_TRUE(stub.requests().empty());
}

// A blank but non-empty SKIV_TOKEN counts as set, unlike the empty one above, so exactly one /user
// request is made.
TEST_F(CurrentUser, ATokenFromTheEnvironmentAsksTheService) {
  ScopedEnv token("SKIV_TOKEN", "  ");  // set, even blank: the account may not be the token's
  stub.on("GET", "/user", {200, R"({"username":"octo","id":1})"});
  ctx.global.hostname = "git.corp.com";
  auto client = context::client(ctx);
  ASSERT_TRUE(client);
  EXPECT_EQ(context::resolve_login(ctx, *client, "@me"), "octo");
  EXPECT_EQ(stub.requests().size(), 1u);
}

// A username that is not a string is refused as Failed.
TEST_F(CurrentUser, AnAnswerWithoutAUsernameFails) {
  stub.on("GET", "/user", {200, R"({"username":7})"});
  auto client = context::client(ctx);  // skiv.dev: no account configured
  ASSERT_TRUE(client);
  auto login = context::current_user(ctx, *client);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, "The API did not say who you are.");
  EXPECT_EQ(login.error().kind, ErrorKind::Failed);
}

// Every leading @ is stripped and case is kept, so @ME is taken as the name ME. A bare @ gives an
// empty name, an inner @ stays, and no request is made.
TEST_F(CurrentUser, OtherNamesLoseTheirAts) {
  auto client = context::client(ctx);
  ASSERT_TRUE(client);
  const struct {
    std::string_view in, want;
  } kCases[] = {{"@@name", "name"}, {"@ME", "ME"}, {"octo", "octo"}, {"@", ""}, {"a@b", "a@b"}};
  for (auto [in, want] : kCases) EXPECT_EQ(context::resolve_login(ctx, *client, in), want) << in;
  EXPECT_TRUE(stub.requests().empty());
}

}  // namespace
}  // namespace skiv

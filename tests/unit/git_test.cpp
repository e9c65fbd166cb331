/*
 * Tests the git module. Pure parsers (remote addresses, OWNER/NAME arguments, commit records and
 * the HEAD symref line) are checked through case tables. git::run, run_attached, succeeds,
 * current_branch, remotes and log_messages are checked against real repositories built in a
 * temporary folder, or against a fake git placed on PATH. The GitRepo fixture silences the user's
 * git configuration and enters the repository only when enter() is called.
 */
#include "git.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "process.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

using test::git;
using test::make_repo;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;

// Flattens a repository to "host owner name", or "none" when there is none, so each case compares
// one string.
std::string describe_repo(const std::optional<Repo>& repo) {
  return repo ? repo->host + " " + repo->owner + " " + repo->name : "none";
}

std::string describe_repo(const Result<Repo>& repo) {
  // An error prints as "error: " plus its message, so valid and invalid arguments share one table.
  return repo ? describe_repo(std::optional<Repo>(*repo)) : "error: " + repo.error().message;
}

// http(s), git and ssh URLs and the scp-like host:path form are accepted. The host is lowercased
// while the owner and name keep their case. A port is kept for https but dropped for ssh, user
// info is dropped, and repeated ".git" suffixes and trailing slashes are stripped. Exactly two
// path segments are required, and empty hosts or segments, local paths, file and ftp schemes are
// refused.
TEST(GitParseRemoteUrl, ReadsTheAddressForms) {
  const struct {
    std::string_view url;
    std::string_view want;
  } kCases[] = {
      {"https://skiv.dev/octo/hello", "skiv.dev octo hello"},
      {"https://skiv.dev/octo/hello.git", "skiv.dev octo hello"},
      {"https://skiv.dev/octo/hello.git.git/", "skiv.dev octo hello"},
      {"http://skiv.dev/octo/hello/", "skiv.dev octo hello"},
      {"git://skiv.dev/octo/hello", "skiv.dev octo hello"},
      {"  git@skiv.dev:octo/hello.git\n", "skiv.dev octo hello"},
      {"skiv.dev:octo/hello", "skiv.dev octo hello"},
      {"ssh://git@skiv.dev/octo/hello.git", "skiv.dev octo hello"},
      {"ssh://git@skiv.dev:2222/octo/hello.git", "skiv.dev octo hello"},
      {"https://skiv.dev:8443/octo/hello", "skiv.dev:8443 octo hello"},
      {"https://user:pw@skiv.dev/octo/hello", "skiv.dev octo hello"},
      {"https://Skiv.DEV/Octo/Hello", "skiv.dev Octo Hello"},
      {"git@SKIV.dev:Octo/Hello.git", "skiv.dev Octo Hello"},
      // Not a repository of ours.
      {"https://skiv.dev/group/sub/name", "none"},
      {"git@skiv.dev:group/sub/name.git", "none"},
      {"https://skiv.dev/octo", "none"},
      {"https://skiv.dev", "none"},
      {"ftp://skiv.dev/octo/hello", "none"},
      {"file:///srv/git/octo/hello", "none"},
      {"C:\\work\\hello", "none"},
      {"c:/work/octo/hello", "none"},
      {"/srv/git/octo/hello", "none"},
      {"../octo/hello", "none"},
      {"./dir:octo/hello", "none"},
      {"host://octo/hello", "none"},
      {"skiv.dev://octo/hello", "none"},
      {"skiv.dev:", "none"},
      {":octo/hello", "none"},
      {"git@:octo/hello", "none"},
      {"skiv.dev://octo", "none"},
      {"skiv.dev:octo//hello", "none"},
      {"skiv.dev:/octo/hello", "skiv.dev octo hello"},
      {"skiv.dev://octo/hello.git", "none"},
      {"https:///octo/hello", "none"},
      {"https://git@/octo/hello", "none"},
  };
  for (auto [url, want] : kCases) {
    EXPECT_EQ(describe_repo(git::parse_remote_url(url)), want) << url;
  }
}

// Two parts take the default host, and three parts take the first as a lowercased host. URL and
// scp forms are also accepted. Outer blanks, trailing slashes and ".git" are dropped, while inner
// blanks, an empty owner, one part or four parts are usage errors.
TEST(RepoParse, ReadsRepositoryArguments) {
  const struct {
    std::string_view text;
    std::string_view want;
  } kCases[] = {
      {"octo/hello", "skiv.example.com octo hello"},
      {"  octo/hello/  ", "skiv.example.com octo hello"},
      {"octo/hello.git", "skiv.example.com octo hello"},
      {"octo/hello.git//", "skiv.example.com octo hello"},
      {"Git.Corp.COM/Octo/Hello", "git.corp.com Octo Hello"},
      {"git.corp.com:8443/octo/hello", "git.corp.com:8443 octo hello"},
      {"https://git.corp.com/octo/hello", "git.corp.com octo hello"},
      {"git@git.corp.com:octo/hello.git", "git.corp.com octo hello"},
      {"hello",
       "error: `hello` does not name a repository: write it as OWNER/NAME or "
       "HOST/OWNER/NAME."},
      {"a/b/c/d",
       "error: `a/b/c/d` does not name a repository: write it as OWNER/NAME or "
       "HOST/OWNER/NAME."},
      {"octo /hello",
       "error: `octo /hello` does not name a repository: write it as OWNER/NAME "
       "or HOST/OWNER/NAME."},
      {"oc to/hello",
       "error: `oc to/hello` does not name a repository: write it as OWNER/NAME "
       "or HOST/OWNER/NAME."},
      {"/hello",
       "error: `/hello` does not name a repository: write it as OWNER/NAME or "
       "HOST/OWNER/NAME."},
      {" ", "error: ` ` does not name a repository: write it as OWNER/NAME or HOST/OWNER/NAME."},
  };
  for (auto [text, want] : kCases) {
    EXPECT_EQ(describe_repo(Repo::parse(text, "skiv.example.com")), want) << text;
  }
  auto bad = Repo::parse("nope", "skiv.dev");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ErrorKind::Usage);
  // The error is not quiet, so its message is shown to the user.
  EXPECT_FALSE(bad.error().quiet);
}

TEST(RepoParse, KeepsTheDefaultHostAsGiven) {
  // The default host is used as given, without lowercasing, and fmt() shows only OWNER/NAME.
  auto repo = Repo::parse("octo/hello", "Upper.Example");
  ASSERT_TRUE(repo);
  EXPECT_EQ(repo->host, "Upper.Example");
  EXPECT_EQ(repo->fmt(), "octo/hello");
}

// The record splits at the first unit separator (\x1f). The subject is trimmed, including leading
// blank lines and carriage returns. The body is trimmed at both ends but keeps its inner blank
// lines and any later separators. A record without a separator gives nullopt.
TEST(GitSplitCommitRecord, SplitsSubjectAndBody) {
  const struct {
    std::string_view record;
    std::optional<git::CommitMessage> want;
  } kCases[] = {
      {"Subject\x1f"
       "Body\n",
       git::CommitMessage{"Subject", "Body"}},
      {"\n\r\nSubject \x1f\n  Body line\n\nmore \n",
       git::CommitMessage{"Subject", "Body line\n\nmore"}},
      {"Only subject\x1f", git::CommitMessage{"Only subject", ""}},
      {"a\x1f"
       "b\x1f"
       "c",
       git::CommitMessage{"a",
                          "b\x1f"
                          "c"}},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"no separator", std::nullopt},
  };
  for (auto& c : kCases) {
    EXPECT_EQ(git::split_commit_record(c.record), c.want) << c.record;
  }
}

// Only a line that begins exactly with "ref: refs/heads/" counts, so a leading blank fails. The
// branch runs to the tab, CRLF line ends are tolerated, and a blank branch name gives "main". No
// such line, or no output, gives nullopt, which branch_or_main turns into "main".
TEST(GitSymrefBranch, ReadsTheHeadLine) {
  const struct {
    std::optional<std::string> output;
    std::optional<std::string> want;
  } kCases[] = {
      {"ref: refs/heads/trunk\tHEAD\n0123abcd\tHEAD", "trunk"},
      {"0123abcd\tHEAD\r\nref: refs/heads/dev\tHEAD\r\n", "dev"},
      {"ref: refs/heads/   \t", "main"},
      {"ref: refs/heads/", "main"},
      {"0123abcd\tHEAD", std::nullopt},
      {" ref: refs/heads/x\tHEAD", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (auto& c : kCases) {
    EXPECT_EQ(git::symref_branch(c.output), c.want) << c.output.value_or("(none)");
  }
  EXPECT_EQ(git::branch_or_main(git::symref_branch("0123\tHEAD")), "main");
  EXPECT_EQ(git::branch_or_main("trunk"), "trunk");
}

// A repository in a temporary folder, entered for the test, with git's own configuration out
// of the way.
class GitRepo : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env{test::quiet_git_env(dir.path())};
  std::string repo = dir / "repo";
  // cwd is declared after dir, so it is destroyed first and the old working folder is restored
  // before the temporary folder is removed.
  void enter() { cwd.emplace(repo); }
  std::optional<ScopedCwd> cwd;
};

TEST_F(GitRepo, RunKeepsLeadingBlanksAndDropsTheTrailingLineFeed) {
  make_repo(repo);
  enter();
  // The format prints two blanks, "x", two blanks and a line feed before git's own line feed; the
  // result "  x" shows that trailing blanks and line feeds are cut while leading ones stay.
  auto out = git::run({"log", "-1", "--format=  x  %n"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, "  x");
}

TEST_F(GitRepo, RunReportsFailures) {
  make_repo(repo);
  enter();
  // Fails silently: the message still names the arguments.
  auto quiet = git::run({"rev-parse", "--verify", "--quiet", "no-such-ref"});
  ASSERT_FALSE(quiet);
  // The message is "git", the arguments, " failed: " and git's trimmed stderr, which is empty here
  // because --quiet silenced it.
  EXPECT_EQ(quiet.error().message, "git rev-parse --verify --quiet no-such-ref failed: ");
  EXPECT_EQ(quiet.error().kind, ErrorKind::Failed);

  auto loud = git::run({"checkout", "no-such-branch"});
  ASSERT_FALSE(loud);
  EXPECT_EQ(loud.error().message,
            "git checkout no-such-branch failed: error: pathspec 'no-such-branch' did not match "
            "any file(s) known to git");
}

TEST_F(GitRepo, RunReportsAGitThatCannotStart) {
  // With PATH set to a folder holding no git, the run helpers report the system's error text,
  // while the query helpers answer false, nullopt or empty rather than erroring.
  ScopedEnv no_git("PATH", dir.path());
  auto out = git::run({"status"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "Could not run git: No such file or directory");
  EXPECT_FALSE(git::succeeds({"status"}));
  EXPECT_EQ(git::current_branch(), std::nullopt);
  EXPECT_TRUE(git::remotes().empty());
  auto attached = git::run_attached({"status"});
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error().message, "Could not run git: No such file or directory");
}

TEST_F(GitRepo, AttachedAndSilentRuns) {
  make_repo(repo);
  enter();
  EXPECT_TRUE(git::run_attached({"rev-parse", "--verify", "--quiet", "HEAD"}));
  auto failed = git::run_attached({"rev-parse", "--verify", "--quiet", "nope"});
  ASSERT_FALSE(failed);
  // An attached run's failure is quiet with an empty message and carries git's own exit status,
  // here 1.
  EXPECT_TRUE(failed.error().quiet);
  EXPECT_EQ(failed.error().message, "");
  EXPECT_EQ(failed.error().exit_status(), 1);
  EXPECT_TRUE(git::succeeds({"rev-parse", "HEAD"}));
  EXPECT_FALSE(git::succeeds({"rev-parse", "--verify", "nope"}));
}

TEST_F(GitRepo, CurrentBranch) {
  make_repo(repo);
  enter();
  EXPECT_EQ(git::current_branch(), "main");
  // Branch names with slashes are returned whole, and a detached HEAD gives nullopt.
  git(repo, {"checkout", "-q", "-b", "feature/x"});
  EXPECT_EQ(git::current_branch(), "feature/x");
  git(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(git::current_branch(), std::nullopt);
}

TEST_F(GitRepo, NoRepositoryMeansNoBranchAndNoRemotes) {
  // The folder exists but holds no repository, so every query comes back empty.
  std::filesystem::create_directories(repo);
  enter();
  EXPECT_EQ(git::current_branch(), std::nullopt);
  EXPECT_TRUE(git::remotes().empty());
  EXPECT_TRUE(git::log_messages("main", "HEAD").empty());
}

TEST_F(GitRepo, RemotesAreTheFetchAddressesInGitsOrder) {
  make_repo(repo, {{"origin", "git@skiv.dev:me/hello.git"},
                   {"upstream", "https://skiv.dev/octo/hello"},
                   {"backup", "/srv/backup/hello"}});
  // The push address differs from the fetch address, and only the fetch address may be listed.
  git(repo, {"remote", "set-url", "--push", "origin", "git@elsewhere.dev:me/hello.git"});
  enter();
  // Names come in git's order, which is sorted here, and a plain path remote is kept as given.
  std::vector<git::Remote> want{{"backup", "/srv/backup/hello"},
                                {"origin", "git@skiv.dev:me/hello.git"},
                                {"upstream", "https://skiv.dev/octo/hello"}};
  EXPECT_EQ(git::remotes(), want);
}

TEST_F(GitRepo, RemotesKeepTheFirstFetchLineOfAName) {
  // A git that lists a name twice, and lines that are not fetch lines.
  std::string bin = dir / "bin";
  // The fake git lists origin twice and prints a line with no address, a push-only name and a line
  // split by runs of blanks.
  test::write_script(bin + "/git",
                     "printf 'origin\\thttps://skiv.dev/a/one (fetch)\\n"
                     "origin\\thttps://skiv.dev/a/one (push)\\n"
                     "origin\\thttps://skiv.dev/a/two (fetch)\\n"
                     "lonely\\n"
                     "other\\thttps://skiv.dev/b/c (push)\\n"
                     "fork   git@skiv.dev:me/c.git   (fetch)\\n'\n");
  ScopedEnv fake("PATH", bin);
  std::vector<git::Remote> want{{"origin", "https://skiv.dev/a/one"},
                                {"fork", "git@skiv.dev:me/c.git"}};
  // Only the first fetch address per name survives. Push lines and the line without an address are
  // skipped, and blank runs separate the fields like tabs.
  EXPECT_EQ(git::remotes(), want);
}

// Builds a fast-import stream of commits on main with subject "Commit i", a body of body_size x's
// on even i, and committer times one second apart. The data length counts the message bytes: i = 2
// with body_size 10 gives "Commit 2\n\n" plus ten x's plus "\n", so "data 21".
std::string fast_import_commits(int count, int body_size) {
  std::string stream;
  for (int i = 1; i <= count; ++i) {
    std::string message = "Commit " + std::to_string(i) + "\n\n" +
                          (i % 2 == 0 ? std::string(static_cast<size_t>(body_size), 'x') : "") +
                          "\n";
    stream += "commit refs/heads/main\ncommitter T <t@e> " + std::to_string(1700000000 + i) +
              " +0000\ndata " + std::to_string(message.size()) + "\n" + message + "\n";
  }
  return stream;
}

TEST_F(GitRepo, LogMessagesOldestFirst) {
  std::filesystem::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  auto imported = process::run({"git", "-C", repo, "fast-import", "--quiet"},
                               {.stdin_text = fast_import_commits(4, 10)});
  ASSERT_TRUE(imported && imported->ok());
  enter();
  std::vector<git::CommitMessage> want{
      {"Commit 2", std::string(10, 'x')}, {"Commit 3", ""}, {"Commit 4", std::string(10, 'x')}};
  // main~3..main holds commits 2 to 4, oldest first; an empty range or an unknown base gives an
  // empty list rather than an error.
  EXPECT_EQ(git::log_messages("main~3", "main"), want);
  EXPECT_TRUE(git::log_messages("main", "main").empty());
  EXPECT_TRUE(git::log_messages("no-such-base", "main").empty());
}

TEST_F(GitRepo, LogMessagesTakesARangeThatLooksLikeAnOption) {
  make_repo(repo);
  enter();
  // A base from outside that starts with "-" must stay a revision: git fails to find it
  // rather than reading an option (which would write to the file named here).
  EXPECT_TRUE(git::log_messages("--output=" + dir.path() + "/written", "HEAD").empty());
  // The checked name is the base joined to "..HEAD", which is the file git would have written had
  // the base been read as an option.
  EXPECT_FALSE(std::filesystem::exists(dir / "written..HEAD"));
  // A file named like the range does not turn it into a path.
  git(repo, {"branch", "base"});
  // A tracked file with the same name as the range would make the argument ambiguous unless it is
  // passed strictly as a revision range.
  test::write_file(repo + "/base..HEAD", "x");
  git(repo, {"add", "base..HEAD"});
  git(repo, {"commit", "-q", "-m", "Second"});
  std::vector<git::CommitMessage> want{{"Second", ""}};
  EXPECT_EQ(git::log_messages("base", "HEAD"), want);
}

// With 2000 commits, both stdout and stderr pass 64 KiB, more than Linux's default pipe buffer, so
// log_messages has to drain both streams while git runs.
TEST_F(GitRepo, LogMessagesWithLargeOutputOnBothStreams) {
  std::filesystem::create_directories(repo);
  git(repo, {"init", "-q", "-b", "main"});
  auto imported = process::run({"git", "-C", repo, "fast-import", "--quiet"},
                               {.stdin_text = fast_import_commits(2000, 150)});
  ASSERT_TRUE(imported && imported->ok());
  enter();
  // Git traces every object it reads from the pack on stderr: well over 64 KiB of it, while
  // the messages fill stdout.
  ScopedEnv trace("GIT_TRACE_PACK_ACCESS", "2");
  auto messages = git::log_messages("main~1999", "main");
  // main~1999..main excludes only the root commit, so 1999 messages come back, from "Commit 2" to
  // "Commit 2000".
  ASSERT_EQ(messages.size(), 1999u);
  EXPECT_EQ(messages.front().subject, "Commit 2");
  EXPECT_EQ(messages.front().body, std::string(150, 'x'));
  EXPECT_EQ(messages.back().subject, "Commit 2000");

  // A raw run of the same range with unit and record separators confirms that both streams really
  // exceed 64 KiB, so the test still reaches full pipes on both sides.
  auto raw = process::run({"git", "log", "--reverse", "--format=%s%x1f%b%x1e", "main~1999..main"});
  ASSERT_TRUE(raw);
  EXPECT_GT(raw->out.size(), 65536u);
  EXPECT_GT(raw->err.size(), 65536u);
}

}  // namespace
}  // namespace skiv

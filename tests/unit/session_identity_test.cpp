// The session identity of a working copy: the session file in each worktree's git directory,
// SKIV_SESSION before it, and the touched files read from git status.
#include "commands/session_identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv {
namespace {

namespace session = commands::session;
using test::git;
using test::make_repo;
using test::read_file;
using test::ScopedCwd;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The message no_session gives when neither the environment nor a session file has an id.
const char* kNoSession =
    "No session here: start one with `skiv session start`, or set SKIV_SESSION.";

// Only the first line counts, trimmed of blanks and "\r". A blank first line means no id, even
// when a later line holds one.
TEST(SessionFileText, TakesTheTrimmedFirstLine) {
  const struct {
    std::string text;
    std::optional<std::string> want;
  } kCases[] = {
      {"ses_1\n", "ses_1"},           {"ses_1", "ses_1"},   {"  ses_1 \r\nses_2\n", "ses_1"},
      {"ses_1\nses_2\n", "ses_1"},    {"\n", std::nullopt}, {"", std::nullopt},
      {"   \nses_2\n", std::nullopt},
  };
  for (const auto& c : kCases) EXPECT_EQ(session::id_in_file_text(c.text), c.want) << c.text;
}

// The output is NUL-separated "XY path" pieces. After an R or C in either status column, the next
// piece is the source path and is skipped. Pieces too short to hold a path, or holding an empty
// one, are dropped. A repeated path is listed once. Everything after the three-character prefix is
// the path, so " M  lead" gives " lead".
TEST(SessionStatusPaths, WalksThePorcelainPieces) {
  using std::string_literals::operator""s;
  const struct {
    std::string out;
    std::vector<std::string> want;
  } kCases[] = {
      {""s, {}},
      {" M a.txt\0?? dir/b.txt\0"s, {"a.txt", "dir/b.txt"}},
      // The path a rename or copy came from follows it and is not a touched path.
      {"R  new.txt\0old.txt\0 M c\0"s, {"new.txt", "c"}},
      {"C  copy.txt\0orig.txt\0"s, {"copy.txt"}},
      {" R moved\0was\0"s, {"moved"}},
      {"RM renamed\0before\0"s, {"renamed"}},
      // Too short to hold a path, or holding an empty one.
      {"M\0 M \0?? x\0"s, {"x"}},
      {" M a\0 M a\0MM a\0"s, {"a"}},
      // Paths are bytes: blanks and case are kept.
      {" M  lead\0 M A\0 M a\0"s, {" lead", "A", "a"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(session::paths_in_status(c.out), c.want) << c.out;
}

// Out of 250 pieces only the first 200 are kept, in their original order.
TEST(SessionStatusPaths, StopsAtTheCap) {
  std::string out;
  for (int i = 0; i < 250; ++i) out += "?? f" + std::to_string(i) + '\0';
  auto paths = session::paths_in_status(out);
  ASSERT_EQ(paths.size(), 200u);
  EXPECT_EQ(paths.front(), "f0");
  EXPECT_EQ(paths.back(), "f199");
}

// A repository in a temporary folder, entered, with git's own configuration and the session
// variables out of the way.
class SessionRepo : public ::testing::Test {
 protected:
  // Members are built in declaration order and undone in reverse, so the working folder is
  // restored before the variables, and both before the folder is removed.
  TempDir dir;
  ScopedEnv git_env{test::quiet_git_env(dir.path())};
  // Both session variables start unset in every test.
  ScopedEnv session_env{{{"SKIV_SESSION", std::nullopt}, {"SKIV_TOUCH", std::nullopt}}};
  std::string repo = dir / "repo";
  // Kept optional so that enter() can replace it; emplace undoes the previous change of folder
  // before making the next one.
  std::optional<ScopedCwd> cwd;

  void enter(const std::string& where) { cwd.emplace(where); }
  // The session file sits at skiv/session inside the given git directory.
  std::string file_in(const std::string& git_dir) const { return git_dir + "/skiv/session"; }
};

// Outside a repository there is no session file. no_session fails with exit status 2, remember
// succeeds without writing anything, and no files are touched. Once SKIV_SESSION is set, its
// trimmed value is the session even here.
TEST_F(SessionRepo, NoFileOutsideARepository) {
  std::filesystem::create_directories(repo);
  enter(repo);
  EXPECT_EQ(session::session_file(), std::nullopt);
  EXPECT_EQ(session::current_id(), std::nullopt);
  auto none = session::no_session();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kNoSession);
  EXPECT_EQ(none.error().exit_status(), 2);
  // Nothing to remember, nothing to fail.
  EXPECT_TRUE(session::remember("ses_1"));
  EXPECT_TRUE(session::touched_files().empty());

  ScopedEnv set("SKIV_SESSION", " ses_env ");
  EXPECT_EQ(session::no_session(), "ses_env");
}

// The main worktree keeps its file under .git, and a linked worktree keeps its own under
// .git/worktrees/<name>. A subfolder resolves to its own working copy's file. remember writes the
// id and a newline, replaces any earlier id, and leaves only the session file in the folder.
TEST_F(SessionRepo, EachWorktreeRemembersItsOwnSession) {
  make_repo(repo);
  std::string other = dir / "other";
  git(repo, {"worktree", "add", "-q", "-b", "side", other});

  enter(repo + "/");
  EXPECT_EQ(session::session_file(), file_in(repo + "/.git"));
  EXPECT_EQ(session::current_id(), std::nullopt);
  ASSERT_TRUE(session::remember("ses_main"));
  EXPECT_EQ(read_file(file_in(repo + "/.git")), "ses_main\n");

  enter(other);
  EXPECT_EQ(session::session_file(), file_in(repo + "/.git/worktrees/other"));
  EXPECT_EQ(session::current_id(), std::nullopt);
  ASSERT_TRUE(session::remember("ses_side"));

  // From a subfolder too, the working copy's own file.
  std::filesystem::create_directories(repo + "/sub");
  enter(repo + "/sub");
  EXPECT_EQ(session::current_id(), "ses_main");
  enter(other);
  EXPECT_EQ(session::current_id(), "ses_side");

  // A later start replaces the id whole, and leaves no temporary file beside it.
  ASSERT_TRUE(session::remember("s2"));
  EXPECT_EQ(read_file(file_in(repo + "/.git/worktrees/other")), "s2\n");
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(repo + "/.git/worktrees/other/skiv"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"session"});
}

// A trimmed, non-blank SKIV_SESSION wins over the file. Inner blanks are kept, so "ses env" stays
// as it is, and an empty or blank value falls back to the file's first line.
TEST_F(SessionRepo, TheEnvironmentComesFirstUnlessBlank) {
  make_repo(repo);
  enter(repo);
  write_file(file_in(repo + "/.git"), "ses_file\nses_other\n");
  const struct {
    std::optional<std::string> env;
    std::string want;
  } kCases[] = {
      {std::nullopt, "ses_file"},   {"", "ses_file"},       {"   ", "ses_file"},
      {"\t ses_env \n", "ses_env"}, {"ses env", "ses env"},
  };
  for (const auto& c : kCases) {
    ScopedEnv set("SKIV_SESSION", c.env);
    EXPECT_EQ(session::no_session(), c.want) << c.env.value_or("(unset)");
  }
}

// None of these contents yields an id, so no_session fails even though the file exists.
TEST_F(SessionRepo, AFileWithoutAnIdIsNoSession) {
  make_repo(repo);
  enter(repo);
  for (std::string text : {"", "\n", " \r\n", "\xff\xfe\n"}) {
    write_file(file_in(repo + "/.git"), text);
    EXPECT_EQ(session::current_id(), std::nullopt) << text;
    EXPECT_FALSE(session::no_session()) << text;
  }
}

// The file is removed only when its trimmed first line equals the id exactly. A different id or a
// prefix leaves it in place, and SKIV_SESSION is ignored. Forgetting again once the file is gone
// is tolerated.
TEST_F(SessionRepo, ForgetRemovesOnlyTheNamedSession) {
  make_repo(repo);
  enter(repo);
  std::string file = file_in(repo + "/.git");
  ASSERT_TRUE(session::remember("ses_1"));
  // SKIV_SESSION plays no part: the file names another session and stays.
  ScopedEnv set("SKIV_SESSION", "ses_2");
  session::forget("ses_2");
  EXPECT_EQ(read_file(file), "ses_1\n");
  session::forget("ses_");
  EXPECT_TRUE(std::filesystem::exists(file));
  write_file(file, "  ses_1  \r\n");
  session::forget("ses_1");
  EXPECT_FALSE(std::filesystem::exists(file));
  session::forget("ses_1");  // already gone: nothing to do
}

// Something in the way fails for root too, who may write into read-only folders.
TEST_F(SessionRepo, RememberReportsWhatIsInTheWay) {
  make_repo(repo);
  enter(repo);
  write_file(repo + "/.git/skiv", "a file where the folder goes");
  auto written = session::remember("ses_1");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not make " + repo + "/.git/skiv: Not a directory");
  EXPECT_EQ(written.error().exit_status(), 1);

  std::filesystem::remove(repo + "/.git/skiv");
  std::filesystem::create_directories(repo + "/.git/skiv/session");
  written = session::remember("ses_1");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "Could not write " + repo + "/.git/skiv/session: Is a directory");
  // The temporary file went with the failure.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(repo + "/.git/skiv"))
    names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"session"});
}

TEST_F(SessionRepo, RememberReportsAReadOnlyGitDirectory) {
  // Root is not stopped by permission bits, so the test is skipped for it. Each chmod back comes
  // straight after the call, before any assertion can end the test with the folder left read-only.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  make_repo(repo);
  enter(repo);
  ::chmod((repo + "/.git").c_str(), 0555);
  auto written = session::remember("ses_1");
  ::chmod((repo + "/.git").c_str(), 0755);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Could not make " + repo + "/.git/skiv: Permission denied");

  std::filesystem::create_directories(repo + "/.git/skiv");
  ::chmod((repo + "/.git/skiv").c_str(), 0555);
  written = session::remember("ses_1");
  ::chmod((repo + "/.git/skiv").c_str(), 0755);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message,
            "Could not write " + repo + "/.git/skiv/session: Permission denied");
}

// Status covers the modified file, only the new name of the renamed one (blank included), and each
// untracked file inside new folders. The paths are relative to the root even when running from
// "a". SKIV_TOUCH turns this off only when its trimmed value is "0"; "00", "off", "false" and an
// empty value leave it on.
TEST_F(SessionRepo, TouchedFilesFromGitStatus) {
  make_repo(repo);
  write_file(repo + "/keep.txt", "one\n");
  write_file(repo + "/old name.txt", "two\n");
  git(repo, {"add", "."});
  git(repo, {"commit", "-q", "-m", "two files"});
  git(repo, {"mv", "old name.txt", "new name.txt"});
  write_file(repo + "/keep.txt", "changed\n");
  std::filesystem::create_directories(repo + "/a/b");
  write_file(repo + "/a/b/deep.txt", "x");
  write_file(repo + "/a/top.txt", "x");
  // Paths are the root's, wherever the command runs.
  enter(repo + "/a");
  std::vector<std::string> want{"keep.txt", "new name.txt", "a/b/deep.txt", "a/top.txt"};
  EXPECT_EQ(session::touched_files(), want);

  for (std::string off : {"0", " 0 ", "\t0\n"}) {
    ScopedEnv set("SKIV_TOUCH", off);
    EXPECT_TRUE(session::touched_files().empty()) << off;
  }
  for (std::string on : {"00", "off", "false", "", "1"}) {
    ScopedEnv set("SKIV_TOUCH", on);
    EXPECT_EQ(session::touched_files(), want) << on;
  }
}

// Of 250 untracked files, the first 200 in git's order are returned; the same-width names make
// that order f1000 upward.
TEST_F(SessionRepo, TouchedFilesAreCappedInGitsOrder) {
  make_repo(repo);
  for (int i = 0; i < 250; ++i) write_file(repo + "/f" + std::to_string(1000 + i), "x");
  enter(repo);
  auto paths = session::touched_files();
  ASSERT_EQ(paths.size(), 200u);
  EXPECT_EQ(paths.front(), "f1000");
  EXPECT_EQ(paths.back(), "f1199");
}

// Nothing is sent while the working copy is clean. With changes, one request goes to the session's
// entries path with the id encoded ("ses 1" becomes ses%201). Its body holds no entries and one
// "file" item per touched path in git's order, which puts a.txt first though b.txt was written
// first. The 500 reply causes no error, and SKIV_TOUCH=0 means no request at all.
TEST_F(SessionRepo, RecordTouchedSendsTheFilesOrNothing) {
  test::StubServer stub;
  stub.on("POST", "/repos/octo/tools/sessions/ses 1/entries", {500, R"({"message": "down"})"});
  Client client = Client::make(Host{"skiv.dev", "https://skiv.dev", stub.url()}, "tok");
  Repo where{"skiv.dev", "octo", "tools"};
  make_repo(repo);
  enter(repo);

  session::record_touched(client, where, "ses 1");  // a clean working copy
  EXPECT_TRUE(stub.requests().empty());

  write_file(repo + "/b.txt", "x");
  write_file(repo + "/a.txt", "x");
  session::record_touched(client, where, "ses 1");  // the failure is dropped
  ASSERT_EQ(stub.requests().size(), 1u);
  auto sent = stub.requests()[0];
  EXPECT_EQ(sent.target, "/repos/octo/tools/sessions/ses%201/entries");
  EXPECT_EQ(sent.body, R"({"entries":[],"touched":[{"kind":"file","value":"a.txt"},)"
                       R"({"kind":"file","value":"b.txt"}]})");

  ScopedEnv off("SKIV_TOUCH", "0");
  session::record_touched(client, where, "ses 1");
  EXPECT_EQ(stub.requests().size(), 1u);
}

}  // namespace
}  // namespace skiv

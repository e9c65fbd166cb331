/*
 * Tests editor::edit, editor::body_text and browser::open against shell scripts written into a
 * temporary folder. The scripts log their arguments and input to a file that logged() reads back.
 * The Editor fixture clears the editor variables, points TMPDIR at a folder with a blank in its
 * name and isolates git's configuration, so each test picks the editor only through the variables
 * it sets. The Browser fixture puts fake record, xdg-open and refuse programs first on PATH.
 */
#include "editor.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "browser.hpp"
#include "support/pty.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;

// Flattens a result into one string, "ok: text" or "error: message", so that each case compares
// one value.
std::string describe(const Result<std::string>& r) {
  return r ? "ok: " + *r : "error: " + r.error().message;
}

// An empty optional becomes "nothing", which body_text returns when it finds no source of text.
std::string describe(const Result<std::optional<std::string>>& r) {
  if (!r) return "error: " + r.error().message;
  return *r ? "text: " + **r : "nothing";
}

// An editor made of a shell script that logs how it was called and what it found, then
// rewrites the file.
class Editor : public ::testing::Test {
 protected:
  TempDir dir;
  std::string tmp = dir / "tmp dir";  // a blank in the path must not split it
  std::string log = dir / "log";
  std::string script = dir / "edit";
  // With the global and system git configuration emptied, a user's core.editor cannot be picked
  // up. The ceiling directory stops git from finding a repository above the temporary folder, so
  // the git fallback applies only where a test makes a repository.
  ScopedEnv env{{{"SKIV_EDITOR", std::nullopt},
                 {"VISUAL", std::nullopt},
                 {"EDITOR", std::nullopt},
                 {"TMPDIR", tmp},
                 {"GIT_CONFIG_GLOBAL", "/dev/null"},
                 {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_CEILING_DIRECTORIES", dir.path()}}};

  void SetUp() override {
    std::filesystem::create_directories(tmp);
    // The script logs its argument count and list, takes its last argument as the file through
    // eval of ${$#}, logs that file's mode and old contents, then overwrites it with blank-padded
    // text that edit must trim to "edited text".
    write_script(script, "echo \"args=$#:$*\" >> '" + log +
                             "'\n"
                             "eval \"file=\\${$#}\"\n"
                             "echo \"file=$file\" >> '" +
                             log +
                             "'\n"
                             "echo \"mode=$(stat -c %a \"$file\")\" >> '" +
                             log +
                             "'\n"
                             "echo \"was=$(cat \"$file\")\" >> '" +
                             log +
                             "'\n"
                             "printf '\\n  edited text  \\n\\n' > \"$file\"\n");
  }

  // Returns the value after the first "key=" up to its line feed, or "(none)" when the key never
  // appears; a log line "mode=600" gives "600".
  std::string logged(const std::string& key) {
    auto text = read_file(log);
    auto at = text.find(key + "=");
    if (at == std::string::npos) return "(none)";
    auto end = text.find('\n', at);
    return text.substr(at + key.size() + 1, end - at - key.size() - 1);
  }
};

TEST_F(Editor, RunsSkivEditorOnAPrivateFileAndRemovesIt) {
  // VISUAL and EDITOR are set to "false", so picking either of them would fail the edit.
  ScopedEnv which({{"SKIV_EDITOR", script}, {"VISUAL", "false"}, {"EDITOR", "false"}});
  EXPECT_EQ(describe(editor::edit("first draft")), "ok: edited text");
  auto file = logged("file");
  // The temporary file is a skiv-*.md file under TMPDIR with mode 600. It holds the draft, is
  // passed as the only argument and is gone afterwards.
  EXPECT_TRUE(file.starts_with(tmp + "/skiv-")) << file;
  EXPECT_TRUE(file.ends_with(".md")) << file;
  EXPECT_EQ(logged("mode"), "600");
  EXPECT_EQ(logged("was"), "first draft");
  EXPECT_EQ(logged("args"), "1:" + file);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(Editor, TakesTheFirstNonBlankVariable) {
  // Blank SKIV_EDITOR and VISUAL are passed over; EDITOR may carry options, as it goes
  // through sh.
  ScopedEnv which({{"SKIV_EDITOR", ""}, {"VISUAL", "  "}, {"EDITOR", script + " --wait -n"}});
  EXPECT_EQ(describe(editor::edit("")), "ok: edited text");
  // Three arguments: the two options from EDITOR, then the file.
  EXPECT_EQ(logged("args"), "3:--wait -n " + logged("file"));
}

// With no editor variable set, the core.editor of the repository in the current folder is used,
// options included.
TEST_F(Editor, FallsBackToGitsEditor) {
  test::make_repo(dir / "repo");
  test::git(dir / "repo", {"config", "core.editor", script + " --from-git"});
  test::ScopedCwd in_repo(dir / "repo");
  EXPECT_EQ(describe(editor::edit("")), "ok: edited text");
  EXPECT_EQ(logged("args"), "2:--from-git " + logged("file"));
}

TEST_F(Editor, AFailingEditorDidNotFinishAndItsFileIsRemoved) {
  write_script(dir / "fail", "echo \"file=$1\" >> '" + log + "'\nexit 1\n");
  ScopedEnv which("SKIV_EDITOR", dir / "fail");
  auto r = editor::edit("draft");
  ASSERT_FALSE(r);
  // The message names the command followed by " did not finish.", and the kind is Failed.
  EXPECT_EQ(r.error().message, dir / "fail" + " did not finish.");
  EXPECT_EQ(r.error().kind, ErrorKind::Failed);
  EXPECT_FALSE(std::filesystem::exists(logged("file")));
  // Both the file and the temporary folder's contents are removed after a failure.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Editor, AnEditorThatCannotRunDidNotFinish) {
  // A command that cannot be found is reported the same way as one that exits with an error.
  ScopedEnv which("SKIV_EDITOR", "no-such-editor-anywhere");
  EXPECT_EQ(describe(editor::edit("draft")), "error: no-such-editor-anywhere did not finish.");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Editor, NoShellMeansTheEditorCouldNotOpen) {
  // With PATH pointing at a folder that does not exist, no shell can start, and the error carries
  // the editor command and the system's error text.
  ScopedEnv which({{"SKIV_EDITOR", script}, {"PATH", dir / "empty"}});
  EXPECT_EQ(describe(editor::edit("draft")),
            "error: Could not open " + script + ": No such file or directory");
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Editor, APathInTheCommandIsNeverCode) {
  // A temporary folder whose name holds shell syntax stays a plain path.
  std::string odd = dir / "$(touch pwned)\"'`;x";
  std::filesystem::create_directories(odd);
  ScopedEnv which({{"SKIV_EDITOR", script}, {"TMPDIR", odd}});
  // The folder is entered so that an executed `touch pwned` would create dir/pwned, which is what
  // the last check looks for.
  test::ScopedCwd here(dir.path());
  EXPECT_EQ(describe(editor::edit("")), "ok: edited text");
  EXPECT_TRUE(logged("file").starts_with(odd + "/skiv-"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST_F(Editor, AnUnwritableTemporaryFolderFails) {
  ScopedEnv which({{"SKIV_EDITOR", script}, {"TMPDIR", dir / "missing"}});
  // Creating the temporary file in a folder that does not exist fails with the system's error text
  // alone.
  EXPECT_EQ(describe(editor::edit("")), "error: No such file or directory");
}

// A given body wins, even an empty one. Otherwise the file is read verbatim, without trimming. A
// missing file is an error. With neither, body_text returns nothing, because the test's standard
// input is not a terminal.
TEST(EditorBodyText, BodyThenFileThenNothing) {
  TempDir dir;
  write_file(dir / "body.md", "  from a file\n");
  const struct {
    std::optional<std::string> body, file;
    std::string want;
  } kCases[] = {
      {"", dir / "body.md", "text: "},
      {"given", dir / "body.md", "text: given"},
      {std::nullopt, dir / "body.md", "text:   from a file\n"},
      {std::nullopt, dir / "missing.md",
       "error: Could not read " + dir / "missing.md" + ": No such file or directory"},
      {std::nullopt, std::nullopt, "nothing"},  // not a terminal: no editor
  };
  for (auto& c : kCases) {
    EXPECT_EQ(describe(editor::body_text(c.body, c.file, true)), c.want)
        << c.body.value_or("-") << " " << c.file.value_or("-");
  }
}

TEST(EditorBodyText, DashReadsStandardInput) {
  TempDir dir;
  for (std::string input : {"", "line one\nline two\n"}) {
    write_file(dir / "in", input);
    // The child runs under a pseudo-terminal, but dup2 replaces its standard input with the file,
    // so "-" reads the file's bytes verbatim, whether empty or two lines.
    test::PtyChild child([&] {
      int fd = ::open((dir / "in").c_str(), O_RDONLY);
      ::dup2(fd, 0);
      return describe(editor::body_text(std::nullopt, "-", true));
    });
    EXPECT_EQ(child.finish().result, "text: " + input);
  }
}

// At a terminal the editor opens only when allowed, and an editor that leaves only blanks gives
// nothing rather than empty text.
TEST_F(Editor, BodyTextOpensTheEditorOnlyAtATerminal) {
  write_script(dir / "blank", "printf '\\n  \\n\\n' > \"$1\"\n");
  const struct {
    std::string editor;
    bool allow;
    std::string want;
  } kCases[] = {
      {script, true, "text: edited text"},
      {script, false, "nothing"},
      {dir / "blank", true, "nothing"},
  };
  for (auto& c : kCases) {
    // The setenv and unsetenv calls run inside the child, so they do not change the test process;
    // SKIV_PROMPT_DISABLED is removed so the environment cannot forbid opening the editor.
    test::PtyChild child([&] {
      ::setenv("SKIV_EDITOR", c.editor.c_str(), 1);
      ::unsetenv("SKIV_PROMPT_DISABLED");
      return describe(editor::body_text(std::nullopt, std::nullopt, c.allow));
    });
    EXPECT_EQ(child.finish().result, c.want) << c.editor << " " << c.allow;
  }
}

class Browser : public ::testing::Test {
 protected:
  TempDir dir;
  std::string bin = dir / "bin";
  std::string log = dir / "log";
  ScopedEnv env{{{"SKIV_BROWSER", std::nullopt},
                 {"BROWSER", std::nullopt},
                 {"PATH", bin + ":/usr/bin:/bin"}}};

  void SetUp() override {
    // record writes its argument count and each argument, ended by "|", so "1|url|" shows that the
    // address arrived as one unchanged argument.
    write_script(bin + "/record", "printf '%s|' \"$#\" \"$@\" > '" + log + "'\n");
    // The noise on stderr checks that output from the opener does not turn a zero exit into a
    // failure.
    write_script(bin + "/xdg-open",
                 "printf 'xdg-open:%s' \"$1\" > '" + log + "'\necho noise >&2\n");
    write_script(bin + "/refuse", "exit 3\n");
  }
};

// SKIV_BROWSER comes before BROWSER, and an empty value is passed over. With neither set, xdg-open
// is used. A non-zero exit or a missing program gives false. The address keeps its "&" and "$(no)"
// literally.
TEST_F(Browser, PicksTheCommandAndPassesTheAddressAlone) {
  const std::string url = "https://skiv.dev/octo/hello/issues/3?x=1&y=$(no)";
  const struct {
    std::optional<std::string> skiv_browser, browser;
    bool want;
    std::string logged;
  } kCases[] = {
      {bin + "/record", bin + "/refuse", true, "1|" + url + "|"},
      {std::nullopt, "record", true, "1|" + url + "|"},
      {"", "record", true, "xdg-open:" + url},
      {std::nullopt, "", true, "xdg-open:" + url},
      {std::nullopt, std::nullopt, true, "xdg-open:" + url},
      {"refuse", "record", false, ""},
      {std::nullopt, "record --new-window", false, ""},  // one program name, never split
      {"no-such-browser", std::nullopt, false, ""},
  };
  for (auto& c : kCases) {
    // Removing the log keeps a case that runs nothing from seeing the previous case's record.
    std::filesystem::remove(log);
    ScopedEnv vars({{"SKIV_BROWSER", c.skiv_browser}, {"BROWSER", c.browser}});
    EXPECT_EQ(browser::open(url), c.want)
        << c.skiv_browser.value_or("-") << " " << c.browser.value_or("-");
    EXPECT_EQ(read_file(log), c.logged)
        << c.skiv_browser.value_or("-") << " " << c.browser.value_or("-");
  }
}

}  // namespace
}  // namespace skiv

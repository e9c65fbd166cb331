/*
 * Tests interactive prompting by running each prompt in a child attached to a pseudo-terminal. The
 * test waits for the expected prompt on its screen, types keys and then compares the child's
 * returned string and what the screen showed. The cases cover when prompting is allowed, line
 * answers with defaults and trimming, hidden input with echo restored even on an interrupt, and
 * picking a numbered item. `describe` turns each Result into one comparable string.
 */
#include "prompt.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <csignal>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/pty.hpp"
#include "support/sandbox.hpp"

namespace skiv {
namespace {

using test::PtyChild;

// Errors become their exit status, a " quiet" mark when quiet and the message; string values are
// shown as they are and numbers through `to_string`.
template <class T>
std::string describe(const Result<T>& r) {
  if (!r) {
    return "error " + std::to_string(r.error().exit_status()) + (r.error().quiet ? " quiet" : "") +
           ": " + r.error().message;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    return "ok: " + *r;
  } else {
    return "ok: " + std::to_string(*r);
  }
}

TEST(PromptNeeded, IsAUsageError) {
  auto e = prompt::needed("A title", "--title");
  EXPECT_EQ(e.message, "A title is needed: pass --title.");
  EXPECT_EQ(e.kind, ErrorKind::Usage);
  EXPECT_FALSE(e.quiet);
}

// Unset or empty SKIV_PROMPT_DISABLED allows prompting; any other value, even "0" or "false",
// switches it off.
TEST(PromptCanPrompt, NeedsTerminalsAndNoSwitchOff) {
  const struct {
    std::optional<std::string> disabled;
    bool want;
  } kCases[] = {{std::nullopt, true}, {"", true}, {"0", false}, {"false", false}, {"1", false}};
  for (auto& c : kCases) {
    PtyChild child([&] {
      if (c.disabled) {
        ::setenv("SKIV_PROMPT_DISABLED", c.disabled->c_str(), 1);
      } else {
        ::unsetenv("SKIV_PROMPT_DISABLED");
      }
      return std::string(prompt::can_prompt() ? "yes" : "no");
    });
    EXPECT_EQ(child.finish().result, c.want ? "yes" : "no") << c.disabled.value_or("(unset)");
  }
  // Off a terminal: stdin from a pipe, or stderr redirected.
  for (int fd : {0, 2}) {
    PtyChild child([fd] {
      ::unsetenv("SKIV_PROMPT_DISABLED");
      int p[2];
      if (::pipe(p) != 0) return std::string("pipe failed");
      ::dup2(fd == 0 ? p[0] : p[1], fd);
      return std::string(prompt::can_prompt() ? "yes" : "no");
    });
    EXPECT_EQ(child.finish().result, "no") << fd;
  }
}

// The prompt is "? Label " plus "(default) " when the default is non-empty, so an empty default
// shows none. The answer is trimmed, carriage return included, and an empty answer gives the
// default. End of input (^D) is a quiet error with exit status 1 and no message.
TEST(PromptReadLine, ShowsTheDefaultAndTrimsTheAnswer) {
  const struct {
    std::optional<std::string> def;
    std::string prompt, typed, want;
  } kCases[] = {
      {"main", "? Branch (main) ", "\n", "ok: main"},
      {"main", "? Branch (main) ", "  dev  \n", "ok: dev"},
      {"main", "? Branch (main) ", "dev\r\n", "ok: dev"},
      {std::nullopt, "? Branch ", "\n", "ok: "},
      {"", "? Branch ", "   \n", "ok: "},
      {std::nullopt, "? Branch ", "\x04", "error 1 quiet: "},  // ^D: end of input
  };
  for (auto& c : kCases) {
    PtyChild child([&] {
      return describe(prompt::read_line(
          "Branch", c.def ? std::optional<std::string_view>(*c.def) : std::nullopt));
    });
    ASSERT_TRUE(child.expect(c.prompt)) << c.prompt;
    child.send(c.typed);
    auto done = child.finish();
    EXPECT_EQ(done.result, c.want) << c.typed;
    EXPECT_TRUE(done.screen.starts_with(c.prompt)) << done.screen;
  }
}

// With stdin on a two-line file, reading one answer must leave "second\n" unread for whoever reads
// stdin next.
TEST(PromptReadLine, LeavesTheRestOfStandardInput) {
  test::TempDir dir;
  test::write_file(dir / "in", "first\nsecond\n");
  PtyChild child([&] {
    int fd = ::open((dir / "in").c_str(), O_RDONLY);
    ::dup2(fd, 0);
    auto answer = describe(prompt::read_line("Q", std::nullopt));
    char rest[64] = {};
    auto n = ::read(0, rest, sizeof rest - 1);
    return answer + " | " + std::string(rest, n > 0 ? static_cast<size_t>(n) : 0);
  });
  EXPECT_EQ(child.finish().result, "ok: first | second\n");
}

// The typed secret never appears on the screen and is not trimmed, since only the newline is
// dropped. The local flags afterwards must equal those from before, echo included.
TEST(PromptReadHidden, ReadsWithoutEchoAndRestoresTheTerminal) {
  PtyChild child([] {
    termios before{};
    ::tcgetattr(0, &before);
    auto secret = prompt::read_hidden("Token:");
    termios after{};
    ::tcgetattr(0, &after);
    bool restored = (after.c_lflag & ECHO) != 0 && after.c_lflag == before.c_lflag;
    return describe(secret) + (restored ? " (restored)" : " (echo left off)");
  });
  ASSERT_TRUE(child.expect("? Token: "));
  child.send("  s3cret word \n");
  auto done = child.finish();
  EXPECT_EQ(done.result, "ok:   s3cret word  (restored)");
  EXPECT_EQ(done.screen.find("s3cret"), std::string::npos) << done.screen;
}

TEST(PromptReadHidden, AnInterruptEndsTheProcessWithEchoBackOn) {
  // The prompt runs in a grandchild on the terminal; its parent outlives the interrupt and
  // looks at the terminal afterwards.
  const struct {
    std::string keys;
    int signal;
  } kCases[] = {{"\x03", SIGINT}, {"\x1c", SIGQUIT}};
  for (const auto& c : kCases) {
    // The parent ignores SIGINT and SIGQUIT so it survives the keys sent to the whole foreground
    // group; the grandchild restores the default actions, so those keys end it.
    PtyChild child([] {
      ::signal(SIGINT, SIG_IGN);
      ::signal(SIGQUIT, SIG_IGN);
      pid_t pid = ::fork();
      if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGQUIT, SIG_DFL);
        (void)prompt::read_hidden("Value:");
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      termios after{};
      ::tcgetattr(0, &after);
      std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                            : "exit " + std::to_string(WEXITSTATUS(status));
      return how + ((after.c_lflag & ECHO) != 0 ? ", echo on" : ", echo left off");
    });
    ASSERT_TRUE(child.expect("? Value: "));
    child.send("half typed");
    child.send(c.keys);
    // The grandchild must die of the signal itself, not exit, and the terminal it shared must have
    // echo on again.
    EXPECT_EQ(child.finish().result, "signal " + std::to_string(c.signal) + ", echo on");
  }
}

TEST(PromptReadHidden, FailsWithoutATerminal) {
  // A child of its own session with no terminal at all: /dev/tty cannot be opened.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  pid_t pid = ::fork();
  // After `setsid` the child is in a new session with no controlling terminal, so opening /dev/tty
  // fails with ENXIO; the described result goes back through the pipe.
  if (pid == 0) {
    ::setsid();
    auto r = describe(prompt::read_hidden("Token:"));
    (void)!::write(p[1], r.data(), r.size());
    ::_exit(0);
  }
  ::close(p[1]);
  std::string got;
  char buf[256];
  ssize_t n = 0;
  while ((n = ::read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(got, "error 1: Could not read it: No such device or address");
}

TEST(PromptPickNumber, AsksUntilANumberInRange) {
  const std::vector<std::string> items{"alpha", "beta", "gamma"};
  // Items are listed from 1 and the question defaults to 1. Zero, a number past the count, a
  // non-number and one too large for any integer each repeat only the range message and the
  // question, never the list.
  PtyChild child([&] { return describe(prompt::pick_number("Which one?", items)); });
  ASSERT_TRUE(
      child.expect("? Which one?\r\n  1. alpha\r\n  2. beta\r\n  3. gamma\r\n? Number: (1) "));
  for (std::string bad : {"0", "4", "x", "99999999999999999999999"}) {
    child.send(bad + "\n");
    ASSERT_TRUE(child.expect(bad + "\r\n  Pick 1 to 3.\r\n? Number: (1) ")) << bad;
  }
  // A leading plus sign is accepted; the result is the zero-based index, so "+2" gives 1.
  child.send("+2\n");
  auto done = child.finish();
  EXPECT_EQ(done.result, "ok: 1");
  // The list is shown once.
  EXPECT_EQ(done.screen.find("1. alpha"), done.screen.rfind("1. alpha"));
}

// An empty answer takes the default, index 0; end of input is a quiet error, as it is for
// `read_line`.
TEST(PromptPickNumber, AnEmptyAnswerPicksTheFirstAndEndOfInputFails) {
  const std::vector<std::string> items{"alpha", "beta"};
  PtyChild first([&] { return describe(prompt::pick_number("Which?", items)); });
  ASSERT_TRUE(first.expect("(1) "));
  first.send("\n");
  EXPECT_EQ(first.finish().result, "ok: 0");

  PtyChild ended([&] { return describe(prompt::pick_number("Which?", items)); });
  ASSERT_TRUE(ended.expect("(1) "));
  ended.send("\x04");
  EXPECT_EQ(ended.finish().result, "error 1 quiet: ");
}

}  // namespace
}  // namespace skiv

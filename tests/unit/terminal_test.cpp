#include "terminal.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "output.hpp"
#include "support/capture.hpp"
#include "support/pty.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

TEST(Sanitize, ShowsControlCharactersOtherThanTabAndLineFeedAsEscapes) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"plain \xC3\xA9\xE2\x9C\x93 text", "plain \xC3\xA9\xE2\x9C\x93 text"},
      {"tab\tand\nline feed", "tab\tand\nline feed"},
      {"\x1b[2J\x1b[Hclear", "\\x1b[2J\\x1b[Hclear"},
      {"cr\r\n", "cr\\x0d\n"},
      {std::string_view("nul\0bell\a", 9), "nul\\x00bell\\x07"},
      {"del\x7f", "del\\x7f"},
      {"csi\xC2\x9B" "31m", "csi\\u009b31m"},       // C1 control, as UTF-8
      {"next\xC2\x85line", "next\\u0085line"},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},          // U+00A0 is no control
      {"raw\x9B" "31m", "raw\\x9b31m"},               // a byte that is not UTF-8
      {"cut\xE2\x9C", "cut\\xe2\\x9c"},
      {"overlong\xC0\xAF", "overlong\\xc0\\xaf"},
      {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
      {"", ""},
  };
  for (auto [in, want] : kCases) {
    EXPECT_EQ(terminal::sanitize(in), want) << in;
    EXPECT_EQ(terminal::is_clean(in), in == want) << in;
  }
}

// A log keeps what makes it readable: CRLF line ends, and its SGR colours while colour is on.
TEST(Sanitize, LogsKeepLineEndsAndColoursOnly) {
  using terminal::Form;
  const struct {
    std::string_view in, coloured, plain;
  } kCases[] = {
      {"crlf\r\n", "crlf\r\n", "crlf\r\n"},
      {"lone\rcr", "lone\\x0dcr", "lone\\x0dcr"},
      {"cr\r\r\n", "cr\\x0d\r\n", "cr\\x0d\r\n"},
      {"end\r", "end\\x0d", "end\\x0d"},
      {"\x1b[32mok\x1b[0m", "\x1b[32mok\x1b[0m", "ok"},
      {"\x1b[1;38;5;208mx\x1b[m", "\x1b[1;38;5;208mx\x1b[m", "x"},
      {"\x1b[2J\x1b[1A\x1b[Hcursor", "\\x1b[2J\\x1b[1A\\x1b[Hcursor",
       "\\x1b[2J\\x1b[1A\\x1b[Hcursor"},
      {"\x1b]0;t\x07", "\\x1b]0;t\\x07", "\\x1b]0;t\\x07"},
      {"\x1b[31", "\\x1b[31", "\\x1b[31"},        // never ended
      {"\x1b[3:1m", "\\x1b[3:1m", "\\x1b[3:1m"},  // not digits and ";"
      {"\x1b\x1b[1m", "\\x1b\x1b[1m", "\\x1b"},
      {"csi\u009B31m", "csi\\u009b31m", "csi\\u009b31m"},           // the C1 CSI is no SGR
      {"raw\x9B;31m\r\n", "raw\\x9b;31m\r\n", "raw\\x9b;31m\r\n"},  // nor a byte of it
      {"cut\xE2\r\n", "cut\\xe2\r\n", "cut\\xe2\r\n"},
      {"tab\tline\n", "tab\tline\n", "tab\tline\n"},
  };
  for (auto [in, coloured, plain] : kCases) {
    EXPECT_EQ(terminal::sanitize(in, Form::log_coloured), coloured) << in;
    EXPECT_EQ(terminal::sanitize(in, Form::log_plain), plain) << in;
    EXPECT_EQ(terminal::is_clean(in, Form::log_coloured), in == coloured) << in;
    EXPECT_EQ(terminal::is_clean(in, Form::log_plain), in == plain) << in;
  }
  // Outside a log every one of them is shown.
  EXPECT_EQ(terminal::sanitize("\x1b[32mok\r\n"), "\\x1b[32mok\\x0d\n");
}

// A JSON writer leaves DEL and C1 controls as they are: they become JSON escapes, so the text
// is the same JSON value, while its layout (line feeds, indentation) and other text stay.
TEST(Sanitize, JsonShowsControlsAsJsonEscapes) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"{\n  \"t\": \"a\xC2\x9B"
       "2J\"\n}",
       "{\n  \"t\": \"a\\u009b2J\"\n}"},
      {"[\"\x7F\xC2\x80\xC2\x9F\xC2\xA0\"]", "[\"\\u007f\\u0080\\u009f\xC2\xA0\"]"},
      {"[\"\\u001b\x1B\"]", "[\"\\u001b\\u001b\"]"},
      {"{\"\xC3\xA9\xE2\x9C\x93\":\"\t\"}", "{\"\xC3\xA9\xE2\x9C\x93\":\"\t\"}"},
  };
  for (auto [in, want] : kCases) {
    EXPECT_EQ(terminal::sanitize(in, terminal::Form::json), want) << in;
    EXPECT_EQ(terminal::is_clean(in, terminal::Form::json), in == want) << in;
  }
}

TEST(Sanitize, OneLineShowsItsLineFeeds) {
  EXPECT_EQ(terminal::sanitize("ses_1\n\x1b[2Jx", terminal::Form::line), "ses_1\\x0a\\x1b[2Jx");
  EXPECT_EQ(terminal::sanitize("tab\tok", terminal::Form::line), "tab\tok");
  EXPECT_FALSE(terminal::is_clean("a\n", terminal::Form::line));
}

// Output is for a terminal on one, and when colour is forced on into a pipe that a terminal
// reads; only then is service text sanitised.
TEST(Safe, SanitisesWhatATerminalReads) {
  const std::string_view log = "\x1b[32mok\x1b[0m\r\n\x1b[2J";
  const struct {
    OutputSettings settings;
    std::string_view text, line, log;
  } kCases[] = {
      {{.is_tty = true, .color = true},
       "a\\x1b[2J",
       "a\\x1b[2J\\x0a",
       "\x1b[32mok\x1b[0m\r\n\\x1b[2J"},
      {{.is_tty = true, .color = false}, "a\\x1b[2J", "a\\x1b[2J\\x0a", "ok\r\n\\x1b[2J"},
      {{.is_tty = false, .color = true},
       "a\\x1b[2J",
       "a\\x1b[2J\\x0a",
       "\x1b[32mok\x1b[0m\r\n\\x1b[2J"},
      {{.is_tty = false, .color = false}, "a\x1b[2J", "a\x1b[2J\n", log},
  };
  for (const auto& c : kCases) {
    const std::string name =
        "tty=" + std::to_string(c.settings.is_tty) + " color=" + std::to_string(c.settings.color);
    EXPECT_EQ(output::safe(c.settings, "a\x1b[2J"), c.text) << name;
    EXPECT_EQ(output::safe_line(c.settings, "a\x1b[2J\n"), c.line) << name;
    EXPECT_EQ(output::safe_log(c.settings, log), c.log) << name;
  }
}

// The settings as the run builds them, from the environment and the real standard output,
// then one table and a line describing the settings.
std::string table_and_settings() {
  auto settings = OutputSettings::make(std::nullopt, std::nullopt);
  std::vector<std::vector<Cell>> rows = {
      {Cell::make("7"), Cell::make("A title\x1b[2J"),
       Cell::styled("open", output::paint_state(settings, "open"))},
  };
  (void)output::print_table(settings, {"ID", "TITLE", "STATE"}, rows);
  return "tty=" + std::to_string(settings.is_tty) + " color=" + std::to_string(settings.color) +
         " width=" + std::to_string(settings.width);
}

std::string on_terminal(const std::map<std::string, std::optional<std::string>>& env,
                        unsigned short columns, std::string* result) {
  test::PtyChild child([&] {
    test::ScopedEnv scoped(env);
    winsize size{.ws_row = 24, .ws_col = columns, .ws_xpixel = 0, .ws_ypixel = 0};
    ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
    return table_and_settings();
  });
  auto done = child.finish();
  *result = done.result;
  std::string screen;
  for (std::size_t i = 0; i < done.screen.size(); ++i) {
    if (done.screen.compare(i, 2, "\r\n") == 0) continue;  // the terminal's own line ends
    screen += done.screen[i];
  }
  return screen;
}

const std::map<std::string, std::optional<std::string>> kNoColourVariables = {
    {"NO_COLOR", std::nullopt}, {"CLICOLOR_FORCE", std::nullopt}, {"COLUMNS", std::nullopt}};

TEST(TerminalTable, OnATerminalHasADimHeaderAndColours) {
  std::string settings;
  const std::string screen = on_terminal(kNoColourVariables, 100, &settings);
  EXPECT_EQ(settings, "tty=1 color=1 width=100");
  EXPECT_EQ(screen,
            "\x1b[2mID\x1b[0m  \x1b[2mTITLE\x1b[0m" + std::string(9 + 2, ' ') + "\x1b[2mSTATE\x1b[0m\n" +
            "7   A title\\x1b[2J  \x1b[32mopen\x1b[0m\n");
}

TEST(TerminalTable, NoColorKeepsTheLayoutWithoutCodes) {
  auto env = kNoColourVariables;
  env["NO_COLOR"] = "1";
  env["COLUMNS"] = "+12";
  std::string settings;
  const std::string screen = on_terminal(env, 100, &settings);
  EXPECT_EQ(settings, "tty=1 color=0 width=12");
  // 2 + 2 + 5 + 2 = 11 leaves 1 column for the title: it gets 8.
  EXPECT_EQ(screen, "ID  TITLE     STATE\n7   A title\u2026  open\n");
}

// Forced colour is for a terminal reading the pipe: the table stays plain, its text sanitised.
TEST(TerminalTable, OffATerminalNeitherHeaderNorColours) {
  for (auto force : {std::optional<std::string>(), std::optional<std::string>("1")}) {
    auto env = kNoColourVariables;
    env["CLICOLOR_FORCE"] = force;
    test::ScopedEnv scoped(env);
    std::string settings;
    const std::string out = test::capture_stdout([&] { settings = table_and_settings(); });
    EXPECT_EQ(out, force ? "7\tA title\\\\x1b[2J\topen\n" : "7\tA title\x1b[2J\topen\n");
    EXPECT_TRUE(settings.starts_with("tty=0 color=" + std::string(force ? "1" : "0")))
        << settings;
  }
}

}  // namespace
}  // namespace skiv

/*
 * Tests the output layer: how settings come from the fields option, a jq expression and the
 * environment, how text is wrapped in SGR colour escapes, and how `print_table` and
 * `print_heading` write to standard output. On a terminal, tables are padded columns two spaces
 * apart, with the widest column cut to fit the width. Off a terminal they are tab-separated plain
 * texts whose control characters are escaped. The helpers build terminal settings and capture
 * everything a call prints, so each case compares one whole string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output.hpp"
#include "support/capture.hpp"

namespace skiv {
namespace {

using Rows = std::vector<std::vector<Cell>>;

// Settings for a terminal of the given width, with no field selection and no jq; colour is off
// unless asked for, so layout cases compare plain text.
OutputSettings terminal(std::uint64_t width, bool color = false) {
  return {.fields = std::nullopt, .jq = std::nullopt, .width = width, .is_tty = true,
          .color = color};
}

std::string table(const OutputSettings& settings, const std::vector<std::string>& headers,
                  const Rows& rows) {
  // Runs `print_table` while standard output is captured and returns all it printed; a failed
  // status counts as a non-fatal failure, so the comparison still runs on whatever was captured.
  return test::capture_stdout([&] {
    auto status = output::print_table(settings, headers, rows);
    // gtest evaluates the streamed message only when the expectation fails, so `error()` is
    // reached only when there is no value.
    EXPECT_TRUE(status.has_value()) << status.error().message;
  });
}

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Each text becomes a plain cell; an empty list gives an empty row, which the short-row cases rely
// on.
std::vector<Cell> cells(std::initializer_list<std::string_view> texts) {
  std::vector<Cell> row;
  for (auto t : texts) row.push_back(Cell::make(t));
  return row;
}

// An absent option gives no field list at all, while a present but blank one gives an empty list.
// Entries are trimmed, including Unicode blanks, and empty entries are dropped; duplicates are
// kept in order.
TEST(OutputSettings, FieldsFromTheJsonOption) {
  const struct {
    std::optional<std::string> json;
    std::optional<std::vector<std::string>> want;
  } kCases[] = {
      {std::nullopt, std::nullopt},
      {"", std::vector<std::string>{}},
      {" , ", std::vector<std::string>{}},
      {",,\t,", std::vector<std::string>{}},
      {" title , number,,", std::vector<std::string>{"title", "number"}},
      {"a,a", std::vector<std::string>{"a", "a"}},
      {"\xC2\xA0state\xE3\x80\x80", std::vector<std::string>{"state"}},  // Unicode blanks
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(output::settings_from(c.json, std::nullopt, {}).fields, c.want)
        << c.json.value_or("(absent)");
  }
  // The jq expression is passed through unchanged.
  EXPECT_EQ(output::settings_from(std::nullopt, ".x", {}).jq, ".x");
}

// COLUMNS wins only if it is a plain decimal, with at most one leading `+`, that fits in 64 bits;
// 0 is accepted. Otherwise the window's columns are used, and without a window the width is 120.
// For example, "-5" gives 90 with a 90-column window and 120 without one.
TEST(OutputSettings, WidthFromColumnsThenTheTerminalThen120) {
  const struct {
    std::optional<std::string> columns;
    std::optional<std::uint64_t> window;
    std::uint64_t want;
  } kCases[] = {
      {"+100", 90, 100},
      {"0", 90, 0},
      {"18446744073709551615", std::nullopt, 18446744073709551615u},
      {"18446744073709551616", 90, 90},  // beyond 64 bits
      {"-5", 90, 90},
      {"wide", 90, 90},
      {"", 90, 90},
      {"++5", 90, 90},
      {" 50", 90, 90},
      {"-5", std::nullopt, 120},
      {std::nullopt, std::nullopt, 120},
  };
  for (const auto& c : kCases) {
    // Fields not named here keep their defaults, so only COLUMNS and the window decide the width.
    OutputEnvironment env{.columns = c.columns, .window_columns = c.window};
    EXPECT_EQ(output::settings_from(std::nullopt, std::nullopt, env).width, c.want)
        << c.columns.value_or("(unset)");
  }
}

// A non-empty NO_COLOR always forbids colour, even when CLICOLOR_FORCE is set and even when
// NO_COLOR is not valid text. Otherwise, a CLICOLOR_FORCE other than empty, "0" or invalid text
// forces colour off a terminal ("00" and "no" both force it). Without either, colour follows
// whether stdout is a terminal.
TEST(OutputSettings, ColourFromTheTerminalNoColorAndClicolorForce) {
  const std::optional<std::string> unset;
  const struct {
    bool tty;
    std::optional<std::string> no_color, force;
    bool want;
  } kCases[] = {
      {true, unset, unset, true},
      {false, unset, unset, false},
      {true, "", unset, true},      // empty NO_COLOR counts as unset
      {true, "0", unset, false},    // any other value forbids colour
      {true, "\xFF", unset, false},
      {false, unset, "1", true},
      {false, unset, "00", true},
      {false, unset, "no", true},
      {false, unset, "0", false},
      {false, unset, "", false},
      {false, unset, "\xFF", false},  // not a valid text
      {false, "1", "1", false},       // NO_COLOR wins
      {true, "1", "1", false},
  };
  for (const auto& c : kCases) {
    OutputEnvironment env{.no_color = c.no_color, .clicolor_force = c.force,
                          .stdout_is_tty = c.tty};
    auto s = output::settings_from(std::nullopt, std::nullopt, env);
    EXPECT_EQ(s.color, c.want) << c.tty << " " << c.no_color.value_or("-") << " "
                               << c.force.value_or("-");
    // `is_tty` mirrors the terminal flag whatever the colour decision was.
    EXPECT_EQ(s.is_tty, c.tty);
  }
}

// With colour on, the text is wrapped as ESC [ code m … ESC [0m; empty text gives an empty string
// rather than bare escapes, and with colour off the text is returned unchanged.
TEST(Paint, WrapsInSgrCodesOnlyWhenColourIsOnAndTheTextIsNotEmpty) {
  EXPECT_EQ(output::paint(terminal(80, true), "31", "no"), "\x1b[31mno\x1b[0m");
  EXPECT_EQ(output::paint(terminal(80, true), "31", ""), "");
  EXPECT_EQ(output::paint(terminal(80, false), "31", "no"), "no");
}

// Good outcomes are green (32), failing or closed ones red (31), merged is magenta (35), and
// inactive or skipped ones dim (2). Any other word is yellow (33): matching is exact and
// case-sensitive, so "Merged" and "open " with a trailing space both fall through to 33.
TEST(Paint, StateWordsHaveTheColourOfTheirMeaning) {
  const auto on = terminal(80, true);
  const struct {
    std::string_view state, code;
  } kCases[] = {
      {"open", "32"},   {"ready", "32"},     {"approved", "32"},    {"completed", "32"},
      {"passed", "32"}, {"active", "32"},    {"success", "32"},     {"error", "31"},
      {"closed", "31"}, {"failed", "31"},    {"denied", "31"},      {"failure", "31"},
      {"cancelled", "31"}, {"timed_out", "31"}, {"request_changes", "31"},
      {"merged", "35"}, {"draft", "2"},      {"inactive", "2"},     {"not_planned", "2"},
      {"skipped", "2"}, {"neutral", "2"},    {"Merged", "33"},      {"queued", "33"},
      {"open ", "33"},
  };
  // The expected string is built from the code, so each case lists only the state and its code.
  for (auto [state, code] : kCases) {
    EXPECT_EQ(output::paint_state(on, state),
              "\x1b[" + std::string(code) + "m" + std::string(state) + "\x1b[0m")
        << state;
  }
  EXPECT_EQ(output::paint_state(on, ""), "");
  EXPECT_EQ(output::paint_state(terminal(80, false), "open"), "open");
}

TEST(PrintTable, ShrinksTheWidestColumnToTheRoomLeft) {
  const std::string title(100, 't');
  // The cut title is 68 characters plus an ellipsis, filling its 69 columns exactly; the header is
  // padded to the same 69 (5 letters and 64 spaces).
  const auto out = table(terminal(80), {"ID", "TITLE", "STATE"}, {cells({"7", title, "open"})});
  // Widths 2, 100 and 5 with 4 columns of separators: the title gets 80 - 2 - 5 - 4 = 69.
  EXPECT_EQ(out, "ID  TITLE" + spaces(64) + "  STATE\n" + "7   " + std::string(68, 't') +
                     "\u2026  open\n");
}

// Traced widths: at 20, two columns of 10 leave 20 - 10 - 2 = 8 for the right-most, so it shows 7
// characters and an ellipsis. At width 0 the room is negative and is raised to 8. In the code
// point case the room is 10 - 1 - 2 = 7, raised to 8, so 7 two-byte code points and an ellipsis
// remain. Padding is 8 minus the text plus the 2-space gap, and the last column is never padded.
TEST(PrintTable, LayoutCases) {
  const struct {
    const char* name;
    std::uint64_t width;
    std::vector<std::string> headers;
    Rows rows;
    std::string want;
  } kCases[] = {
      {"fits: columns two spaces apart, the last not padded", 80, {"A", "BB", "C"},
       {cells({"xyz", "1", "last"})}, "A    BB  C\nxyz  1   last\n"},
      {"of two widest columns the right-most shrinks", 20, {"A", "B"},
       {cells({"0123456789", "abcdefghij"})}, "A" + spaces(11) + "B\n0123456789  abcdefg\u2026\n"},
      {"never below 8, also at width 0", 0, {"A", "B"},
       {cells({"0123456789ab", "c"})}, "A" + spaces(9) + "B\n0123456\u2026  c\n"},
      {"a narrow widest column is raised to 8", 0, {"AB"}, {cells({"abc"})}, "AB\nabc\n"},
      {"a narrow column raised to 8 pads the cells before the next", 0, {"AB", "C"},
       {cells({"abc", "d"})}, "AB" + spaces(8) + "C\nabc" + spaces(7) + "d\n"},
      {"cuts count code points, not bytes", 10, {"N", "T"},
       {cells({"1", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"})},
       "N  T\n1  \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\u2026\n"},
      {"wide text that fits is not cut", 80, {"T"}, {cells({"\xE6\x97\xA5\xE6\x9C\xAC"})},
       "T\n\xE6\x97\xA5\xE6\x9C\xAC\n"},
      {"trailing white space of a line is removed", 80, {"A", "B", "C"},
       {cells({"a", "", ""}), cells({"a", "b", "c \t\xC2\xA0"})}, "A  B  C\na\na  b  c\n"},
      {"a short row ends after its last cell", 80, {"A", "B", "C"},
       {cells({"long cell"}), cells({})}, "A" + spaces(10) + "B  C\nlong cell\n\n"},
      {"cells beyond the headers are neither measured nor printed", 80, {"A"},
       {cells({"a", "a much longer extra cell"})}, "A\na\n"},
      {"no headers, no columns", 80, {}, {cells({"a"})}, "\n\n"},
      {"no rows: the header line alone", 80, {"ID", "TITLE"}, {}, "ID  TITLE\n"},
  };
  // The case name is streamed so a failure says which layout rule broke.
  for (const auto& c : kCases) {
    EXPECT_EQ(table(terminal(c.width), c.headers, c.rows), c.want) << c.name;
  }
}

// A styled cell has a plain text, used for measuring, and a painted form, used for showing.
// Padding follows the plain width, so "ok" gets 9 spaces after its escapes. A cell that must be
// cut is cut from its plain text, giving 10 letters and an ellipsis with no colour. With colour
// on, headers are dim.
TEST(PrintTable, PaintedCellsKeepTheirColourUnlessCut) {
  const auto on = terminal(14, true);
  Rows rows = {
      {Cell::styled("ok", output::paint(on, "32", "ok")), Cell::make("x")},
      {Cell::styled("abcdefghijkl", output::paint(on, "31", "abcdefghijkl")), Cell::make("y")},
  };
  // Widths 12 and 1: 15 columns in all, so the first shrinks to 14 - 1 - 2 = 11.
  EXPECT_EQ(table(on, {"A", "B"}, rows),
            "\x1b[2mA\x1b[0m" + spaces(10) + "  \x1b[2mB\x1b[0m\n" +  // dim header
                "\x1b[32mok\x1b[0m" + spaces(9) + "  x\n" +           // padded by plain width
                "abcdefghij\u2026  y\n");                             // cut: no colour
}

// Off a terminal there is no header line, no padding and no trimming ("a title  " keeps its
// spaces). Cells beyond the headers are written, an empty row gives an empty line, and the plain
// text is used even when colour is forced.
TEST(PrintTable, OffATerminalRowsAreTabSeparatedPlainTexts) {
  OutputSettings piped{.width = 5, .is_tty = false, .color = true};  // CLICOLOR_FORCE
  Rows rows = {
      {Cell::styled("open", output::paint(piped, "32", "open")), Cell::make("a title  "),
       Cell::make("extra")},
      {Cell::make("\x1b[2J"), Cell::make("")},
      {},
  };
  // Forced colour is for a terminal reading the pipe: a cell's escape is shown, then written
  // with the tab-separated escapes (its backslash doubled).
  EXPECT_EQ(table(piped, {"STATE", "TITLE"}, rows),
            "open\ta title  \textra\n\\\\x1b[2J\t\n\n");
  // With no rows nothing at all is printed, not even a header.
  EXPECT_EQ(table(piped, {"STATE", "TITLE"}, {}), "");
}

// Newline, carriage return and tab are written as backslash escapes, and a backslash is doubled,
// so each output line is one row and each tab is a real column break.
TEST(PrintTable, OffATerminalCellsCannotForgeRowsOrColumns) {
  const struct {
    std::string_view title, want;
  } kCases[] = {
      {"real\n#999\tFAKE", "7\treal\\n#999\\tFAKE\n"},
      {"cr\rlf", "7\tcr\\rlf\n"},
      {"back\\slash\\n", "7\tback\\\\slash\\\\n\n"},
      {"plain", "7\tplain\n"},
  };
  for (auto [title, want] : kCases) {
    EXPECT_EQ(table({.width = 80, .is_tty = false}, {"ID", "TITLE"},
                    {{Cell::make("7"), Cell::make(title)}}),
              want)
        << title;
  }
}

// On a terminal an escape character in a plain cell is shown as the literal text "\x1b", and
// widths are measured after this. "\x1b[2Jboom" becomes 11 characters, so the T column is 11 wide;
// the styled cell's plain text also measures as its 5 shown characters and is padded by 6.
TEST(PrintTable, ServiceTextIsSanitisedOnATerminal) {
  const auto on = terminal(80, true);
  Rows rows = {
      {Cell::make("\x1b[2Jboom"), Cell::make("x")},
      // A painted cell is the handler's: it paints sanitised text (output::safe).
      {Cell::styled("\x1b" "a", output::paint(on, "1", output::safe(on, "\x1b" "a"))),
       Cell::make("y")},
  };
  EXPECT_EQ(table(on, {"T", "U"}, rows),
            "\x1b[2mT\x1b[0m" + spaces(10) + "  \x1b[2mU\x1b[0m\n" +
                "\\x1b[2Jboom  x\n" +
                "\x1b[1m\\x1ba\x1b[0m" + spaces(6) + "  y\n");
}

TEST(PrintTable, ALargeTableArrivesWholeAndInOrder) {
  // Far more than one piece of output: written in pieces, it must still be every line once.
  Rows rows;
  // The N column is 5 wide because "19999" is the longest number, so the header gets 4 spaces of
  // padding before the gap.
  std::string piped, shown = "N" + spaces(4) + "  TEXT\n";
  for (int i = 0; i < 20000; ++i) {
    const std::string n = std::to_string(i);
    rows.push_back({Cell::make(n), Cell::make("line " + n)});
    piped += n + "\tline " + n + "\n";
    shown += n + spaces(5 - n.size()) + "  line " + n + "\n";
  }
  // Both the piped and the terminal forms must come out as every line exactly once and in order.
  EXPECT_EQ(table({.width = 80, .is_tty = false}, {"N", "TEXT"}, rows), piped);
  EXPECT_EQ(table(terminal(80), {"N", "TEXT"}, rows), shown);
}

// Each heading is preceded by a blank line and is bold (code 1) only with colour on; escapes in
// the text are shown as literal text there too.
TEST(PrintHeading, WritesABlankLineAndTheTextInBold) {
  const auto out = test::capture_stdout([] {
    output::print_heading(terminal(80, true), "Claims");
    output::print_heading(terminal(80, false), "Pull requests");
    output::print_heading(terminal(80, false), "Your sessions in a/\x1b[2Jb");
  });
  EXPECT_EQ(out, "\n\x1b[1mClaims\x1b[0m\n\nPull requests\n\nYour sessions in a/\\x1b[2Jb\n");
}

}  // namespace
}  // namespace skiv

// What the user sees: the output settings of one run (terminal or not, width, colour, --json
// and --jq), painted texts, state colours, tables, headings, JSON output and work events.
// Everything is written on standard output through write_stdout, which reports a failed write.
//
//   std::vector<std::vector<Cell>> rows;
//   rows.push_back({Cell::make(number), Cell::make(title), Cell::styled(state, output::paint_state(s, state))});
//   SKIV_TRY(output::print_table(ctx.output, {"ID", "TITLE", "STATE"}, std::move(rows)));
//   if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"
#include "terminal.hpp"
#include "time.hpp"  // output::relative_age, format_duration, elapsed, parse_timestamp, now_secs

namespace skiv {

// Built once per run (by the run context) and never changed.
struct OutputSettings {
  // The names given to --json; absent without --json; empty for a bare --json (whole values).
  std::optional<std::vector<std::string>> fields;
  // The filter given to --jq.
  std::optional<std::string> jq;
  // The columns a table on a terminal is fitted into.
  std::uint64_t width = 120;
  // Standard output is a terminal.
  bool is_tty = false;
  // Texts are painted with colour codes.
  bool color = false;

  // From the raw --json value (the empty text for a bare --json) and the --jq value, the
  // environment (NO_COLOR, CLICOLOR_FORCE, COLUMNS) and the terminal. Cannot fail.
  static OutputSettings make(const std::optional<std::string>& json,
                             const std::optional<std::string>& jq);

  // --json or --jq was given: the handler prints data through print_json, nothing else.
  bool json_mode() const { return fields.has_value() || jq.has_value(); }

  // What is printed is for a terminal's eyes, so service text in it is sanitised: standard
  // output is a terminal, or colour is on (colour forced into a pipe is for a terminal that
  // reads through it, as `less -R` does).
  bool for_terminal() const { return is_tty || color; }
};

// What OutputSettings::make reads from the process, gathered so it can be given by hand.
struct OutputEnvironment {
  std::optional<std::string> no_color;
  std::optional<std::string> clicolor_force;
  std::optional<std::string> columns;
  bool stdout_is_tty = false;
  // The column count of the first of stdout, stderr and stdin that is a terminal reporting
  // a non-zero size.
  std::optional<std::uint64_t> window_columns;
};

// One table cell: `text` is measured, cut and printed off a terminal; `shown` (the text or a
// painted copy of it) is printed on a terminal and is taken to be exactly as wide as `text`.
struct Cell {
  std::string text;
  std::string shown;

  static Cell make(std::string_view text) { return {std::string(text), std::string(text)}; }
  static Cell from_string(std::string text) {
    std::string shown = text;
    return {std::move(text), std::move(shown)};
  }
  static Cell styled(std::string text, std::string shown) {
    return {std::move(text), std::move(shown)};
  }
};

namespace output {

OutputSettings settings_from(const std::optional<std::string>& json,
                             const std::optional<std::string>& jq, const OutputEnvironment& env);

// `text` wrapped in the SGR code ("1" bold, "2" dim, "31" red, "32" green, "33" yellow,
// "35" magenta, "36" cyan) when colour is on and the text is not empty; else unchanged.
std::string paint(const OutputSettings& settings, std::string_view code, std::string_view text);

// A state word the service reports, painted in the colour of its meaning (exact, case
// sensitive: "Merged" is yellow, the fallback); "" stays "".
std::string paint_state(const OutputSettings& settings, std::string_view state);

// Table cells of service text (sanitised on a terminal): painted with an SGR code, or painted
// by the meaning of a state word (paint_state).
Cell painted_cell(const OutputSettings& settings, std::string_view code, std::string_view text);
Cell state_cell(const OutputSettings& settings, std::string_view state);

// Text from the service as it may be written to standard output: sanitised for a terminal
// (terminal::sanitize; OutputSettings::for_terminal), unchanged otherwise. Paint the result,
// not the raw text.
std::string safe(const OutputSettings& settings, std::string_view text);

// The same for one value that must stay on its line (an id a script reads): a line feed in
// it is shown too.
std::string safe_line(const OutputSettings& settings, std::string_view text);

// The same for a build or project log, which is printed as it was written: for a terminal its
// CRLF line ends stay and its SGR colour sequences pass while colour is on (they are left out
// when it is off); every other control is shown. Otherwise unchanged, byte for byte.
std::string safe_log(const OutputSettings& settings, std::string_view text);

// On a terminal: a dim header row, then aligned columns two spaces apart, the widest column
// shrunk to fit the width (never below 8) with cut cells ending in "…"; cells beyond the
// headers are not printed. Cells whose shown form equals their text are sanitised here.
// Off a terminal: each row's plain texts joined by tabs, no header (sanitised while colour
// is forced on).
Status print_table(const OutputSettings& settings, const std::vector<std::string>& headers,
                   const std::vector<std::vector<Cell>>& rows);

// An empty line, then `text` in bold (sanitised on a terminal). A failed write is not reported.
void print_heading(const OutputSettings& settings, std::string_view text);

// The value on standard output: reduced to the --json fields, through the --jq filter
// (results one a line, texts bare), else pretty on a terminal and compact off it.
Status print_json(const OutputSettings& settings, const JsonValue& value);

// The value reduced to the named members of an object, or of each object of an array
// (null where an element lacks one); other values unchanged. A name that no object holds:
// "Unknown JSON field `{}`. Available: {}" (Usage).
Result<JsonValue> select_fields(const JsonValue& value, const std::vector<std::string>& names);

// A copy of the value; objects keep their keys sorted already.
JsonValue sort_keys(const JsonValue& value);

// The text of `value`'s member `key`; "" when there is no such text member.
std::string_view get_str(const JsonValue& value, std::string_view key);

// How the command that streams events writes one as a line of text (no line end).
using EventLine = std::string (*)(const OutputSettings& settings, const JsonValue& event);

// One event of an event stream: the line `line` makes of it (work events give
// commands::work::event_line), through the --jq filter, or with --json one compact JSON
// object on a line.
Status print_event(const OutputSettings& settings, const JsonValue& event, EventLine line);

// Writes on standard output at once (anything buffered by stdio goes first). A failed write
// is an Error (Failed) with the system's description; a reader that went away gives the
// quiet error that is_reader_gone recognises, which main treats as the end of output.
Status write_stdout(std::string_view text);

// JSON text (or a part of one that ends between values) on standard output, as write_stdout
// writes it. Where the output is for a terminal (OutputSettings::for_terminal), the controls
// that JSON leaves as they are (DEL and C1) are written as JSON escapes, shown rather than
// obeyed, and the text is still the same JSON value.
Status write_json(const OutputSettings& settings, std::string_view text);
bool is_reader_gone(const Error& error);

// A notice, confirmation or progress line on standard error, written as it is and at once; a
// failed write is not reported (there is nowhere left to report it).
void notice(std::string_view text);

// Text from the service or the user as it may be written to standard error: sanitised when
// standard error is a terminal (terminal::sanitize), unchanged otherwise.
using terminal::for_stderr;

// Lengths on screen: Unicode code points.
std::size_t text_width(std::string_view text);

}  // namespace output
}  // namespace skiv

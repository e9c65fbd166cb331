/*
 * Turns the run's environment into OutputSettings and writes everything the user sees on standard
 * output: painted and sanitised texts, tables, headings, JSON values and events. Every write goes
 * through HeldStdout, which takes stdio's lock on stdout, flushes what stdio has buffered, and
 * then writes with the raw write call, so buffered stdio text always comes first. Tables are built
 * in a string and handed over in pieces of about kPiece bytes. A terminal gets aligned, dim-headed
 * tables, and a pipe gets tab-separated rows. A closed pipe becomes the quiet EPIPE error that
 * is_reader_gone matches.
 */
#include "output.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "env.hpp"
#include "jq.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::output {
namespace {

// One code point, so text_width counts it as 1: w-1 characters plus this fill exactly w columns.
constexpr std::string_view kEllipsis = "\u2026";

// A descriptor that reports zero rows or zero columns is passed over, and the next one is asked.
std::optional<std::uint64_t> window_columns() {
  for (int fd : {STDOUT_FILENO, STDERR_FILENO, STDIN_FILENO}) {
    if (isatty(fd) == 0) continue;
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_row != 0 && size.ws_col != 0) {
      return size.ws_col;
    }
  }
  return std::nullopt;
}

// EPIPE gets its own Error built from the same strerror text that is_reader_gone compares against;
// any other errno is an ordinary Failed error.
Error write_error(int error) {
  if (error == EPIPE) return Error{std::strerror(EPIPE), true, ErrorKind::Failed};
  return Error::failed(std::strerror(error));
}

// Standard output held by this process (no other output falls between) while a printer
// writes, in pieces where the text is large. Whatever others wrote through stdio goes first,
// so lines keep their order.
class HeldStdout {
 public:
  // The lock is taken before the flush, so nothing can slip in between stdio's buffered bytes and
  // this object's writes. A failed flush is kept in status_, which makes every later write return
  // that failure, and clearerr resets stdout's error indicator.
  HeldStdout() {
    flockfile(stdout);
    if (fflush_unlocked(stdout) != 0) {
      status_ = std::unexpected(write_error(errno));
      clearerr_unlocked(stdout);
    }
  }
  ~HeldStdout() { funlockfile(stdout); }
  HeldStdout(const HeldStdout&) = delete;
  HeldStdout& operator=(const HeldStdout&) = delete;

  // Writes it all, or reports the first failure (and writes nothing more after it).
  Status write(std::string_view text) {
    // Partial writes are resumed from where they stopped, and EINTR just retries. Once status_
    // holds an error the loop never runs again, so later calls return the same failure.
    while (status_ && !text.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
      if (n < 0) {
        if (errno != EINTR) status_ = std::unexpected(write_error(errno));
      } else {
        text.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    return status_;
  }

 private:
  // Starts as success; the first failure stays for the object's life.
  Status status_;
};

// A large table is written in pieces of about this size rather than built whole.
constexpr std::size_t kPiece = std::size_t{64} * 1024;

// A cell as a terminal shows it: service text sanitised (unpainted cells are painted by
// nobody, so their shown form is the sanitised text too).
struct ShownCell {
  std::string_view text;
  std::string_view shown;
  // Owns the sanitised copy when the cell needs one, and text and shown may then view it. A
  // ShownCell must not be moved while those views are in use, because a short string stored inline
  // would move with it.
  std::string storage;
};

// A cell that is already clean is used as it is. Otherwise text is sanitised, and shown switches
// to that copy only when it was the unpainted text. A painted shown is kept, because painted_cell
// already sanitised it through safe.
void prepare(const Cell& cell, ShownCell& out) {
  if (terminal::is_clean(cell.text)) {
    out.text = cell.text;
    out.shown = cell.shown;
    return;
  }
  out.storage = terminal::sanitize(cell.text);
  out.text = out.storage;
  out.shown = cell.shown == cell.text ? std::string_view(out.storage) : cell.shown;
}

// Width is measured on the sanitised form because sanitising can change a text's length.
std::size_t shown_width(std::string_view text) {
  return terminal::is_clean(text) ? text_width(text) : text_width(terminal::sanitize(text));
}

// A cell wider than its column is cut from text, not shown, so a cut cell loses its paint. For
// example, with w=8 and a 10-code-point text, 7 characters and "…" are written. The last column
// gets no padding and no separator.
void append_line(std::string& out, const std::vector<ShownCell>& cells,
                 const std::vector<std::size_t>& widths) {
  const std::size_t line_start = out.size();
  const std::size_t n = std::min(cells.size(), widths.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t w = widths[i];
    const std::size_t c = text_width(cells[i].text);
    if (c > w) {
      out += textutil::first_chars(cells[i].text, w - 1);
      out += kEllipsis;
    } else {
      out += cells[i].shown;
      if (i + 1 < widths.size()) out.append(w - c, ' ');
    }
    if (i + 1 < widths.size()) out += "  ";
  }
  // Drops trailing white space from this line alone, including the padding that short rows leave
  // behind.
  out.resize(line_start + textutil::trim_end(std::string_view(out).substr(line_start)).size());
  out += '\n';
}

// Column widths come from the sanitised headers and cells. Cells beyond the headers are neither
// measured nor printed.
Status terminal_table(const OutputSettings& settings, const std::vector<std::string>& headers,
                      const std::vector<std::vector<Cell>>& rows) {
  const std::size_t n = headers.size();
  std::vector<std::size_t> widths(n);
  for (std::size_t i = 0; i < n; ++i) widths[i] = shown_width(headers[i]);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < std::min(row.size(), n); ++i) {
      widths[i] = std::max(widths[i], shown_width(row[i].text));
    }
  }

  // If the line is too wide, only the widest column shrinks, and ties go to the last column
  // because of ">=". For example, widths 10, 50 and 30 make a total of 90+4=94. With a width of
  // 80, others is 44 and room is 36, so the 50 becomes 36. A room below 8 is raised to 8, and then
  // the line overflows.
  std::size_t total = n == 0 ? 0 : 2 * (n - 1);
  for (std::size_t w : widths) total += w;
  if (n > 0 && total > settings.width) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (widths[i] >= widths[widest]) widest = i;
    }
    const std::size_t others = total - widths[widest];
    const std::size_t room = settings.width > others ? settings.width - others : 0;
    widths[widest] = std::max<std::size_t>(room, 8);
  }

  // Header cells are always sanitised and painted dim. dim keeps those painted strings alive,
  // since the shown views point into them.
  std::vector<ShownCell> line(n);
  std::vector<std::string> dim(n);
  for (std::size_t i = 0; i < n; ++i) {
    line[i].storage = terminal::sanitize(headers[i]);
    line[i].text = line[i].storage;
    dim[i] = paint(settings, "2", line[i].text);
    line[i].shown = dim[i];
  }
  // The lock is taken only once the widths are known. The extra 4096 of reserve lets the row that
  // crosses kPiece be appended without growing the string.
  HeldStdout held;
  std::string out;
  out.reserve(kPiece + 4096);
  append_line(out, line, widths);
  // `line` never grows beyond its first size, so the views into its cells stay put.
  for (const auto& row : rows) {
    line.resize(std::min(row.size(), n));
    for (std::size_t i = 0; i < line.size(); ++i) prepare(row[i], line[i]);
    append_line(out, line, widths);
    if (out.size() >= kPiece) {
      SKIV_TRY(held.write(out));
      out.clear();
    }
  }
  return held.write(out);
}

// A cell's line feed or tab would start a row or a column of its own: they are written as
// jq's @tsv writes them, and so is the backslash that would make such an escape ambiguous.
void append_tsv_cell(std::string& out, std::string_view text) {
  // Fast path: with nothing to escape, the cell is appended unchanged.
  if (text.find_first_of("\\\t\n\r") == std::string_view::npos) {
    out += text;
    return;
  }
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// as_they_are writes service text byte for byte. shown sanitises it first, for forced colour read
// by a terminal.
enum class Escapes : std::uint8_t { as_they_are, shown };

// `escapes` shown: colour is forced on into a pipe, which a terminal reads, so each cell is
// sanitised as painted cells are (output::safe) before its tab-separated escapes.
Status piped_table(const std::vector<std::vector<Cell>>& rows, Escapes escapes) {
  // No header and no widths here, so every cell of each row is written, including cells beyond the
  // headers.
  HeldStdout held;
  std::string out;
  out.reserve(kPiece + 4096);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) out += '\t';
      if (escapes == Escapes::shown && !terminal::is_clean(row[i].text)) {
        append_tsv_cell(out, terminal::sanitize(row[i].text));
      } else {
        append_tsv_cell(out, row[i].text);
      }
    }
    out += '\n';
    if (out.size() >= kPiece) {
      SKIV_TRY(held.write(out));
      out.clear();
    }
  }
  return held.write(out);
}

// An indent of -1 gives nlohmann's compact form. ensure_ascii false keeps non-ASCII bytes as they
// are, and the replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
std::string dump(const JsonValue& value, int indent) {
  return value.dump(indent, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is two bytes and counts
// 1, and a wide character also counts 1.
std::size_t text_width(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The --json text is split at commas and each piece trimmed, with empty pieces dropped: "a, ,b"
// gives ["a", "b"]. A bare --json (the empty text) gives an empty list, which means whole values.
OutputSettings settings_from(const std::optional<std::string>& json,
                             const std::optional<std::string>& jq, const OutputEnvironment& env) {
  OutputSettings settings;
  if (json) {
    settings.fields.emplace();
    std::string_view rest = *json;
    for (;;) {
      const std::size_t comma = rest.find(',');
      const std::string_view piece = textutil::trim(rest.substr(0, comma));
      if (!piece.empty()) settings.fields->emplace_back(piece);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  settings.jq = jq;
  settings.is_tty = env.stdout_is_tty;
  // CLICOLOR_FORCE forces colour only when it is non-empty, not "0" and valid UTF-8. A non-empty
  // NO_COLOR turns colour off even when it is forced.
  const bool forced = env.clicolor_force && !env.clicolor_force->empty() &&
                      *env.clicolor_force != "0" && textutil::is_utf8(*env.clicolor_force);
  const bool allowed = !env.no_color || env.no_color->empty();
  settings.color = allowed && (settings.is_tty || forced);
  std::optional<std::uint64_t> columns;
  if (env.columns) columns = textutil::read_u64(*env.columns);
  // COLUMNS wins when it reads as a number, then the terminal's size, then 120.
  settings.width = columns.value_or(env.window_columns.value_or(120));
  return settings;
}

std::string paint(const OutputSettings& settings, std::string_view code, std::string_view text) {
  if (!settings.color || text.empty()) return std::string(text);
  std::string out;
  // 7 is the fixed part of the sequence: "\x1b[" (2), "m" (1) and "\x1b[0m" (4).
  out.reserve(text.size() + code.size() + 7);
  out += "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

Cell painted_cell(const OutputSettings& settings, std::string_view code, std::string_view text) {
  std::string plain = safe(settings, text);
  std::string shown = paint(settings, code, plain);
  return Cell::styled(std::move(plain), std::move(shown));
}

Cell state_cell(const OutputSettings& settings, std::string_view state) {
  std::string plain = safe(settings, state);
  std::string shown = paint_state(settings, plain);
  return Cell::styled(std::move(plain), std::move(shown));
}

// Each row holds up to 8 words, and shorter rows are padded with empty views. The !word.empty()
// test skips that padding, and an empty state has already returned "".
std::string paint_state(const OutputSettings& settings, std::string_view state) {
  static constexpr struct {
    std::string_view words[8];
    std::string_view code;
  } kColours[] = {
      {{"open", "ready", "approved", "completed", "passed", "active", "success"}, "32"},
      {{"error", "closed", "failed", "denied", "failure", "cancelled", "timed_out",
        "request_changes"},
       "31"},
      {{"merged"}, "35"},
      {{"draft", "inactive", "not_planned", "skipped", "neutral"}, "2"},
  };
  if (state.empty()) return "";
  for (const auto& colour : kColours) {
    for (std::string_view word : colour.words) {
      if (!word.empty() && word == state) return paint(settings, colour.code, state);
    }
  }
  // Any word not in the table, such as "Merged" with its capital letter, is painted yellow.
  return paint(settings, "33", state);
}

std::string safe(const OutputSettings& settings, std::string_view text) {
  return settings.for_terminal() ? terminal::sanitize(text) : std::string(text);
}

std::string safe_line(const OutputSettings& settings, std::string_view text) {
  return settings.for_terminal() ? terminal::sanitize(text, terminal::Form::line)
                                 : std::string(text);
}

std::string safe_log(const OutputSettings& settings, std::string_view text) {
  if (!settings.for_terminal()) return std::string(text);
  return terminal::sanitize(
      text, settings.color ? terminal::Form::log_coloured : terminal::Form::log_plain);
}

// The layout follows is_tty alone. Colour forced into a pipe still gets tab-separated rows, but
// sanitised ones.
Status print_table(const OutputSettings& settings, const std::vector<std::string>& headers,
                   const std::vector<std::vector<Cell>>& rows) {
  if (settings.is_tty) return terminal_table(settings, headers, rows);
  return piped_table(rows, settings.color ? Escapes::shown : Escapes::as_they_are);
}

void print_heading(const OutputSettings& settings, std::string_view text) {
  // A heading that cannot be written is followed by lines that cannot either; those report.
  std::string line = "\n";
  line += paint(settings, "1", safe(settings, text));  // headings may name a repository
  line += '\n';
  (void)write_stdout(line);
}

// Each name must be held by at least one object. An unknown name is reported with the keys of the
// first object, and an array with no objects skips the check. Non-object array elements pass
// through unchanged.
Result<JsonValue> select_fields(const JsonValue& value, const std::vector<std::string>& names) {
  const JsonValue* first = nullptr;
  std::vector<const JsonValue*> objects;
  if (value.is_object()) {
    objects.push_back(&value);
  } else if (value.is_array()) {
    for (const auto& element : value) {
      if (element.is_object()) objects.push_back(&element);
    }
  } else {
    return value;
  }
  if (!objects.empty()) {
    first = objects.front();
    for (const auto& name : names) {
      const bool held = std::any_of(objects.begin(), objects.end(), [&](const JsonValue* o) {
        return o->contains(name);
      });
      if (held) continue;
      std::string available;
      for (const auto& [key, _] : first->items()) {
        if (!available.empty()) available += ", ";
        available += key;
      }
      return usage("Unknown JSON field `" + name + "`. Available: " + available);
    }
  }
  // null_when_missing is only set for array elements. A single object has already been checked to
  // hold every name, so nothing is missing from it.
  const auto reduce = [&](const JsonValue& object, bool null_when_missing) {
    JsonValue out = JsonValue::object();
    for (const auto& name : names) {
      auto it = object.find(name);
      if (it != object.end()) {
        out[name] = *it;
      } else if (null_when_missing) {
        out[name] = nullptr;
      }
    }
    return out;
  };
  if (value.is_object()) return reduce(value, false);
  JsonValue out = JsonValue::array();
  for (const auto& element : value) {
    out.push_back(element.is_object() ? reduce(element, true) : element);
  }
  return out;
}

JsonValue sort_keys(const JsonValue& value) { return value; }

// The view points into `value` and is valid only as long as that member is.
std::string_view get_str(const JsonValue& value, std::string_view key) {
  if (!value.is_object()) return {};
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// With --jq, all results are collected into one string and written in a single write_json call.
// Without --jq, a terminal gets an indent of 2 and a pipe gets compact JSON.
Status print_json(const OutputSettings& settings, const JsonValue& value) {
  JsonValue selected;
  const JsonValue* shown = &value;
  if (settings.fields && !settings.fields->empty()) {
    SKIV_TRY_ASSIGN(selected, select_fields(value, *settings.fields));
    shown = &selected;
  }
  if (!settings.jq) return write_json(settings, dump(*shown, settings.is_tty ? 2 : -1) + "\n");

  SKIV_TRY_ASSIGN(auto results, jq::run(*settings.jq, *shown));
  std::string out;
  for (const auto& result : results) {
    // A bare text result is no longer JSON-escaped, so on a terminal it is sanitised.
    out += result.is_string() ? safe(settings, result.get_ref<const std::string&>())
                              : jq::render(result);
    out += '\n';
  }
  return write_json(settings, out);
}

Status print_event(const OutputSettings& settings, const JsonValue& event, EventLine line) {
  if (!settings.json_mode()) {
    // Reported although nothing requires it: a follow loop must stop once its reader is gone.
    return write_stdout(line(settings, event) + "\n");
  }
  if (settings.jq) return print_json(settings, event);
  // Without --jq, json_mode means fields is set, so dereferencing it here is valid. An empty list
  // prints the whole event.
  if (settings.fields->empty()) return write_json(settings, dump(event, -1) + "\n");
  SKIV_TRY_ASSIGN(auto selected, select_fields(event, *settings.fields));
  return write_json(settings, dump(selected, -1) + "\n");
}

Status write_stdout(std::string_view text) {
  HeldStdout held;
  return held.write(text);
}

// Sanitising in the json form keeps the text valid JSON. It is used wherever output is for a
// terminal, including forced colour into a pipe.
Status write_json(const OutputSettings& settings, std::string_view text) {
  if (!settings.for_terminal()) return write_stdout(text);
  return write_stdout(terminal::sanitize(text, terminal::Form::json));
}

// Matches only the error write_error builds for EPIPE: quiet, Failed, and with the same message
// text.
bool is_reader_gone(const Error& error) {
  return error.quiet && error.kind == ErrorKind::Failed && error.message == std::strerror(EPIPE);
}

// Unbuffered by the explicit flush, so a notice appears before any output that follows it.
void notice(std::string_view text) {
  (void)std::fwrite(text.data(), 1, text.size(), stderr);
  (void)std::fflush(stderr);
}

}  // namespace skiv::output

namespace skiv {

// Reads NO_COLOR, CLICOLOR_FORCE and COLUMNS and tests stdout for a terminal. The window size is
// asked only when COLUMNS is absent or is not a readable number, and settings_from then decides
// everything.
OutputSettings OutputSettings::make(const std::optional<std::string>& json,
                                    const std::optional<std::string>& jq) {
  OutputEnvironment environment{
      .no_color = env::get("NO_COLOR"),
      .clicolor_force = env::get("CLICOLOR_FORCE"),
      .columns = env::get("COLUMNS"),
      .stdout_is_tty = isatty(STDOUT_FILENO) != 0,
      .window_columns = std::nullopt,
  };
  // The terminal is asked only when COLUMNS does not decide.
  if (!environment.columns || !textutil::read_u64(*environment.columns)) {
    environment.window_columns = output::window_columns();
  }
  return output::settings_from(json, jq, environment);
}

}  // namespace skiv

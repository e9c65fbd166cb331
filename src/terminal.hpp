// The one sanitiser for text from the service written to a terminal: control characters
// other than tab and line feed (C0, DEL, C1) and bytes that are not UTF-8 become visible
// escapes such as "\x1b", so a title or a log line cannot move the cursor or clear the screen.
// Off a terminal and in JSON, text is written unchanged: use output::safe, which decides.
//
//   std::string shown = terminal::sanitize("\x1b[2Jtitle");   // "\\x1b[2Jtitle"
//   std::string log = terminal::sanitize(chunk, terminal::Form::log_coloured);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace skiv::terminal {

// What a text is, which decides the few controls that may stay.
enum class Form : std::uint8_t {
  // Tab and line feed stay; every other control is shown.
  text,
  // One line (an id, a value a script reads): a line feed is shown too.
  line,
  // A log as a build wrote it: a carriage return just before a line feed stays (a CRLF line
  // end), and so do SGR colour sequences (ESC "[", digits and ";", then "m").
  log_coloured,
  // The same log where colour is off: its SGR colour sequences are left out.
  log_plain,
  // A JSON text, as a JSON writer made it: tab and line feed stay, and the controls such a
  // writer leaves as they are (DEL and C1, U+007F to U+009F) become JSON escapes ("\u009b"),
  // so the text is still the same JSON value.
  json,
};

// True when `text` holds nothing that sanitize would change in that form.
bool is_clean(std::string_view text, Form form = Form::text);

std::string sanitize(std::string_view text, Form form = Form::text);

// Text for standard error: sanitised in that form when standard error is a terminal, unchanged
// otherwise.
std::string for_stderr(std::string_view text, Form form = Form::text);

}  // namespace skiv::terminal

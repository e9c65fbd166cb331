// The one sanitiser for text from the service written to a terminal: control characters
// other than tab and line feed (C0, DEL, C1) and bytes that are not UTF-8 become visible
// escapes such as "\x1b", so a title or a log line cannot move the cursor or clear the screen.
// Off a terminal and in JSON, text is written unchanged: use output::safe, which decides.
//
//   std::string shown = terminal::sanitize("\x1b[2Jtitle");   // "\\x1b[2Jtitle"
#pragma once

#include <string>
#include <string_view>

namespace skiv::terminal {

// True when `text` holds nothing that sanitize would change.
bool is_clean(std::string_view text);

std::string sanitize(std::string_view text);

}  // namespace skiv::terminal

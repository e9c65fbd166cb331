// Questions for a person at the terminal: a line with a default, a secret without echo, a
// numbered choice. Questions and lists go to stderr so stdout carries only results. A handler
// asks only when `can_prompt()` holds, and otherwise fails with `needed`.
//
//   if (!prompt::can_prompt()) return std::unexpected(prompt::needed("A title", "--title"));
//   SKIV_TRY_ASSIGN(auto title, prompt::read_line("Title", std::nullopt));
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace skiv::prompt {

// Stdin and stderr are both terminals and SKIV_PROMPT_DISABLED is unset or empty.
bool can_prompt();

// The usage error "{what} is needed: pass {how}.".
Error needed(std::string_view what, std::string_view how);

// Writes "? QUESTION " (or "? QUESTION (DEFAULT) ") on stderr and reads one line from stdin:
// the answer trimmed, or the default ("" without one) for an empty answer. End of input is a
// quiet failure. The default is shown through output::for_stderr and returned unchanged; the
// caller guards the question's outside parts itself.
Result<std::string> read_line(std::string_view question, std::optional<std::string_view> def);

// "? QUESTION " on the terminal, then one line read with echo off; the answer as typed (line
// end removed, not trimmed). Failure: "Could not read it: {}".
Result<std::string> read_hidden(std::string_view question);

// Writes the prompt on /dev/tty and reads one line from it with echo off, restoring the
// terminal's settings afterwards. Failure: the system's description.
Result<std::string> read_no_echo(std::string_view prompt);

// Lists the items numbered from 1 on stderr and asks for a number ("1" by default); asks again
// after anything out of range. Returns the zero-based index. `items` is not empty.
Result<std::size_t> pick_number(std::string_view question, std::span<const std::string> items);

}  // namespace skiv::prompt

#include "terminal.hpp"

#include <unistd.h>

#include <cstdint>

#include "textutil.hpp"

namespace skiv::terminal {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_control(std::uint32_t code) {
  return (code < 0x20 && code != '\t' && code != '\n') || (code >= 0x7F && code <= 0x9F);
}

bool is_log(Form form) { return form == Form::log_coloured || form == Form::log_plain; }

// The length of the SGR sequence (ESC "[", digits and ";", "m") that starts at `i`, or 0.
// Only the 7-bit form counts: the one-character CSI of C1 is shown like every C1 control.
std::size_t sgr_length(std::string_view text, std::size_t i) {
  if (text.compare(i, 2, "\x1b[") != 0) return 0;
  for (std::size_t k = i + 2; k < text.size(); ++k) {
    const char c = text[k];
    if (c == 'm') return k + 1 - i;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

enum class Action : std::uint8_t { keep, drop, show };

struct Piece {
  Action action;
  std::size_t length;  // bytes of the text it covers
};

Piece piece_at(std::string_view text, std::size_t i, Form form) {
  const textutil::CodePoint c = textutil::code_point_at(text, i);
  // A byte that is not UTF-8 is shown alone: what follows it is looked at afresh, so a broken
  // sequence cannot hide the control character after it.
  if (!c.valid) return {Action::show, 1};
  if (is_log(form)) {
    if (c.code == 0x1B) {
      if (const std::size_t n = sgr_length(text, i); n > 0) {
        return {form == Form::log_coloured ? Action::keep : Action::drop, n};
      }
    }
    if (c.code == '\r' && text.compare(i + 1, 1, "\n") == 0) return {Action::keep, 1};
  }
  if (c.code == '\n' && form == Form::line) return {Action::show, 1};
  return {is_control(c.code) ? Action::show : Action::keep, c.length};
}

void append_shown(std::string& out, std::string_view piece, Form form) {
  const textutil::CodePoint c = textutil::code_point_at(piece, 0);
  if (!c.valid || (c.code < 0x80 && form != Form::json)) {
    const auto b = static_cast<unsigned char>(piece[0]);
    out += {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
  } else {
    out += {'\\', 'u', '0', '0', kHex[c.code >> 4], kHex[c.code & 0xF]};
  }
}

}  // namespace

bool is_clean(std::string_view text, Form form) {
  for (std::size_t i = 0; i < text.size();) {
    const Piece piece = piece_at(text, i, form);
    if (piece.action != Action::keep) return false;
    i += piece.length;
  }
  return true;
}

std::string sanitize(std::string_view text, Form form) {
  if (is_clean(text, form)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size();) {
    const Piece piece = piece_at(text, i, form);
    const std::string_view covered = text.substr(i, piece.length);
    switch (piece.action) {
      case Action::keep:
        out += covered;
        break;
      case Action::drop:
        break;
      case Action::show:
        append_shown(out, covered, form);
        break;
    }
    i += piece.length;
  }
  return out;
}

std::string for_stderr(std::string_view text, Form form) {
  return ::isatty(STDERR_FILENO) != 0 ? sanitize(text, form) : std::string(text);
}

}  // namespace skiv::terminal

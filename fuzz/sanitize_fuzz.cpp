// The one terminal sanitiser: its output is valid UTF-8 with no control character but tab and
// line feed, it leaves clean text alone, and sanitising twice changes nothing more. Its one-line
// form leaves no line feed; its log forms keep only CRLF line ends and SGR colour sequences,
// which the plain log form leaves out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace {

using skiv::terminal::Form;

// The log as it would be without its CRLF line ends' carriage returns.
std::string without_crlf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

void check_form(std::string_view text, Form form) {
  std::string shown = skiv::terminal::sanitize(text, form);
  if (skiv::terminal::is_clean(text, form)) FUZZ_CHECK(shown == text);
  FUZZ_CHECK(skiv::terminal::is_clean(shown, form));
  FUZZ_CHECK(skiv::terminal::sanitize(shown, form) == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string shown = skiv::terminal::sanitize(text);
  skiv::fuzz::check_terminal_text(shown);
  if (skiv::terminal::is_clean(text)) FUZZ_CHECK(shown == text);
  FUZZ_CHECK(skiv::terminal::sanitize(shown) == shown);

  for (Form form : {Form::line, Form::log_coloured, Form::log_plain}) check_form(text, form);
  const std::string line = skiv::terminal::sanitize(text, Form::line);
  skiv::fuzz::check_terminal_text(line);
  FUZZ_CHECK(line.find('\n') == std::string::npos);
  // A plain log is terminal text once its CRLF line ends are plain line ends; a coloured one
  // is the plain one with colour sequences, which the plain form then leaves out.
  const std::string plain = skiv::terminal::sanitize(text, Form::log_plain);
  skiv::fuzz::check_terminal_text(without_crlf(plain));
  const std::string coloured = skiv::terminal::sanitize(text, Form::log_coloured);
  skiv::fuzz::check_text(coloured);
  FUZZ_CHECK(skiv::terminal::sanitize(coloured, Form::log_plain) == plain);

  std::string lossy = skiv::textutil::utf8_lossy(text);
  skiv::fuzz::check_text(lossy);
  if (skiv::textutil::is_utf8(text)) FUZZ_CHECK(lossy == text);
  FUZZ_CHECK(skiv::textutil::char_count(lossy) <= lossy.size());
  return 0;
}

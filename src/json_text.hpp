// Reading and printing JSON text fast: answers are parsed by simdjson, and either printed
// straight from that parse with keys sorted byte-wise (never building a generic value), or
// turned into the JsonValue that handlers read. Where simdjson refuses what the program accepts
// (integers beyond 64 bits, a byte-order mark) the nlohmann reader takes over. The printed bytes
// are nlohmann's own (`dump(2)` or `dump()`): same key order, escapes and number text.
//
//   auto read = json_text::read(response.body);            // handlers
//   if (read.verdict == json_text::Verdict::json) use(read.value);
//   SKIV_TRY_ASSIGN(auto verdict, json_text::print(body, json_text::Style::pretty, write));
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"

namespace skiv::json_text {

enum class Verdict : std::uint8_t {
  json,      // the text is one JSON value
  not_json,  // it is not
  too_deep,  // JSON nesting arrays and objects deeper than json::kMaxDepth
};

struct Read {
  Verdict verdict = Verdict::not_json;
  JsonValue value;  // null unless the verdict is json
};

// The value of a JSON text (white space around it allowed; blank text is not JSON). The text
// should have spare capacity for simdjson's padding (reserve_for_parse), or it is copied once.
Read read(const std::string& text);

// What `read` would say of the text, without building its value (for an answer that is not
// printed): an answer is walked where it lies.
Verdict check(const std::string& text);

// Capacity to reserve for a text of `size` bytes that will be parsed without a copy.
std::size_t reserve_for_parse(std::size_t size);

// True when the bytes are UTF-8 (simdjson's validator, the fastest the program has).
bool is_utf8(std::string_view bytes);

enum class Style : std::uint8_t { compact, pretty };

// Receives the printed text in pieces, in order.
using Writer = std::function<Status(std::string_view)>;

// Prints the JSON text with sorted keys and a line feed after it, through `write`; nothing is
// written unless the verdict is json.
Result<Verdict> print(const std::string& text, Style style, const Writer& write);

// The pieces of nlohmann's printer, for printers of other values (the jq interpreter's).
// A JSON string: quotes, and escapes for the quote, the backslash and control characters
// (\b \f \n \r \t, else \u00xx). The text must be UTF-8.
void append_string(std::string& out, std::string_view text);
// A double as nlohmann prints it: shortest round-trip digits, ".0" on whole numbers, "null"
// for a value that is not finite.
void append_double(std::string& out, double value);
// A value as nlohmann's compact dump prints it, its texts UTF-8, without recursion: a value
// built from a filter's result may nest as deep as memory allows.
void append_compact(std::string& out, const JsonValue& value);

// One step of a plain jq path: `.name`, `.[]` or `.[N]`.
struct PathStep {
  enum class Kind : std::uint8_t { field, each, index } kind = Kind::field;
  std::string name;         // field
  std::uint64_t index = 0;  // index
};

enum class PathOutcome : std::uint8_t {
  done,
  for_jq,  // jq must decide: a step that could raise an error, or a value the reader changes
  not_json,
  too_deep,
};

// Writes a number the way it reads after jq's reader (every number is a double inside jq).
using JqNumber = void (*)(std::string& out, double value);

// Evaluates the plain path on the JSON text with exactly jq's results, and writes them as the
// program prints filter results: a text bare, anything else compact with sorted keys and numbers
// through `number`, each on a line. Nothing is written unless the outcome is done: `.name` on
// something other than an object or null, `.[]` on anything but an array, `.[N]` on anything
// but an array or null, and text that simdjson refuses are left to jq.
// A text result is sanitised for a terminal when `sanitise_texts` holds.
Result<PathOutcome> print_path(const std::string& text, const std::vector<PathStep>& path,
                               JqNumber number, bool sanitise_texts, const Writer& write);

}  // namespace skiv::json_text

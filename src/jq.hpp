// The bridge to the jq interpreter behind `--jq`: runs one filter, with the program's own
// `@tsv` and `@csv`, on one value and returns its results as JsonValues. The interpreter's
// library (libjq, loaded on first use by jq_library) is used nowhere else.
//
//   SKIV_TRY_ASSIGN(auto results, jq::run(".[].title", answer));
//   for (auto& r : results) text += jq::render(r) + "\n";
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"
#include "json_text.hpp"

namespace skiv::jq {

// The filter's results in the order the interpreter yields them. Errors:
//   "Could not load libjq: {}" when the interpreter's library (loaded by the first filter)
//   cannot be;
//   "--jq `{}` does not parse: {}" and "--jq `{}` does not compile: {}" (Usage);
//   "--jq: {}" when the interpreter cannot read the input, such as nesting deeper than 256;
//   "--jq `{}`: {}" when the filter raises an error (Failed), the earlier results dropped.
// `halt` ends the filter with no results; `halt_error` ends it with an Error carrying jq's exit
// status (Error::with_status: the code given, 5 for one that is no number) and its message as
// jq writes it on stderr (a text as it is, anything else as JSON and a line feed); a halt
// with exit code 0 and no message gives no results.
Result<std::vector<JsonValue>> run(std::string_view filter, const JsonValue& input);

// One result as printed: a text as its bare characters, anything else as compact JSON.
std::string render(const JsonValue& value);

// Whether a text result, printed bare, goes through the terminal sanitiser.
enum class TextResults : std::uint8_t { as_they_are, sanitised };

// Whether plain paths may be read natively (off: the interpreter runs every filter, for tests
// that hold the two side by side).
enum class Native : std::uint8_t { allowed, off };

// A filter made ready while the answer is on its way: a plain path (`.`, `.a.b`, `.[]`,
// `.[].a`, `.[N]`) is read natively and needs nothing; any other filter starts compiling in
// the interpreter on a thread of its own.
class Prepared {
 public:
  explicit Prepared(std::string_view filter, Native native = Native::allowed);
  ~Prepared();
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  struct Impl;

 private:
  friend Result<json_text::Verdict> run_text(Prepared&, const std::string&, TextResults,
                                             const json_text::Writer&);
  std::unique_ptr<Impl> impl_;
};

// Runs the filter on a JSON text (an answer's body) and writes its results as print_json
// does (one a line: a text bare, anything else compact JSON with sorted keys), all at once
// through `write`. The text is read by jq's own reader (or natively, with the same results);
// nothing is written unless the verdict is json. Errors as `run`.
Result<json_text::Verdict> run_text(Prepared& prepared, const std::string& text, TextResults texts,
                                    const json_text::Writer& write);

}  // namespace skiv::jq

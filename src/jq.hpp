// The bridge to the jq interpreter behind `--jq`: runs one filter, with the program's own
// `@tsv` and `@csv`, on one value and returns its results as JsonValues. The interpreter's
// library is used nowhere else.
//
//   SKIV_TRY_ASSIGN(auto results, jq::run(".[].title", answer));
//   for (auto& r : results) text += jq::render(r) + "\n";
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json.hpp"

namespace skiv::jq {

// The filter's results in the order the interpreter yields them. Errors:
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

}  // namespace skiv::jq

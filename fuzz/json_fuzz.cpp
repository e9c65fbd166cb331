// Answers of the service through the body reader, every shared JSON reader and the printers:
// nothing crashes, and what is printed is valid UTF-8; on a terminal it holds no control
// character but the program's own colours, and off it every table row is one line.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "client.hpp"
#include "fuzz.hpp"
#include "json.hpp"
#include "output.hpp"
#include "textutil.hpp"

namespace {

using skiv::Cell;
using skiv::JsonValue;
using skiv::OutputSettings;

// The one capture of standard output, made in LLVMFuzzerInitialize before any input runs;
// check_printers reads each print back through it.
skiv::fuzz::CapturedStdout* captured = nullptr;

// The printed text with the program's own colour sequences taken out.
std::string without_colours(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape followed by '[' is dropped only when everything up to the next 'm' is digits or
    // ';', so "\x1b[1;31mA" leaves "A", while an escape of any other form stays in the text and
    // fails is_clean.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find('m', i);
      if (end != std::string::npos &&
          std::all_of(text.begin() + i + 2, text.begin() + end,
                      [](char c) { return (c >= '0' && c <= '9') || c == ';'; })) {
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

OutputSettings settings(bool terminal) {
  // The terminal case forces colour, marks standard output as a terminal and gives 80 columns; the
  // other case sets neither colour nor terminal.
  skiv::OutputEnvironment env{.clicolor_force = terminal ? std::optional<std::string>("1") : std::nullopt,
                              .stdout_is_tty = terminal,
                              .window_columns = 80};
  return skiv::output::settings_from(std::nullopt, std::nullopt, env);
}

void check_readers(const JsonValue& value) {
  for (const char* key : {"title", "user", "id", "number", "state", "items"}) {
    (void)skiv::json::member(value, key);
    if (const std::string* text = skiv::json::text_member(value, key)) skiv::fuzz::check_text(*text);
  }
  (void)skiv::json::as_u64(value);
  (void)skiv::json::number_of(value);
  (void)skiv::json::is_open(value);
  skiv::fuzz::check_text(skiv::json::user_login(value));
  if (auto login = skiv::json::login_of(value)) skiv::fuzz::check_text(*login);
  if (auto name = skiv::json::person_name(value)) skiv::fuzz::check_text(*name);
  (void)skiv::json::inner_object(value, "issue");
  auto items = skiv::json::items_of(value, "items");
  std::unordered_set<std::string> seen;
  skiv::json::dedup_by_id(items, seen);
  (void)skiv::json::missing_from_all(items, "title");
  skiv::json::retain_by_username(items, "bob");
}

void check_printers(const JsonValue& value) {
  auto items = skiv::json::items_of(value, "items");
  // A top-level array is taken as the list of rows itself, in place of its "items" member.
  if (value.is_array()) items = value.get<std::vector<JsonValue>>();
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : items) {
    rows.push_back({Cell::make(skiv::output::get_str(item, "title")),
                    Cell::make(skiv::json::user_login(item)),
                    Cell::make(skiv::output::get_str(item, "state"))});
  }
  // Each print is taken from the capture right after it is made, so each check sees only the JSON
  // or only the table it follows.
  for (bool terminal : {false, true}) {
    OutputSettings shown = settings(terminal);
    (void)skiv::output::print_json(shown, value);
    std::string json = captured->take();
    skiv::fuzz::check_text(json);

    // With no rows the table is not printed, so the line count below compares against a nonzero
    // row count.
    if (rows.empty()) continue;
    (void)skiv::output::print_table(shown, {"TITLE", "AUTHOR", "STATE"}, rows);
    std::string table = captured->take();
    skiv::fuzz::check_text(table);
    if (terminal) {
      std::string plain = without_colours(table);
      FUZZ_CHECK(skiv::terminal::is_clean(plain));
    } else {
      // Off a terminal every row must end in exactly one line feed, so a title, login or state
      // holding a line feed would break this count.
      FUZZ_CHECK(static_cast<std::size_t>(std::count(table.begin(), table.end(), '\n')) == rows.size());
    }
  }
}

}  // namespace

// Standard output goes to memory once, for every input the fuzzer runs afterwards.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  captured = new skiv::fuzz::CapturedStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  // The exchange hands on only valid UTF-8.
  if (!skiv::textutil::is_utf8(body)) return 0;
  // A status of 200 with a JSON content type is given so that the body itself decides whether
  // parse_body yields a value.
  skiv::Response response{.status = 200, .headers = {{"content-type", "application/json"}}, .body = body};
  auto value = skiv::client::parse_body(response);
  if (!value) return 0;
  check_readers(*value);
  check_printers(*value);
  return 0;
}

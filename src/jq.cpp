#include "jq.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "jq_library.hpp"
#include "json_text.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::jq {
namespace {

// The interpreter's functions. Every entry point makes sure the library is loaded first
// (`loaded`), so nothing below runs without it.
const jq_library::Jq& lib() { return *jq_library::get().api; }

Status loaded() {
  if (jq_library::get().api == nullptr) return fail(jq_library::get().error);
  return {};
}

bool is_valid(jv value) { return lib().jv_get_kind(value) != JV_KIND_INVALID; }

// jq 1.6 cannot parse `def @tsv:`, but `@name` is a call of `format/1` resolved where the
// filter stands, so shadowing `format` gives `@tsv` and `@csv` our meaning: texts escaped
// (through the builtin, one element at a time, which stays linear on long cells), null empty,
// anything else as JSON. The builtin `stderr` writes straight to standard error, where a
// terminal would obey a C1 control in it, so it is shadowed too: its input goes to the debug
// callback, marked, and is written there. The marked value goes no further (`empty`), and
// `stderr` then passes its input on as `.`, so it is still a path (`path(.a | stderr)`,
// `(.a | stderr | .b) |= ...`). The mark is made afresh for each filter, so no value a filter
// builds can pass for it. The prelude is one line, and the filter follows on that same line, so
// messages and `$__loc__` give the line of the filter itself.
// "\0skiv:stderr:" and 128 bits from getrandom in hex: what marks this filter's `stderr` for
// the debug callback. (getrandom, in Linux since 3.17, does not fail for 16 bytes.)
std::string fresh_stderr_mark() {
  unsigned char bits[16] = {};
  std::size_t got = 0;
  while (got < sizeof bits) {
    ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return std::string("\0skiv:stderr:", 13) + textutil::hex(bits);
}

std::string prelude(std::string_view stderr_mark) {
  std::string out = "def stderr: ([";
  json_text::append_string(out, stderr_mark);
  return out +
         ", .] | debug | empty), .; "
         "def _skiv_format(f): format(f); "
         "def format($f): if $f == \"tsv\" then map(if type == \"string\" then [.] | "
         "_skiv_format(\"tsv\") elif . == null then \"\" else tojson end) | join(\"\\t\") "
         "elif $f == \"csv\" then map(if type == \"string\" then [.] | _skiv_format(\"csv\") "
         "elif . == null then \"\" else tojson end) | join(\",\") else _skiv_format($f) end; ";
}

constexpr std::size_t kDetailLimit = 160;

class State {
 public:
  State() = default;
  ~State() {
    if (jq_ != nullptr) lib().jq_teardown(&jq_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Once the library is loaded; null when the interpreter cannot start.
  void start() { jq_ = lib().jq_init(); }
  jq_state* get() const { return jq_; }

 private:
  jq_state* jq_ = nullptr;
};

// Owns one jv reference.
class Jv {
 public:
  explicit Jv(jv value) : value_(value) {}
  ~Jv() { lib().jv_free(value_); }
  Jv(const Jv&) = delete;
  Jv& operator=(const Jv&) = delete;
  jv get() const { return value_; }
  jv copy() const { return lib().jv_copy(value_); }

 private:
  jv value_;
};

std::string string_from_jv(jv text) {  // borrows `text`
  return std::string(lib().jv_string_value(text),
                     static_cast<std::size_t>(lib().jv_string_length_bytes(lib().jv_copy(text))));
}

// The value as the interpreter writes JSON, compact.
std::string json_of(jv value) {  // takes `value`
  Jv dumped(lib().jv_dump_string(value, 0));
  return lib().jv_string_value(dumped.get());
}

// A text as it is, anything else as JSON.
std::string text_of(jv value) {  // takes `value`
  if (lib().jv_get_kind(value) != JV_KIND_STRING) return json_of(value);
  Jv held(value);
  return string_from_jv(value);
}

// The interpreter reports parse and compile errors through this callback; without one it
// prints them on stderr itself.
void collect_message(void* data, jv message) {
  auto* messages = static_cast<std::vector<std::string>*>(data);
  messages->push_back(text_of(message));
}

void write_stderr(std::string_view json) {
  std::string shown = terminal::for_stderr(json, terminal::Form::json);
  (void)std::fwrite(shown.data(), 1, shown.size(), stderr);
  (void)std::fflush(stderr);
}

// Whether `value` is what the prelude's `stderr` hands on: [its mark, its input].
bool is_stderr_call(jv value, const std::string& mark) {  // borrows `value`
  if (lib().jv_get_kind(value) != JV_KIND_ARRAY ||
      lib().jv_array_length(lib().jv_copy(value)) != 2) {
    return false;
  }
  Jv first(lib().jv_array_get(lib().jv_copy(value), 0));
  return lib().jv_get_kind(first.get()) == JV_KIND_STRING && string_from_jv(first.get()) == mark;
}

// `debug` hands its input here (jq 1.6 leaves the callback unset, and calls it anyway): one line
// on stderr, as the jq program writes it. `stderr` comes here too, and writes its input as jq
// 1.6's does: compact JSON, no line end.
// `data` is the filter's stderr mark.
void debug_message(void* data, jv value) {  // takes `value`
  if (is_stderr_call(value, *static_cast<const std::string*>(data))) {
    write_stderr(json_of(lib().jv_array_get(value, 1)));
    return;
  }
  jv line = lib().jv_array_append(
      lib().jv_array_append(lib().jv_array_sized(2), lib().jv_string("DEBUG:")), value);
  write_stderr(json_of(line) + "\n");
}

// `input` and `inputs` read from here: a filter's input is the one answer, so there is no more
// (jq 1.6 would read an unset callback). What the jq program's reader gives at the end of its
// input, so `[inputs]` is [] and `input` fails with jq's own "break".
jv no_more_input(jq_state*, void*) { return lib().jv_invalid(); }

bool is_count_line(std::string_view message) {
  // "jq: 1 compile error", "jq: 2 compile errors"
  return message.starts_with("jq: ") && message.find(" compile error") != std::string_view::npos &&
         message.size() > 4 && message[4] >= '0' && message[4] <= '9';
}

// The first line of the first error, without "jq: error: ", white space runs made one space
// and cut after 160 characters. The line after it would echo the program text.
std::string detail_of(std::string_view message) {
  message = message.substr(0, message.find('\n'));
  if (message.starts_with("jq: error: ")) message.remove_prefix(11);
  std::string out;
  bool in_space = false;
  for (char c : message) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      in_space = true;
      continue;
    }
    if (in_space && !out.empty()) out += ' ';
    in_space = false;
    out += c;
  }
  if (out.ends_with(':')) out.pop_back();
  std::size_t chars = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kDetailLimit) return out.substr(0, i);
  }
  return out;
}

std::string describe_error(jv message) {  // takes `message`
  if (lib().jv_get_kind(message) == JV_KIND_STRING) return text_of(message);
  return text_of(message) + " (not a string)";
}

// The deepest nesting the interpreter's own JSON reader accepts, which the program's readers
// share; deeper input is refused the way that reader refuses it.
constexpr int kMaxDepth = json::kMaxDepth;

// The interpreter's value of `value`, built directly rather than written out and read back
// (which doubled the cost of a large answer), or an invalid value with a message.
jv to_jv(const JsonValue& value, int depth) {
  using Type = JsonValue::value_t;
  switch (value.type()) {
    case Type::boolean:
      return value.get<bool>() ? lib().jv_true() : lib().jv_false();
    case Type::number_integer:
      return lib().jv_number(static_cast<double>(value.get<std::int64_t>()));
    case Type::number_unsigned:
      return lib().jv_number(static_cast<double>(value.get<std::uint64_t>()));
    case Type::number_float:
      return lib().jv_number(value.get<double>());
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return lib().jv_invalid_with_msg(
            lib().jv_string("A text is too long for the jq interpreter"));
      }
      // Bytes that are not UTF-8 become U+FFFD, as when the value is written out as JSON.
      return lib().jv_string_sized(text.data(), static_cast<int>(text.size()));
    }
    case Type::array:
    case Type::object: {
      if (depth >= kMaxDepth) {
        return lib().jv_invalid_with_msg(lib().jv_string("Exceeds depth limit for parsing"));
      }
      const bool array = value.is_array();
      jv out =
          array
              ? lib().jv_array_sized(static_cast<int>(std::min<std::size_t>(value.size(), INT_MAX)))
              : lib().jv_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        jv element = to_jv(*it, depth + 1);
        if (!is_valid(element)) {
          lib().jv_free(out);
          return element;
        }
        if (array) {
          out = lib().jv_array_append(out, element);
        } else {
          const std::string& key = it.key();
          if (key.size() > static_cast<std::size_t>(INT_MAX)) {
            lib().jv_free(element);
            lib().jv_free(out);
            return lib().jv_invalid_with_msg(
                lib().jv_string("A key is too long for the jq interpreter"));
          }
          out = lib().jv_object_set(
              out, lib().jv_string_sized(key.data(), static_cast<int>(key.size())), element);
        }
      }
      return out;
    }
    default:  // null, and the kinds a parsed answer never holds
      return lib().jv_null();
  }
}

// A number as the interpreter prints it, read back: whole numbers of up to 15 digits directly,
// anything else (fractions, exponents, NaN as null, infinities as the largest double) through
// the interpreter's own printer, so the digits are the ones jq would show.
JsonValue number_from_jv(jv number) {  // takes `number`
  const double d = lib().jv_number_value(number);
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
    lib().jv_free(number);
    return d < 0 ? JsonValue(static_cast<std::int64_t>(d)) : JsonValue(static_cast<std::uint64_t>(d));
  }
  Jv dumped(lib().jv_dump_string(number, 0));
  std::string_view text(lib().jv_string_value(dumped.get()),
                        static_cast<std::size_t>(lib().jv_string_length_bytes(dumped.copy())));
  JsonValue parsed = JsonValue::parse(text, nullptr, false);
  return parsed.is_discarded() ? JsonValue() : parsed;
}

// Walks a value of the interpreter without recursion, since a filter's result may nest as deep
// as memory allows (`reduce range(100000) as $i (0; [.])`). The visitor gets each scalar, each
// array or object as it opens and closes, and before each element its place: its index, or its
// key (which the visitor may take), an object's members coming in byte order of their keys.
template <class Visitor>
void walk(jv value, Visitor& visit) {  // borrows `value`
  struct Open {
    jv container;  // held until it closes
    bool object;
    int length;
    std::vector<std::pair<std::string, int>> keys;  // an object's, sorted, with their slots
    int next = 0;
  };
  std::vector<Open> open;
  auto enter = [&](jv item) {  // takes `item`
    switch (lib().jv_get_kind(item)) {
      case JV_KIND_ARRAY: {
        const int length = lib().jv_array_length(lib().jv_copy(item));
        visit.open(false, length);
        open.push_back({item, false, length, {}});
        return;
      }
      case JV_KIND_OBJECT: {
        std::vector<std::pair<std::string, int>> keys;
        for (int it = lib().jv_object_iter(item); lib().jv_object_iter_valid(item, it);
             it = lib().jv_object_iter_next(item, it)) {
          Jv key(lib().jv_object_iter_key(item, it));
          keys.emplace_back(string_from_jv(key.get()), it);
        }
        std::sort(keys.begin(), keys.end());
        const int length = static_cast<int>(keys.size());
        visit.open(true, length);
        open.push_back({item, true, length, std::move(keys)});
        return;
      }
      default:
        visit.scalar(item);
        lib().jv_free(item);
        return;
    }
  };
  enter(lib().jv_copy(value));
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.length) {
      visit.close(top.object);
      lib().jv_free(top.container);
      open.pop_back();
      continue;
    }
    const int i = top.next++;
    jv item;
    if (top.object) {
      item = lib().jv_object_iter_value(top.container, top.keys[i].second);
      visit.member(top.keys[i].first, i);
    } else {
      item = lib().jv_array_get(lib().jv_copy(top.container), i);
      visit.element(i);
    }
    enter(item);  // may grow `open`: `top` is not used after it
  }
}

// Builds a result's JsonValue, walked directly rather than printed by the interpreter and parsed
// again (which cost more than the filter itself on a large value such as `.`).
class Builder {
 public:
  JsonValue value;

  void scalar(jv item) {  // borrows `item`
    JsonValue& made = place();
    switch (lib().jv_get_kind(item)) {
      case JV_KIND_TRUE:
        made = true;
        return;
      case JV_KIND_FALSE:
        made = false;
        return;
      case JV_KIND_NUMBER:
        made = number_from_jv(lib().jv_copy(item));
        return;
      case JV_KIND_STRING:
        made = string_from_jv(item);
        return;
      default:  // null; the interpreter yields no invalid value as a result
        return;
    }
  }
  void open(bool object, int length) {
    JsonValue& made = place();
    if (object) {
      made = JsonValue::object();
    } else {
      made = JsonValue::array();
      made.get_ref<JsonValue::array_t&>().reserve(static_cast<std::size_t>(length));
    }
    containers_.push_back(&made);
  }
  void close(bool) { containers_.pop_back(); }
  void element(int) {}
  void member(std::string& key, int) { key_ = std::move(key); }

 private:
  // Where the next value goes. An array's elements are only added while it is the innermost
  // open container, so no pointer held here moves when it grows.
  JsonValue& place() {
    if (containers_.empty()) return value;
    JsonValue& parent = *containers_.back();
    if (parent.is_array()) {
      parent.push_back(nullptr);
      return parent.back();
    }
    return parent[key_];
  }

  std::vector<JsonValue*> containers_;
  std::string key_;
};

JsonValue read_result(jv value) {  // takes `value`
  Builder builder;
  walk(value, builder);
  lib().jv_free(value);
  return std::move(builder.value);
}

// A number as the program prints a filter's results: as number_from_jv reads it, printed by the
// JSON printer.
void append_jq_number(std::string& out, double d) {
  out +=
      number_from_jv(lib().jv_number(d)).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// One result in the printed form, keys sorted, straight from the interpreter's value.
class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void scalar(jv item) {  // borrows `item`
    switch (lib().jv_get_kind(item)) {
      case JV_KIND_TRUE:
        out_ += "true";
        return;
      case JV_KIND_FALSE:
        out_ += "false";
        return;
      case JV_KIND_NUMBER:
        append_jq_number(out_, lib().jv_number_value(item));
        return;
      case JV_KIND_STRING:
        json_text::append_string(out_, string_from_jv(item));
        return;
      default:  // null; the interpreter yields no invalid value as a result
        out_ += "null";
        return;
    }
  }
  void open(bool object, int) { out_ += object ? '{' : '['; }
  void close(bool object) { out_ += object ? '}' : ']'; }
  void element(int index) {
    if (index > 0) out_ += ',';
  }
  void member(const std::string& key, int index) {
    element(index);
    json_text::append_string(out_, key);
    out_ += ':';
  }

 private:
  std::string& out_;
};

void append_jv(std::string& out, jv value) {  // borrows `value`
  Printer printer(out);
  walk(value, printer);
}

// A plain path (`.`, `.a.b`, `.[]`, `.[].a`, `.[N]`, `.a[0].b`), or nothing for any other
// filter.
std::optional<std::vector<json_text::PathStep>> plain_path(std::string_view filter) {
  using Step = json_text::PathStep;
  auto ident_start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  auto ident_char = [&](char c) { return ident_start(c) || (c >= '0' && c <= '9'); };
  if (!filter.starts_with('.')) return std::nullopt;
  std::vector<Step> steps;
  std::size_t at = 0;
  if (filter == ".") return steps;
  while (at < filter.size()) {
    if (filter[at] == '.' && at + 1 < filter.size() && ident_start(filter[at + 1])) {
      std::size_t end = at + 1;
      while (end < filter.size() && ident_char(filter[end])) ++end;
      steps.push_back({Step::Kind::field, std::string(filter.substr(at + 1, end - at - 1)), 0});
      at = end;
    } else if ((filter[at] == '[' && at > 0) ||
               (at == 0 && filter.size() > 1 && filter[1] == '[')) {
      if (filter[at] == '.') ++at;
      auto close = filter.find(']', at);
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view inside = filter.substr(at + 1, close - at - 1);
      if (inside.empty()) {
        steps.push_back({Step::Kind::each, {}, 0});
      } else {
        // Up to nine digits: an index the interpreter reads exactly.
        if (inside.size() > 9 || inside.find_first_not_of("0123456789") != std::string_view::npos) {
          return std::nullopt;
        }
        steps.push_back({Step::Kind::index, {}, std::stoull(std::string(inside))});
      }
      at = close + 1;
    } else {
      return std::nullopt;
    }
  }
  return steps;
}

// The interpreter with the filter compiled, or why it could not be.
struct Compiled {
  State state;
  std::vector<std::string> messages;
  std::string stderr_mark;
  Status status;
};

void compile_into(Compiled& compiled, std::string_view filter) {
  if (auto ready = loaded(); !ready) {
    compiled.status = std::move(ready);
    return;
  }
  compiled.state.start();
  if (compiled.state.get() == nullptr) {
    compiled.status = fail("--jq: the jq interpreter could not start");
    return;
  }
  lib().jq_set_error_cb(compiled.state.get(), collect_message, &compiled.messages);
  compiled.stderr_mark = fresh_stderr_mark();
  lib().jq_set_debug_cb(compiled.state.get(), debug_message, &compiled.stderr_mark);
  lib().jq_set_input_cb(compiled.state.get(), no_more_input, nullptr);
  std::string program = prelude(compiled.stderr_mark);
  program += filter;
  if (lib().jq_compile(compiled.state.get(), program.c_str())) return;
  std::string first;
  for (const auto& message : compiled.messages) {
    if (!is_count_line(message)) {
      first = message;
      break;
    }
  }
  // Loading and compiling are one call in libjq; what compiling adds is names that are
  // not defined (functions, variables, labels).
  const bool compile = first.find(" is not defined") != std::string::npos;
  compiled.status = usage("--jq `" + std::string(filter) + "` does not " +
                          (compile ? "compile: " : "parse: ") + detail_of(first));
}

// Runs the compiled filter on `input` (taken), handing each result to `take` (which takes it).
// A filter's error drops the results: nothing is handed on unless the run ends well.
template <class Take>
Status run_compiled(Compiled& compiled, std::string_view filter, jv input, Take&& take) {
  lib().jq_start(compiled.state.get(), input, 0);
  std::vector<jv> results;
  auto drop = [&] {
    for (jv result : results) lib().jv_free(result);
  };
  for (;;) {
    jv next = lib().jq_next(compiled.state.get());
    if (is_valid(next)) {
      results.push_back(next);
      continue;
    }
    if (lib().jv_invalid_has_msg(lib().jv_copy(next))) {
      drop();
      return fail("--jq `" + std::string(filter) +
                  "`: " + describe_error(lib().jv_invalid_get_msg(next)));
    }
    lib().jv_free(next);
    break;
  }
  if (lib().jq_halted(compiled.state.get())) {
    drop();
    // The process may not end below main, so a halt ends the filter with nothing printed, and
    // halt_error with an error that carries jq's exit status and its message as jq writes it:
    // a text as it is, anything else as JSON on a line.
    Jv code(lib().jq_get_exit_code(compiled.state.get()));
    Jv message(lib().jq_get_error_message(compiled.state.get()));
    std::uint8_t status = 0;
    if (is_valid(code.get())) {
      status = lib().jv_get_kind(code.get()) == JV_KIND_NUMBER
                   ? static_cast<std::uint8_t>(static_cast<int>(lib().jv_number_value(code.get())) &
                                               0xFF)
                   : 5;
    }
    std::string said;
    if (lib().jv_get_kind(message.get()) == JV_KIND_STRING) {
      said = text_of(message.copy());
    } else if (is_valid(message.get()) && lib().jv_get_kind(message.get()) != JV_KIND_NULL) {
      said = text_of(message.copy()) + "\n";
    }
    if (status == 0 && said.empty()) return {};
    return std::unexpected(Error::with_status(std::move(said), status));
  }
  for (jv result : results) take(result);
  return {};
}

}  // namespace

struct Prepared::Impl {
  std::string filter;
  std::optional<std::vector<json_text::PathStep>> path;
  std::unique_ptr<Compiled> compiled;
  std::thread compiling;

  Compiled& ready() {
    if (compiling.joinable()) compiling.join();
    if (!compiled) {
      compiled = std::make_unique<Compiled>();
      compile_into(*compiled, filter);
    }
    return *compiled;
  }
};

Prepared::Prepared(std::string_view filter, Native native) : impl_(std::make_unique<Impl>()) {
  impl_->filter = filter;
  if (native == Native::allowed) impl_->path = plain_path(filter);
  if (impl_->path) return;  // read natively; the interpreter only if the path needs it
  // Compiling the interpreter's builtins costs about as much as the exchange itself: it is
  // done while the answer is on its way.
  impl_->compiled = std::make_unique<Compiled>();
  impl_->compiling = std::thread(
      [compiled = impl_->compiled.get(), text = impl_->filter] { compile_into(*compiled, text); });
}

Prepared::~Prepared() {
  if (impl_ && impl_->compiling.joinable()) impl_->compiling.join();
}

Result<json_text::Verdict> run_text(Prepared& prepared, const std::string& text, TextResults texts,
                                    const json_text::Writer& write) {
  Prepared::Impl& p = *prepared.impl_;
  // A plain path read natively still prints numbers through the interpreter's printer.
  SKIV_TRY(loaded());
  if (p.path) {
    SKIV_TRY_ASSIGN(auto outcome, json_text::print_path(text, *p.path, append_jq_number,
                                                        texts == TextResults::sanitised, write));
    switch (outcome) {
      case json_text::PathOutcome::done:
        return json_text::Verdict::json;
      case json_text::PathOutcome::not_json:
        return json_text::Verdict::not_json;
      case json_text::PathOutcome::too_deep:
        return json_text::Verdict::too_deep;
      case json_text::PathOutcome::for_jq:
        break;
    }
  }
  Compiled& compiled = p.ready();
  SKIV_TRY(compiled.status);
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return json_text::Verdict::not_json;
  // The interpreter's own reader: the values it reads are the ones jq would.
  jv parsed = lib().jv_parse_sized(text.data(), static_cast<int>(text.size()));
  if (!is_valid(parsed)) {
    std::string why = lib().jv_invalid_has_msg(lib().jv_copy(parsed))
                          ? text_of(lib().jv_invalid_get_msg(parsed))
                          : (lib().jv_free(parsed), std::string());
    return why.find("Exceeds depth limit") != std::string::npos ? json_text::Verdict::too_deep
                                                                : json_text::Verdict::not_json;
  }
  std::string out;
  SKIV_TRY(run_compiled(compiled, p.filter, parsed, [&](jv result) {
    if (lib().jv_get_kind(result) == JV_KIND_STRING) {
      std::string bare = string_from_jv(result);
      out += texts == TextResults::sanitised ? terminal::sanitize(bare) : bare;
    } else {
      append_jv(out, result);
    }
    lib().jv_free(result);
    out += '\n';
  }));
  SKIV_TRY(write(out));
  return json_text::Verdict::json;
}

Result<std::vector<JsonValue>> run(std::string_view filter, const JsonValue& input) {
  Compiled compiled;
  compile_into(compiled, filter);
  SKIV_TRY(compiled.status);
  jv parsed = to_jv(input, 0);
  // Handing an invalid value on to the interpreter aborts the process.
  if (!is_valid(parsed)) return fail("--jq: " + text_of(lib().jv_invalid_get_msg(parsed)));
  std::vector<JsonValue> results;
  SKIV_TRY(run_compiled(compiled, filter, parsed,
                        [&](jv result) { results.push_back(read_result(result)); }));
  return results;
}

std::string render(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  json_text::append_compact(out, value);
  return out;
}

}  // namespace skiv::jq

#include "jq.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <jq.h>
#include <jv.h>
}

namespace skiv::jq {
namespace {

// jq 1.6 cannot parse `def @tsv:`, but `@name` is a call of `format/1` resolved where the
// filter stands, so shadowing `format` gives `@tsv` and `@csv` our meaning: texts escaped
// (through the builtin, one element at a time, which stays linear on long cells), null empty,
// anything else as JSON. It keeps three lines, so the filter starts on line 4 in messages.
constexpr std::string_view kPrelude =
    "\n"
    "def _skiv_format(f): format(f);\n"
    "def format($f): if $f == \"tsv\" then map(if type == \"string\" then [.] | "
    "_skiv_format(\"tsv\") elif . == null then \"\" else tojson end) | join(\"\\t\") "
    "elif $f == \"csv\" then map(if type == \"string\" then [.] | _skiv_format(\"csv\") "
    "elif . == null then \"\" else tojson end) | join(\",\") else _skiv_format($f) end;\n";

constexpr std::size_t kDetailLimit = 160;

class State {
 public:
  State() : jq_(jq_init()) {}
  ~State() {
    if (jq_ != nullptr) jq_teardown(&jq_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  jq_state* get() const { return jq_; }

 private:
  jq_state* jq_;
};

// Owns one jv reference.
class Jv {
 public:
  explicit Jv(jv value) : value_(value) {}
  ~Jv() { jv_free(value_); }
  Jv(const Jv&) = delete;
  Jv& operator=(const Jv&) = delete;
  jv get() const { return value_; }
  jv copy() const { return jv_copy(value_); }

 private:
  jv value_;
};

std::string text_of(jv value) {  // takes `value`
  Jv held(value);
  if (jv_get_kind(value) == JV_KIND_STRING) {
    return std::string(jv_string_value(value),
                       static_cast<std::size_t>(jv_string_length_bytes(jv_copy(value))));
  }
  Jv dumped(jv_dump_string(jv_copy(value), 0));
  return jv_string_value(dumped.get());
}

// The interpreter reports parse and compile errors through this callback; without one it
// prints them on stderr itself.
void collect_message(void* data, jv message) {
  auto* messages = static_cast<std::vector<std::string>*>(data);
  messages->push_back(text_of(message));
}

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
  if (jv_get_kind(message) == JV_KIND_STRING) return text_of(message);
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
      return value.get<bool>() ? jv_true() : jv_false();
    case Type::number_integer:
      return jv_number(static_cast<double>(value.get<std::int64_t>()));
    case Type::number_unsigned:
      return jv_number(static_cast<double>(value.get<std::uint64_t>()));
    case Type::number_float:
      return jv_number(value.get<double>());
    case Type::string: {
      const auto& text = value.get_ref<const std::string&>();
      if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return jv_invalid_with_msg(jv_string("A text is too long for the jq interpreter"));
      }
      // Bytes that are not UTF-8 become U+FFFD, as when the value is written out as JSON.
      return jv_string_sized(text.data(), static_cast<int>(text.size()));
    }
    case Type::array:
    case Type::object: {
      if (depth >= kMaxDepth) return jv_invalid_with_msg(jv_string("Exceeds depth limit for parsing"));
      const bool array = value.is_array();
      jv out = array ? jv_array_sized(static_cast<int>(std::min<std::size_t>(value.size(), INT_MAX)))
                     : jv_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        jv element = to_jv(*it, depth + 1);
        if (!jv_is_valid(element)) {
          jv_free(out);
          return element;
        }
        if (array) {
          out = jv_array_append(out, element);
        } else {
          const std::string& key = it.key();
          if (key.size() > static_cast<std::size_t>(INT_MAX)) {
            jv_free(element);
            jv_free(out);
            return jv_invalid_with_msg(jv_string("A key is too long for the jq interpreter"));
          }
          out = jv_object_set(out, jv_string_sized(key.data(), static_cast<int>(key.size())),
                              element);
        }
      }
      return out;
    }
    default:  // null, and the kinds a parsed answer never holds
      return jv_null();
  }
}

// A number as the interpreter prints it, read back: whole numbers of up to 15 digits directly,
// anything else (fractions, exponents, NaN as null, infinities as the largest double) through
// the interpreter's own printer, so the digits are the ones jq would show.
JsonValue number_from_jv(jv number) {  // takes `number`
  const double d = jv_number_value(number);
  if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) {
    jv_free(number);
    return d < 0 ? JsonValue(static_cast<std::int64_t>(d)) : JsonValue(static_cast<std::uint64_t>(d));
  }
  Jv dumped(jv_dump_string(number, 0));
  std::string_view text(jv_string_value(dumped.get()),
                        static_cast<std::size_t>(jv_string_length_bytes(dumped.copy())));
  JsonValue parsed = JsonValue::parse(text, nullptr, false);
  return parsed.is_discarded() ? JsonValue() : parsed;
}

std::string string_from_jv(jv text) {  // borrows `text`
  return std::string(jv_string_value(text), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(text))));
}

// One result, walked directly rather than printed by the interpreter and parsed again (which
// cost more than the filter itself on a large value such as `.`).
JsonValue read_result(jv value) {  // takes `value`
  switch (jv_get_kind(value)) {
    case JV_KIND_TRUE:
      jv_free(value);
      return true;
    case JV_KIND_FALSE:
      jv_free(value);
      return false;
    case JV_KIND_NUMBER:
      return number_from_jv(value);
    case JV_KIND_STRING: {
      JsonValue out = string_from_jv(value);
      jv_free(value);
      return out;
    }
    case JV_KIND_ARRAY: {
      JsonValue out = JsonValue::array();
      const int length = jv_array_length(jv_copy(value));
      out.get_ref<JsonValue::array_t&>().reserve(static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i) out.push_back(read_result(jv_array_get(jv_copy(value), i)));
      jv_free(value);
      return out;
    }
    case JV_KIND_OBJECT: {
      JsonValue out = JsonValue::object();
      for (int it = jv_object_iter(value); jv_object_iter_valid(value, it);
           it = jv_object_iter_next(value, it)) {
        Jv key(jv_object_iter_key(value, it));
        out[string_from_jv(key.get())] = read_result(jv_object_iter_value(value, it));
      }
      jv_free(value);
      return out;
    }
    default:  // null; the interpreter yields no invalid value as a result
      jv_free(value);
      return nullptr;
  }
}

}  // namespace

Result<std::vector<JsonValue>> run(std::string_view filter, const JsonValue& input) {
  std::string program(kPrelude);
  program += filter;

  State state;
  if (state.get() == nullptr) return fail("--jq: the jq interpreter could not start");
  std::vector<std::string> messages;
  jq_set_error_cb(state.get(), collect_message, &messages);

  if (!jq_compile(state.get(), program.c_str())) {
    std::string first;
    for (const auto& message : messages) {
      if (!is_count_line(message)) {
        first = message;
        break;
      }
    }
    // Loading and compiling are one call in libjq; what compiling adds is names that are
    // not defined (functions, variables, labels).
    const bool compile = first.find(" is not defined") != std::string::npos;
    return usage("--jq `" + std::string(filter) + "` does not " +
                 (compile ? "compile: " : "parse: ") + detail_of(first));
  }

  jv parsed = to_jv(input, 0);
  // Handing an invalid value on to the interpreter aborts the process.
  if (!jv_is_valid(parsed)) return fail("--jq: " + text_of(jv_invalid_get_msg(parsed)));

  jq_start(state.get(), parsed, 0);
  std::vector<JsonValue> results;
  for (;;) {
    jv next = jq_next(state.get());
    if (jv_is_valid(next)) {
      results.push_back(read_result(next));
      continue;
    }
    if (jv_invalid_has_msg(jv_copy(next))) {
      return fail("--jq `" + std::string(filter) + "`: " + describe_error(jv_invalid_get_msg(next)));
    }
    jv_free(next);
    break;
  }
  if (jq_halted(state.get())) {
    // The process may not end below main, so a halt ends the filter with nothing printed, and
    // halt_error with an error that carries jq's exit status and its message as jq writes it:
    // a text as it is, anything else as JSON on a line.
    Jv code(jq_get_exit_code(state.get()));
    Jv message(jq_get_error_message(state.get()));
    std::uint8_t status = 0;
    if (jv_is_valid(code.get())) {
      status = jv_get_kind(code.get()) == JV_KIND_NUMBER
                   ? static_cast<std::uint8_t>(static_cast<int>(jv_number_value(code.get())) & 0xFF)
                   : 5;
    }
    std::string said;
    if (jv_get_kind(message.get()) == JV_KIND_STRING) {
      said = text_of(message.copy());
    } else if (jv_is_valid(message.get()) && jv_get_kind(message.get()) != JV_KIND_NULL) {
      said = text_of(message.copy()) + "\n";
    }
    if (status == 0 && said.empty()) return std::vector<JsonValue>{};
    return std::unexpected(Error::with_status(std::move(said), status));
  }
  return results;
}

std::string render(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

}  // namespace skiv::jq

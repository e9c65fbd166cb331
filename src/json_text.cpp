#include "json_text.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "terminal.hpp"

namespace skiv::json_text {
namespace {

namespace dom = simdjson::dom;

// A printed answer is handed on in pieces of this size, so a large one is never held twice.
constexpr std::size_t kPiece = std::size_t{1} << 20;

// One parser for each thread, kept for the life of the thread: its buffers grow to the largest
// answer and are reused.
dom::parser& parser() {
  // Nesting is limited as the jq interpreter's reader limits it (a failure to allocate here
  // shows again on the first parse).
  thread_local dom::parser instance(simdjson::SIMDJSON_MAXSIZE_BYTES);
  thread_local bool ready = false;
  if (!ready) {
    [[maybe_unused]] auto error = instance.allocate(simdjson::SIMDJSON_PADDING, json::kMaxDepth);
    ready = true;
  }
  return instance;
}

// simdjson's reading of the text: an element, or why there is none. A byte-order mark and
// integers beyond 64 bits are refused by simdjson but not by the nlohmann reader.
struct Parse {
  simdjson::error_code error = simdjson::SUCCESS;
  dom::element root;
};

// The nlohmann reader reads `-0` as the integer 0 and `-0.0` as a double; simdjson reads both
// as the double -0, and its parse does not keep the text. A number `-0` (no fraction, no
// exponent) anywhere sends the text to the nlohmann reader; a text that only looks like one
// (`"a-0"`) costs a slower read, never a different one.
bool has_negative_zero_integer(std::string_view text) {
  for (std::size_t at = text.find("-0"); at != std::string_view::npos;
       at = text.find("-0", at + 2)) {
    const char next = at + 2 < text.size() ? text[at + 2] : ' ';
    if (next != '.' && next != 'e' && next != 'E' && (next < '0' || next > '9')) return true;
  }
  return false;
}

Parse parse_fast(const std::string& text) {
  Parse out;
  if (has_negative_zero_integer(text)) {
    out.error = simdjson::NUMBER_ERROR;
    return out;
  }
  out.error = parser().parse(text).get(out.root);
  return out;
}

bool refused_but_valid_maybe(simdjson::error_code error) {
  return error != simdjson::SUCCESS && error != simdjson::DEPTH_ERROR;
}

// The nlohmann reader, where simdjson gave up: it accepts what simdjson refuses of the JSON the
// program reads, and decides what is not JSON.
Read read_slow(const std::string& text) {
  if (json::nests_too_deep(text)) return {Verdict::too_deep, {}};
  JsonValue value = JsonValue::parse(text, nullptr, false);
  if (value.is_discarded()) return {Verdict::not_json, {}};
  return {Verdict::json, std::move(value)};
}

JsonValue to_value(dom::element element) {
  switch (element.type()) {
    case dom::element_type::OBJECT: {
      JsonValue object = JsonValue::object();
      auto& members = object.get_ref<JsonValue::object_t&>();
      for (auto field : dom::object(element)) {
        // A key given twice keeps its last value, as the nlohmann reader does.
        members.insert_or_assign(std::string(field.key), to_value(field.value));
      }
      return object;
    }
    case dom::element_type::ARRAY: {
      dom::array items(element);
      JsonValue array = JsonValue::array();
      auto& elements = array.get_ref<JsonValue::array_t&>();
      elements.reserve(items.size());
      for (auto item : items) elements.push_back(to_value(item));
      return array;
    }
    case dom::element_type::STRING:
      return JsonValue(std::string(element.get_string().value_unsafe()));
    case dom::element_type::INT64: {
      // The nlohmann reader keeps a number without a sign as unsigned.
      const std::int64_t value = element.get_int64().value_unsafe();
      if (value >= 0) return JsonValue(static_cast<std::uint64_t>(value));
      return JsonValue(value);
    }
    case dom::element_type::UINT64:
      return JsonValue(element.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE:
      return JsonValue(element.get_double().value_unsafe());
    case dom::element_type::BOOL:
      return JsonValue(element.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE:
      break;
  }
  return JsonValue();
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  std::array<char, 24> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

// The members of an object in byte order of their keys, a key given twice once with its last
// value; one list per nesting level, reused.
using Members = std::vector<std::pair<std::string_view, dom::element>>;

void sorted_members(dom::object object, Members& members) {
  members.clear();
  for (auto field : object) members.emplace_back(field.key, field.value);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of equal keys, now side by side in the order given, the last one stays.
  auto kept = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->first == it->first) continue;
    *kept++ = *it;
  }
  members.erase(kept, members.end());
}

// Prints elements as nlohmann's dump does, keys sorted, flushing whole pieces to the writer.
class Printer {
 public:
  Printer(Style style, JqNumber jq_number, const Writer& write)
      : pretty_(style == Style::pretty), jq_number_(jq_number), write_(write) {
    out_.reserve(kPiece + 4096);
  }

  Status element(dom::element value, std::size_t depth = 0) {
    switch (value.type()) {
      case dom::element_type::OBJECT:
        return object(dom::object(value), depth);
      case dom::element_type::ARRAY:
        return array(dom::array(value), depth);
      case dom::element_type::STRING:
        append_string(out_, value.get_string().value_unsafe());
        break;
      case dom::element_type::INT64:
        if (jq_number_ != nullptr) {
          jq_number_(out_, static_cast<double>(value.get_int64().value_unsafe()));
        } else {
          append_integer(out_, value.get_int64().value_unsafe());
        }
        break;
      case dom::element_type::UINT64:
        if (jq_number_ != nullptr) {
          jq_number_(out_, static_cast<double>(value.get_uint64().value_unsafe()));
        } else {
          append_integer(out_, value.get_uint64().value_unsafe());
        }
        break;
      case dom::element_type::DOUBLE:
        if (jq_number_ != nullptr) {
          jq_number_(out_, value.get_double().value_unsafe());
        } else {
          append_double(out_, value.get_double().value_unsafe());
        }
        break;
      case dom::element_type::BOOL:
        out_ += value.get_bool().value_unsafe() ? "true" : "false";
        break;
      case dom::element_type::NULL_VALUE:
        out_ += "null";
        break;
    }
    return spill();
  }

  void raw(std::string_view text) { out_ += text; }

  Status finish() {
    Status status = write_(out_);
    out_.clear();
    return status;
  }

 private:
  Status object(dom::object value, std::size_t depth) {
    if (members_.size() <= depth) members_.resize(depth + 1);
    sorted_members(value, members_[depth]);
    if (members_[depth].empty()) {
      out_ += "{}";
      return {};
    }
    out_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < members_[depth].size(); ++i) {
      // members_ may grow while a member prints: index it again each time.
      auto [key, member] = members_[depth][i];
      if (!first) out_ += ',';
      first = false;
      line_break(depth + 1);
      append_string(out_, key);
      out_ += pretty_ ? ": " : ":";
      SKIV_TRY(element(member, depth + 1));
    }
    line_break(depth);
    out_ += '}';
    return {};
  }

  Status array(dom::array value, std::size_t depth) {
    if (value.size() == 0) {
      out_ += "[]";
      return {};
    }
    out_ += '[';
    bool first = true;
    for (auto item : value) {
      if (!first) out_ += ',';
      first = false;
      line_break(depth + 1);
      SKIV_TRY(element(item, depth + 1));
    }
    line_break(depth);
    out_ += ']';
    return {};
  }

  void line_break(std::size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
  }

  Status spill() {
    if (out_.size() < kPiece) return {};
    return finish();
  }

  bool pretty_;
  JqNumber jq_number_;
  const Writer& write_;
  std::string out_;
  std::vector<Members> members_;
};

// The results of a plain path, or nothing when jq must decide.
std::optional<std::vector<std::optional<dom::element>>> evaluate(
    dom::element root, const std::vector<PathStep>& path) {
  using Kind = PathStep::Kind;
  // An empty optional is jq's null where the path found nothing.
  std::vector<std::optional<dom::element>> current{root};
  std::vector<std::optional<dom::element>> next;
  for (const PathStep& step : path) {
    next.clear();
    for (const auto& value : current) {
      const bool null = !value || value->is_null();
      switch (step.kind) {
        case Kind::field: {
          if (null) {
            next.emplace_back();
            break;
          }
          if (!value->is_object()) return std::nullopt;
          std::optional<dom::element> found;
          for (auto field : dom::object(*value)) {
            if (field.key == step.name) found = field.value;  // the last of a key given twice
          }
          next.push_back(found);
          break;
        }
        case Kind::each:
          if (null || !value->is_array()) return std::nullopt;
          for (auto item : dom::array(*value)) next.emplace_back(item);
          break;
        case Kind::index: {
          if (null) {
            next.emplace_back();
            break;
          }
          if (!value->is_array()) return std::nullopt;
          auto item = dom::array(*value).at(step.index);
          if (item.error() == simdjson::SUCCESS) {
            next.emplace_back(item.value_unsafe());
          } else {
            next.emplace_back();
          }
          break;
        }
      }
    }
    current.swap(next);
  }
  return current;
}

}  // namespace

std::size_t reserve_for_parse(std::size_t size) { return size + simdjson::SIMDJSON_PADDING; }

bool is_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

Read read(const std::string& text) {
  Parse fast = parse_fast(text);
  if (fast.error == simdjson::SUCCESS) return {Verdict::json, to_value(fast.root)};
  if (fast.error == simdjson::DEPTH_ERROR) return {Verdict::too_deep, {}};
  return read_slow(text);
}

Result<Verdict> print(const std::string& text, Style style, const Writer& write) {
  Parse fast = parse_fast(text);
  if (fast.error == simdjson::DEPTH_ERROR) return Verdict::too_deep;
  if (refused_but_valid_maybe(fast.error)) {
    Read slow = read_slow(text);
    if (slow.verdict != Verdict::json) return slow.verdict;
    SKIV_TRY(write(slow.value.dump(style == Style::pretty ? 2 : -1, ' ', false,
                                   JsonValue::error_handler_t::replace) +
                   "\n"));
    return Verdict::json;
  }
  Printer printer(style, nullptr, write);
  SKIV_TRY(printer.element(fast.root));
  printer.raw("\n");
  SKIV_TRY(printer.finish());
  return Verdict::json;
}

Result<PathOutcome> print_path(const std::string& text, const std::vector<PathStep>& path,
                               JqNumber number, bool sanitise_texts, const Writer& write) {
  Parse fast = parse_fast(text);
  if (fast.error == simdjson::DEPTH_ERROR) return PathOutcome::too_deep;
  if (fast.error != simdjson::SUCCESS) {
    // What simdjson refuses, jq's own reader decides on.
    return PathOutcome::for_jq;
  }
  auto results = evaluate(fast.root, path);
  if (!results) return PathOutcome::for_jq;
  Printer printer(Style::compact, number, write);
  for (const auto& result : *results) {
    if (!result) {
      printer.raw("null\n");
    } else if (result->is_string()) {
      // A text result is printed bare: no longer JSON-escaped, so sanitised on a terminal.
      std::string_view bare = result->get_string().value_unsafe();
      printer.raw(sanitise_texts ? terminal::sanitize(bare) : std::string(bare));
      printer.raw("\n");
    } else {
      SKIV_TRY(printer.element(*result));
      printer.raw("\n");
    }
  }
  SKIV_TRY(printer.finish());
  return PathOutcome::done;
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  const char* run = text.data();
  const char* end = run + text.size();
  const char* at = run;
  while (at < end) {
    // Eight bytes at a time while none of them needs an escape (a control character, the
    // quote or the backslash): most texts are copied whole.
    if (end - at >= 8) {
      constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
      constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
      std::uint64_t word;
      std::memcpy(&word, at, 8);
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t slash = word ^ (kOnes * '\\');
      const std::uint64_t special =
          ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash);
      if ((special & kHigh) == 0) {
        at += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(*at);
    ++at;
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(run, at - 1);
    run = at;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(run, end);
  out += '"';
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  std::array<char, 64> buffer;
  char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), end);
}

}  // namespace skiv::json_text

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
constexpr std::size_t kPiece = std::size_t{256} << 10;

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
  // Equal keys keep their order: the parse writes keys to its text buffer in document order.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first
                              : std::less<const char*>()(a.first.data(), b.first.data());
  });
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

namespace od = simdjson::ondemand;

// Prints an answer straight from its bytes, without building the parse's tape or copying its
// texts: simdjson's on-demand reader walks the text twice, once to check all of it (nothing is
// written for an answer that turns out not to be JSON) and once to print. An object's members
// are printed into a buffer of their depth and put in the order of their keys when the object
// ends; an array's items go straight on.
class StreamPrinter {
 public:
  StreamPrinter(Style style, const Writer& write)
      : pretty_(style == Style::pretty), write_(write), levels_(json::kMaxDepth) {}

  // The on-demand reader's verdict on all of the text, `doc` left on it; nothing when it cannot
  // settle it (the text is not JSON, or holds what only the nlohmann reader takes): the tape
  // reader decides then.
  std::optional<Verdict> check(const std::string& text, od::document& doc) {
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING) return std::nullopt;
    od::parser& reader = stream_parser();
    if (reader.iterate(text.data(), text.size(), text.capacity()).get(doc) != simdjson::SUCCESS) {
      return std::nullopt;
    }
    od::json_type type;
    if (doc.type().get(type) != simdjson::SUCCESS ||
        (type != od::json_type::array && type != od::json_type::object)) {
      return std::nullopt;  // a lone scalar is small: the tape reader takes it
    }
    od::value root;
    if (doc.get_value().get(root) != simdjson::SUCCESS) return std::nullopt;
    std::string unused;
    simdjson::error_code checked = walk<false>(root, 0, unused);
    if (checked == simdjson::DEPTH_ERROR) return Verdict::too_deep;
    // Anything after the value is not JSON; the tape reader says so.
    if (checked != simdjson::SUCCESS || doc.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return std::nullopt;
    }
    return Verdict::json;
  }

  // Nothing when the on-demand reader cannot settle it; nothing was written then.
  Result<std::optional<Verdict>> print(const std::string& text) {
    od::document doc;
    std::optional<Verdict> checked = check(text, doc);
    if (checked != Verdict::json) return checked;

    doc.rewind();
    out_.reserve(kPiece + 4096);
    od::value root;
    if (doc.get_value().get(root) != simdjson::SUCCESS ||
        walk<true>(root, 0, out_) != simdjson::SUCCESS) {
      SKIV_TRY(written_);
      // The first walk read all of it; a second that differs is a fault of the reader.
      return fail("Could not print the answer: the JSON reader changed its mind");
    }
    out_ += '\n';
    SKIV_TRY(write_(out_));
    return Verdict::json;
  }

 private:
  struct Member {
    std::size_t key_at, key_size, value_at, value_end;
  };
  // The members of the object being printed at one depth.
  struct Level {
    std::string keys;
    std::string values;
    std::vector<Member> members;
  };

  static od::parser& stream_parser() {
    thread_local od::parser instance;
    return instance;
  }

  template <bool Print>
  simdjson::error_code walk(od::value value, std::size_t depth, std::string& out) {
    od::json_type type;
    if (auto error = value.type().get(type)) return error;
    switch (type) {
      case od::json_type::array:
        return array<Print>(value, depth, out);
      case od::json_type::object:
        return object<Print>(value, depth, out);
      case od::json_type::string:
        return string<Print>(value, out);
      case od::json_type::number:
        return number<Print>(value, out);
      case od::json_type::boolean: {
        bool truth = false;
        if (auto error = value.get_bool().get(truth)) return error;
        if constexpr (Print) out += truth ? "true" : "false";
        return simdjson::SUCCESS;
      }
      case od::json_type::null: {
        bool null = false;
        if (auto error = value.is_null().get(null)) return error;
        if (!null) return simdjson::INCORRECT_TYPE;
        if constexpr (Print) out += "null";
        return simdjson::SUCCESS;
      }
    }
    return simdjson::INCORRECT_TYPE;
  }

  template <bool Print>
  simdjson::error_code string(od::value value, std::string& out) {
    // The text between the quotes (the token runs on over white space to the next mark). The
    // first pass of the reader has checked its UTF-8 and that no control character is bare;
    // only a text with escapes needs them read.
    std::string_view token = value.raw_json_token();
    std::string_view inside = token.substr(1, token.rfind('"') - 1);
    if (written_as_is(inside)) {
      // Taken without unescaping, but taken: a value left unread would be skipped over, and
      // what a skip passes over is not checked.
      od::raw_json_string taken;
      if (auto error = value.get_raw_json_string().get(taken)) return error;
      if constexpr (Print) {
        out += '"';
        out += inside;
        out += '"';
      }
      return simdjson::SUCCESS;
    }
    if (auto error = value.get_string().get(inside)) return error;
    if constexpr (Print) append_string(out, inside);
    return simdjson::SUCCESS;
  }

  // True when the text between a string's quotes is what append_string would write for it:
  // every escape in the form it writes (\" \\ \b \f \n \r \t, else \u00xx in lower case
  // for a control character). The reader has checked the rest: UTF-8, and no bare control
  // character or quote.
  static bool written_as_is(std::string_view inside) {
    for (std::size_t at = inside.find('\\'); at != std::string_view::npos;
         at = inside.find('\\', at)) {
      if (at + 1 >= inside.size()) return false;
      const char kind = inside[at + 1];
      if (std::string_view("\"\\bfnrt").find(kind) != std::string_view::npos) {
        at += 2;
        continue;
      }
      if (kind != 'u' || at + 6 > inside.size() || inside[at + 2] != '0' ||
          inside[at + 3] != '0' || (inside[at + 4] != '0' && inside[at + 4] != '1')) {
        return false;
      }
      const char last = inside[at + 5];
      int low = 0;
      if (last >= '0' && last <= '9') {
        low = last - '0';
      } else if (last >= 'a' && last <= 'f') {
        low = last - 'a' + 10;
      } else {
        return false;
      }
      const int code = (inside[at + 4] - '0') * 16 + low;
      if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
      at += 6;
    }
    return true;
  }

  template <bool Print>
  simdjson::error_code number(od::value value, std::string& out) {
    // The number is read from its own text: the on-demand reader's numbers are wrong for long
    // mantissas. Its getter only takes the value, so nothing is skipped over unchecked.
    std::string_view token = value.raw_json_token();
    token = token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
    double taken = 0;
    if (auto error = value.get_double().get(taken)) return error;
    if (!is_json_number(token)) return simdjson::NUMBER_ERROR;
    if (token.find_first_of(".eE") != std::string_view::npos) {
      // Beyond a double's range, either way, the tape reader decides as the nlohmann reader
      // would.
      double d = 0;
      auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), d);
      if (error != std::errc() || end != token.data() + token.size()) return simdjson::NUMBER_ERROR;
      if constexpr (Print) append_double(out, d);
      return simdjson::SUCCESS;
    }
    // A whole number within 64 bits is printed as written (`-0` as 0, the integer the nlohmann
    // reader makes of it); beyond them that reader takes a double, and the tape reader decides.
    bool fits = false;
    if (token.front() == '-') {
      std::int64_t whole = 0;
      auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), whole);
      fits = error == std::errc() && end == token.data() + token.size();
    } else {
      std::uint64_t whole = 0;
      auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), whole);
      fits = error == std::errc() && end == token.data() + token.size();
    }
    if (!fits) return simdjson::NUMBER_ERROR;
    if constexpr (Print) out += token == "-0" ? std::string_view("0") : token;
    return simdjson::SUCCESS;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  static bool is_json_number(std::string_view text) {
    std::size_t at = 0;
    auto digits = [&] {
      const std::size_t from = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      return at > from;
    };
    if (at < text.size() && text[at] == '-') ++at;
    if (at < text.size() && text[at] == '0') {
      ++at;
    } else if (!digits()) {
      return false;
    }
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!digits()) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
      ++at;
      if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
      if (!digits()) return false;
    }
    return at == text.size();
  }

  template <bool Print>
  simdjson::error_code array(od::value value, std::size_t depth, std::string& out) {
    if (depth >= json::kMaxDepth) return simdjson::DEPTH_ERROR;
    od::array items;
    if (auto error = value.get_array().get(items)) return error;
    if constexpr (Print) out += '[';
    bool empty = true;
    for (auto item : items) {
      od::value element;
      if (auto error = item.get(element)) return error;
      if constexpr (Print) {
        if (!empty) out += ',';
        line_break(out, depth + 1);
      }
      empty = false;
      if (auto error = walk<Print>(element, depth + 1, out)) return error;
      if constexpr (Print) {
        // Whole items of the outermost array go on as they are done.
        if (depth == 0 && out.size() >= kPiece) {
          written_ = write_(out);
          if (!written_) return simdjson::IO_ERROR;
          out.clear();
        }
      }
    }
    if constexpr (Print) {
      if (!empty) line_break(out, depth);
      out += ']';
    }
    return simdjson::SUCCESS;
  }

  template <bool Print>
  simdjson::error_code object(od::value value, std::size_t depth, std::string& out) {
    if (depth >= json::kMaxDepth) return simdjson::DEPTH_ERROR;
    od::object fields;
    if (auto error = value.get_object().get(fields)) return error;
    Level& level = levels_[depth];
    if constexpr (Print) {
      level.keys.clear();
      level.values.clear();
      level.members.clear();
    }
    for (auto field : fields) {
      od::field member;
      if (auto error = std::move(field).get(member)) return error;
      // A key without escapes is read where it stands (the reader has found its closing quote).
      const char* raw = member.key().raw();
      const char* end = raw;
      while (*end != '"' && *end != '\\') ++end;
      std::string_view key(raw, static_cast<std::size_t>(end - raw));
      if (*end == '\\') {
        if (auto error = member.unescaped_key().get(key)) return error;
      }
      if constexpr (Print) {
        level.members.push_back({level.keys.size(), key.size(), level.values.size(), 0});
        level.keys += key;
      }
      if (auto error = walk<Print>(member.value(), depth + 1, level.values)) return error;
      if constexpr (Print) level.members.back().value_end = level.values.size();
    }
    if constexpr (Print) emit_object(level, depth, out);
    return simdjson::SUCCESS;
  }

  // The members in byte order of their keys, a key given twice once with its last value.
  void emit_object(Level& level, std::size_t depth, std::string& out) {
    auto key = [&](const Member& m) { return std::string_view(level.keys).substr(m.key_at, m.key_size); };
    auto& members = level.members;
    auto before = [&](const Member& a, const Member& b) { return key(a) < key(b); };
    if (!std::is_sorted(members.begin(), members.end(), before)) {
      // Equal keys keep the order they came in (their place in `keys`).
      std::sort(members.begin(), members.end(), [&](const Member& a, const Member& b) {
        return key(a) != key(b) ? key(a) < key(b) : a.key_at < b.key_at;
      });
    }
    if (members.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && key(members[i + 1]) == key(members[i])) continue;
      if (!first) out += ',';
      first = false;
      line_break(out, depth + 1);
      append_string(out, key(members[i]));
      out += pretty_ ? ": " : ":";
      out.append(level.values, members[i].value_at, members[i].value_end - members[i].value_at);
    }
    line_break(out, depth);
    out += '}';
  }

  void line_break(std::string& out, std::size_t depth) const {
    if (!pretty_) return;
    out += '\n';
    out.append(depth * 2, ' ');
  }

  bool pretty_;
  const Writer& write_;
  std::string out_;
  Status written_;
  std::vector<Level> levels_;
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
  StreamPrinter streaming(style, write);
  SKIV_TRY_ASSIGN(auto streamed, streaming.print(text));
  if (streamed) return *streamed;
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

Verdict check(const std::string& text) {
  // The on-demand walk reads the text in place; the tape and the nlohmann reader are for what
  // it leaves open.
  const Writer unused = [](std::string_view) -> Status { return {}; };
  StreamPrinter streaming(Style::compact, unused);
  od::document doc;
  if (auto verdict = streaming.check(text, doc)) return *verdict;
  Parse fast = parse_fast(text);
  if (fast.error == simdjson::SUCCESS) return Verdict::json;
  if (fast.error == simdjson::DEPTH_ERROR) return Verdict::too_deep;
  if (json::nests_too_deep(text)) return Verdict::too_deep;
  return JsonValue::accept(text) ? Verdict::json : Verdict::not_json;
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

void append_compact(std::string& out, const JsonValue& value) {
  using Type = JsonValue::value_t;
  struct Open {
    const JsonValue* container;
    JsonValue::const_iterator next;
  };
  std::vector<Open> open;
  // Writes a scalar, or the opening of a container, which is then worked through from `open`.
  auto enter = [&](const JsonValue& v) {
    switch (v.type()) {
      case Type::array:
      case Type::object:
        if (v.empty()) {
          out += v.is_array() ? "[]" : "{}";
        } else {
          out += v.is_array() ? '[' : '{';
          open.push_back({&v, v.begin()});
        }
        return;
      case Type::string:
        append_string(out, v.get_ref<const std::string&>());
        return;
      case Type::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
      case Type::number_integer:
        append_integer(out, v.get<std::int64_t>());
        return;
      case Type::number_unsigned:
        append_integer(out, v.get<std::uint64_t>());
        return;
      case Type::number_float:
        append_double(out, v.get<double>());
        return;
      default:  // null, and kinds a value read from JSON never holds
        out += "null";
        return;
    }
  };
  enter(value);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->end()) {
      out += top.container->is_array() ? ']' : '}';
      open.pop_back();
      continue;
    }
    if (top.next != top.container->begin()) out += ',';
    auto item = top.next++;
    if (top.container->is_object()) {
      append_string(out, item.key());
      out += ':';
    }
    enter(*item);  // may grow `open`: `top` is not used after it
  }
}

}  // namespace skiv::json_text

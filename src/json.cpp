/*
 * Implements the shared JSON readers on top of nlohmann::json, with member as the base lookup that
 * text_member, member_or_null and most readers below are built from, so a value of the wrong kind
 * falls through to null or nothing instead of throwing. nests_too_deep is a separate byte scan
 * over raw text. The list filters edit vectors in place with std::erase_if, keeping the survivors
 * in their order.
 */
#include "json.hpp"

#include <algorithm>

#include "textutil.hpp"

namespace skiv::json {

// Counts only brackets and braces; on a quote it skips to the closing quote, stepping two bytes
// past each backslash so an escaped quote does not end the string: in `["a\"]"]` the `\"` is
// jumped, the `]` after it stays inside the string, and depth peaks at 1.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char c = *at++;
    if (c == '[' || c == '{') {
      // Returns on the first opener past the limit: with kMaxDepth at 256, the 257th unclosed
      // opener ends the scan without reading the rest.
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == '"') {
      while (at < end && *at != '"') at += *at == '\\' ? 2 : 1;
      ++at;
    }
  }
  return false;
}

const JsonValue* member(const JsonValue& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

const JsonValue& member_or_null(const JsonValue& value, std::string_view key) {
  static const JsonValue kNull;
  const JsonValue* found = member(value, key);
  return found != nullptr ? *found : kNull;
}

const std::string* text_member(const JsonValue& value, std::string_view key) {
  const JsonValue* m = member(value, key);
  return m != nullptr && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

namespace {

// Moves each element out, leaving the source array's elements moved-from; callers hold `array` by
// value, so nothing else sees them.
std::vector<JsonValue> take_elements(JsonValue& array) {
  auto& elements = array.get_ref<JsonValue::array_t&>();
  return std::vector<JsonValue>(std::make_move_iterator(elements.begin()),
                                std::make_move_iterator(elements.end()));
}

}  // namespace

std::optional<std::uint64_t> as_u64(const JsonValue& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A parsed non-negative integer is always unsigned; a built one may be signed.
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

std::vector<JsonValue> items_of(JsonValue value, std::string_view field) {
  if (value.is_array()) return take_elements(value);
  if (value.is_object()) {
    // The named field wins over "items"; a field that exists but is no array is passed over, so
    // the search goes on to "items".
    for (std::string_view key : {field, std::string_view("items")}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_array()) return take_elements(*it);
    }
  }
  return {};
}

JsonValue inner_object(JsonValue value, std::string_view field) {
  if (value.is_object()) {
    auto it = value.find(field);
    if (it != value.end() && it->is_object()) return std::move(*it);
  }
  return value;
}

std::string user_login(const JsonValue& value) {
  // An empty text, or an object with neither name, moves on to the next field: {"actor": "",
  // "user": {"login": "bob"}} gives "bob".
  for (std::string_view field : {"actor", "user", "author"}) {
    const JsonValue* m = member(value, field);
    if (m == nullptr) continue;
    const std::string* candidate = nullptr;
    if (m->is_string()) {
      candidate = &m->get_ref<const std::string&>();
    } else if (m->is_object()) {
      candidate = text_member(*m, "username");
      if (candidate == nullptr) candidate = text_member(*m, "login");
    }
    if (candidate != nullptr && !candidate->empty()) return *candidate;
  }
  return "";
}

std::string compact(const JsonValue& value) {
  return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

std::string compact(const JsonValue* value) { return value != nullptr ? compact(*value) : "null"; }

std::optional<JsonValue> cloned_or_null(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  return *value;
}

void retain_by_username(std::vector<JsonValue>& items, std::string_view login) {
  std::erase_if(items, [&](const JsonValue& item) {
    const JsonValue* author = member(item, "author");
    const std::string* username = author != nullptr ? text_member(*author, "username") : nullptr;
    return username == nullptr || !textutil::equals_ascii_nocase(*username, login);
  });
}

void dedup_by_id(std::vector<JsonValue>& items, std::unordered_set<std::string>& seen) {
  std::erase_if(items, [&](const JsonValue& item) {
    const std::string* id = text_member(item, "id");
    // insert returns false for a repeat, which is what erases it; items without an id all share
    // the empty key, so only the first of them stays.
    return !seen.insert(id != nullptr ? *id : std::string()).second;
  });
}

std::optional<std::uint64_t> number_of(const JsonValue& value) {
  if (auto n = as_u64(value)) return n;
  // A negative or fractional number fails as_u64, and member then finds nothing in a non-object,
  // giving nothing.
  if (const JsonValue* number = member(value, "number")) return as_u64(*number);
  return std::nullopt;
}

std::optional<std::string> login_of(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (const std::string* username = text_member(value, "username")) return *username;
  return std::nullopt;
}

bool missing_from_all(std::span<const JsonValue> objects, std::string_view field) {
  return std::none_of(objects.begin(), objects.end(),
                      [&](const JsonValue& object) { return member(object, field) != nullptr; });
}

bool is_open(const JsonValue& value) {
  const std::string* state = text_member(value, "state");
  // A missing or non-text state counts as open; the comparison is exact, so "Closed" counts as
  // open.
  return state == nullptr || (*state != "closed" && *state != "merged");
}

std::optional<std::string> person_name(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  if (const std::string* username = text_member(value, "username")) return *username;
  if (const std::string* name = text_member(value, "name")) return *name;
  return std::nullopt;
}

}  // namespace skiv::json

// The generic JSON value of API answers, and the small readers that handlers share to pick
// answers apart by key. None of them fails or prints: a missing field or a value of the wrong
// type gives the empty or absent result.
//
//   for (auto& issue : json::items_of(std::move(answer), "issues"))
//     rows.push_back({Cell::make(json::user_login(issue)), ...});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace skiv {

// Objects keep their members sorted byte-wise by key, so every object prints with sorted keys.
using JsonValue = nlohmann::json;

}  // namespace skiv

namespace skiv::json {

// The deepest nesting of arrays and objects that the program reads (as jq's own reader does):
// a deeper answer is refused rather than printed or walked, which would exhaust the stack.
constexpr int kMaxDepth = 256;

// True when the JSON text nests arrays and objects more than kMaxDepth deep (brackets inside
// strings do not count). Text that is not JSON gives an answer that means nothing.
bool nests_too_deep(std::string_view text);

// The member `key` of an object; null when the value is no object or has no such member.
const JsonValue* member(const JsonValue& value, std::string_view key);

// The member `key` of an object, or a null value when the value is no object or has no such
// member, so a reader can go on into what it found without a check:
// `json::text_member(json::member_or_null(pull, "author"), "username")`.
const JsonValue& member_or_null(const JsonValue& value, std::string_view key);

// The member `key` of an object when it is a text; null otherwise.
const std::string* text_member(const JsonValue& value, std::string_view key);

// The value as an unsigned 64-bit number when it is an integer from 0 up (no fraction, no
// exponent, not negative); nothing otherwise.
std::optional<std::uint64_t> as_u64(const JsonValue& value);

// The elements of an array value; for an object, the elements of its `field` array, else of
// its "items" array; otherwise none. The elements are moved out of `value`.
std::vector<JsonValue> items_of(JsonValue value, std::string_view field);

// The object held in `field` when `value` is an object whose `field` is an object; otherwise
// `value` unchanged.
JsonValue inner_object(JsonValue value, std::string_view field);

// The person of an item: for "actor", "user" and "author" in turn, the field when it is a text,
// or its "username" text, else its "login" text; the first that is not empty; "" when none.
std::string user_login(const JsonValue& value);

// The value as compact JSON text (bytes that are not UTF-8 replaced), as "#7" shows the number
// the service sent; "null" for no value at all.
std::string compact(const JsonValue& value);
std::string compact(const JsonValue* value);

// A copy of the value, or nothing when there is none; each caller supplies its own default.
std::optional<JsonValue> cloned_or_null(const JsonValue* value);

// Keeps, in order, the items whose "author" object has a "username" text equal to `login`
// (ASCII letters compared without regard to case).
void retain_by_username(std::vector<JsonValue>& items, std::string_view login);

// Keeps, in order, the items whose "id" text is not yet in `seen`, adding each kept id to it.
// Items without an "id" text count as having the empty id.
void dedup_by_id(std::vector<JsonValue>& items, std::unordered_set<std::string>& seen);

// The value itself when it is an unsigned integer, else an object's "number" when that is one.
std::optional<std::uint64_t> number_of(const JsonValue& value);

// The value's text when it is a text, else an object's "username" text.
std::optional<std::string> login_of(const JsonValue& value);

// True when none of the objects has a member named `field` (whatever its value, null too).
bool missing_from_all(std::span<const JsonValue> objects, std::string_view field);

// False when the value is an object whose "state" is "closed" or "merged"; true otherwise.
bool is_open(const JsonValue& value);

// The value's text when it is a text, else an object's "username" text, else its "name" text.
std::optional<std::string> person_name(const JsonValue& value);

}  // namespace skiv::json

// The fast JSON reader and sorted printer against the nlohmann reader and printer they stand in
// for, and the native jq paths against the interpreter.
#include "json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jq.hpp"

namespace skiv {
namespace {

// Answers of every kind the printer must reproduce byte for byte.
const std::vector<std::string> kAnswers = {
    R"({"b":1,"a":[true,false,null,{}],"c":{"z":[],"y":{"x":"\u0000\u001f\"\\\/\b\f\n\r\t"}}})",
    R"({"title":"é ✓ 😀 \u00e9 \ud83d\ude00 \u007f","k":"line\nfeed"})",
    // Escapes written as they stand, and others the printer writes its own way.
    R"(["a\nb\t\"\\\u0001\u001f\u0000", "\u001F\u0008\u000a\/\u0041\u00e9", "\\u0041"])",
    R"([0,-0,1,-1,1.0,-0.0,1e2,1E-7,0.1,2.5,1.5e300,-1.7976931348623157e308,5e-324])",
    R"([1.0,-0.0,1e2,1E-7,0.1,2.5,1.5e300,-1.7976315931348623157e308,5e-324])",
    R"([0.18427387655555888888888888888,-5588888882,123456789.123456789123456789e-5,1E+2,0e0])",
    // 63 bits, 64 bits and beyond: the last are read as doubles, as the nlohmann reader does.
    R"([9223372036854775807,-9223372036854775808,9223372036854775808,18446744073709551615])",
    R"([18446744073709551616,-9223372036854775809,123456789012345678901234567890])",
    // -0 is the integer 0 to the nlohmann reader; -0.0 stays a double, beside texts like "-0".
    R"({"d":"2026-01-02","s":"a-0","n":-0.0,"u":-1e-400,"z":-0e5})",
    R"([-0])",
    R"([1e-400,-1e-400,2.2250738585072011e-308])",
    R"({"z":{"b":2,"a":1,"c":{"y":[{"d":4,"c":3}],"x":null}},"a":[{"b":[],"a":{}}]})",
    R"({"a":1,"b":2,"a":3,"b":{"x":1},"b":[4]})",  // a key given twice keeps its last value
    "\xEF\xBB\xBF{\"bom\":true}",                  // a byte-order mark is skipped
    R"("just a text")",
    " \n 42 \t",
    "[[[[]]],{\"\":{\"\":\"\"}}]",
};

// An answer as the client holds it: with spare room for the reader's padding, which lets the
// printer read it in place; or exactly as large as it is, which sends it through the parse tape.
enum class Room { padded, exact };

std::string held(const std::string& text, Room room) {
  std::string out;
  if (room == Room::padded) out.reserve(json_text::reserve_for_parse(text.size()));
  out.assign(text);
  if (room == Room::exact) out.shrink_to_fit();
  return out;
}

std::string print(const std::string& text, json_text::Style style, Room room = Room::padded) {
  std::string out;
  auto verdict = json_text::print(held(text, room), style, [&](std::string_view piece) -> Status {
    out += piece;
    return {};
  });
  if (!verdict) return "error: " + verdict.error().message;
  if (*verdict != json_text::Verdict::json) return "verdict " + std::to_string(int(*verdict));
  return out;
}

std::string nlohmann_dump(const std::string& text, int indent) {
  return JsonValue::parse(text).dump(indent, ' ', false, JsonValue::error_handler_t::replace) +
         "\n";
}

// The value and the kind of every number in it, which handlers may ask about.
std::string typed(const JsonValue& value) {
  std::string out = value.dump() + " ";
  std::function<void(const JsonValue&)> walk = [&](const JsonValue& v) {
    out += std::to_string(static_cast<int>(v.type()));
    if (v.is_structured()) {
      for (const auto& item : v) walk(item);
    }
  };
  walk(value);
  return out;
}

TEST(JsonText, PrintsTheBytesOfNlohmannsDump) {
  for (const auto& text : kAnswers) {
    for (Room room : {Room::padded, Room::exact}) {
      EXPECT_EQ(print(text, json_text::Style::compact, room), nlohmann_dump(text, -1)) << text;
      EXPECT_EQ(print(text, json_text::Style::pretty, room), nlohmann_dump(text, 2)) << text;
    }
    std::string compact;
    json_text::append_compact(compact, JsonValue::parse(text));
    EXPECT_EQ(compact + "\n", nlohmann_dump(text, -1)) << text;
  }
}

// A value nested far deeper than any answer (a filter's result) is printed without recursion.
TEST(JsonText, PrintsAValueOfAnyDepthCompact) {
  constexpr int kDepth = 200000;
  JsonValue deep = JsonValue::object();
  for (int i = 0; i < kDepth; ++i) {
    deep = i % 2 == 0 ? JsonValue::array({std::move(deep), 1}) : JsonValue{{"k", std::move(deep)}};
  }
  std::string out;
  json_text::append_compact(out, deep);
  std::string want;
  for (int i = kDepth - 1; i >= 0; --i) want += i % 2 == 0 ? "[" : "{\"k\":";
  want += "{}";
  for (int i = 0; i < kDepth; ++i) want += i % 2 == 0 ? ",1]" : "}";
  EXPECT_TRUE(out == want) << out.substr(0, 100);
}

TEST(JsonText, ReadsTheValueOfTheNlohmannReader) {
  for (const auto& text : kAnswers) {
    auto read = json_text::read(text);
    ASSERT_EQ(read.verdict, json_text::Verdict::json) << text;
    for (Room room : {Room::padded, Room::exact}) {
      EXPECT_EQ(json_text::check(held(text, room)), json_text::Verdict::json) << text;
    }
    JsonValue want = JsonValue::parse(text);
    EXPECT_EQ(typed(read.value), typed(want)) << text;
  }
}

TEST(JsonText, RefusesWhatIsNotJsonAndNestingBeyondTheLimit) {
  const struct {
    std::string text;
    json_text::Verdict want;
  } kCases[] = {
      {"", json_text::Verdict::not_json},
      {"<html>", json_text::Verdict::not_json},
      {"[1,2", json_text::Verdict::not_json},
      {"[1] [2]", json_text::Verdict::not_json},
      {"{\"a\":\"\xFF\"}", json_text::Verdict::not_json},  // not UTF-8
      {"\"\\ud800\"", json_text::Verdict::not_json},       // a lone surrogate
      {"\"\\udc00\"", json_text::Verdict::not_json},
      {"\"\\ud800\\u0041\"", json_text::Verdict::not_json},
      {"NaN", json_text::Verdict::not_json},
      // Malformed in the middle or at the end, after much that reads well.
      {"[1,]", json_text::Verdict::not_json},
      {"[,1]", json_text::Verdict::not_json},
      {"[1 2]", json_text::Verdict::not_json},
      {R"({"a":1,})", json_text::Verdict::not_json},
      {R"({"a" 1})", json_text::Verdict::not_json},
      {R"({"a":})", json_text::Verdict::not_json},
      {R"({"a":1 "b":2})", json_text::Verdict::not_json},
      {"{1:2}", json_text::Verdict::not_json},
      {"[tru]", json_text::Verdict::not_json},
      {"[truex]", json_text::Verdict::not_json},
      {"[nul]", json_text::Verdict::not_json},
      {"[nulll]", json_text::Verdict::not_json},
      {"[01]", json_text::Verdict::not_json},
      {"[1.]", json_text::Verdict::not_json},
      {"[-]", json_text::Verdict::not_json},
      {"[1e]", json_text::Verdict::not_json},
      {"[+1]", json_text::Verdict::not_json},
      {R"(["a\x"])", json_text::Verdict::not_json},
      {R"(["\u12"])", json_text::Verdict::not_json},
      {"[\"a\x01\"]", json_text::Verdict::not_json},  // a bare control character
      {R"([{"a":[1,2,{"b":"c"}]},{"a":[1,2,{"b":"c"}]},{"a":[1,2,{"b":"c"})",
       json_text::Verdict::not_json},
      {"[1]]", json_text::Verdict::not_json},
      {R"(["number":1])", json_text::Verdict::not_json},
      {"[1:2]", json_text::Verdict::not_json},
      {R"({"a":1:2})", json_text::Verdict::not_json},
      {R"([{"a":1}:2])", json_text::Verdict::not_json},
      {"[\"a\"\x01]", json_text::Verdict::not_json},
      {"[\"number\":1,\"tls\"\x01\"nae\"::2}]", json_text::Verdict::not_json},
      {"[1] x", json_text::Verdict::not_json},
      {"{\"a\":1}}", json_text::Verdict::not_json},
      {R"(["\ud83d\ude00", "\udc00"])", json_text::Verdict::not_json},
      {"[1e400]", json_text::Verdict::not_json},  // beyond a double, for both readers
      {std::string(256, '[') + std::string(256, ']'), json_text::Verdict::json},
      {std::string(257, '[') + std::string(257, ']'), json_text::Verdict::too_deep},
      // Beyond 64 bits simdjson gives up, and the nlohmann reader still sees the depth.
      {std::string(300, '[') + "1e999999999999999999999" + std::string(300, ']'),
       json_text::Verdict::too_deep},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(json_text::read(c.text).verdict, c.want) << c.text.substr(0, 40);
    for (Room room : {Room::padded, Room::exact}) {
      EXPECT_EQ(json_text::check(held(c.text, room)), c.want) << c.text.substr(0, 40);
      std::string written;
      auto printed = json_text::print(held(c.text, room), json_text::Style::compact,
                                      [&](std::string_view piece) -> Status {
                                        written += piece;
                                        return {};
                                      });
      ASSERT_TRUE(printed.has_value());
      EXPECT_EQ(*printed, c.want) << c.text.substr(0, 40);
      if (c.want != json_text::Verdict::json) {
        EXPECT_EQ(written, "") << c.text.substr(0, 40);
      }
    }
  }
}

TEST(JsonText, ALargeAnswerArrivesWholeInPieces) {
  std::string text = "[";
  for (int i = 0; i < 100000; ++i)
    text += (i ? "," : "") + std::string(R"({"b":"x","a":)") + std::to_string(i) + "}";
  text += "]";
  std::size_t pieces = 0;
  std::string out;
  auto verdict = json_text::print(held(text, Room::padded), json_text::Style::pretty,
                                  [&](std::string_view piece) -> Status {
        ++pieces;
        out += piece;
        return {};
      });
  ASSERT_TRUE(verdict.has_value());
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(out, nlohmann_dump(text, 2));
}

// --jq results: native plain paths against the interpreter, and both against the program's
// earlier road (the value read by nlohmann, run by the interpreter, printed by nlohmann).
std::string run_text(const std::string& filter, const std::string& input, jq::Native native) {
  jq::Prepared prepared(filter, native);
  std::string out;
  auto verdict = jq::run_text(prepared, input, jq::TextResults::as_they_are,
                              [&](std::string_view piece) -> Status {
                                out += piece;
                                return {};
                              });
  if (!verdict)
    return "error " + std::to_string(verdict.error().exit_status()) + ": " +
           verdict.error().message;
  if (*verdict != json_text::Verdict::json) return "verdict " + std::to_string(int(*verdict));
  return out;
}

std::string earlier_road(const std::string& filter, const std::string& input) {
  auto results = jq::run(filter, JsonValue::parse(input));
  if (!results)
    return "error " + std::to_string(results.error().exit_status()) + ": " +
           results.error().message;
  std::string out;
  for (const auto& r : *results) out += jq::render(r) + "\n";
  return out;
}

TEST(JqText, NativePathsGiveTheInterpretersResults) {
  const std::vector<std::string> filters = {".",    ".a",     ".a.b",   ".[]",    ".[].a",
                                            ".[0]", ".[2]",   ".a[1]",  ".[1].b", ".[].a.b",
                                            ".a[]", ".title", ".[0][0]"};
  const std::vector<std::string> inputs = {
      R"({"a":{"b":[1,2,{"c":-0}]},"title":"t\u0000é"})",
      R"([{"a":1,"b":"x"},{"a":{"b":1.5}},{"a":null},{}])",
      R"([[1,2],[3]])",
      R"({"a":[{"b":1},{"b":2e300},{"b":-0.0}]})",
      R"({"a":1,"a":2})",
      R"([18446744073709551615, 9007199254740993, 1e15, 123456789012345.5, 0.1])",
      R"("text")",
      "null",
      "5",
      R"({"a":"x"})",   // .a.b on a text: the interpreter's error
      R"([{"a":[]}])",  // .[].a.b on an array: the interpreter's error
      "\xEF\xBB\xBF{\"a\":1}",
      R"({"b":{"a":1}})",  // .[] on an object: left to the interpreter
  };
  for (const auto& filter : filters) {
    for (const auto& input : inputs) {
      const std::string interpreter = run_text(filter, input, jq::Native::off);
      EXPECT_EQ(run_text(filter, input, jq::Native::allowed), interpreter)
          << filter << " on " << input;
      EXPECT_EQ(earlier_road(filter, input), interpreter) << filter << " on " << input;
    }
  }
}

TEST(JqText, GeneralFiltersAndWhatIsNotJson) {
  const std::string issues = R"([{"number":1,"title":"a"},{"number":2,"title":"b"},{"number":4}])";
  EXPECT_EQ(run_text("map(select(.number % 2 == 0)) | length", issues, jq::Native::allowed), "2\n");
  EXPECT_EQ(run_text("[.[].title] | @tsv", issues, jq::Native::allowed), "a\tb\t\n");
  EXPECT_EQ(run_text(".[] | error(\"no\")", issues, jq::Native::allowed),
            "error 1: --jq `.[] | error(\"no\")`: no");
  EXPECT_EQ(run_text(".a", "<html>", jq::Native::allowed), "verdict 1");
  EXPECT_EQ(run_text("length", "<html>", jq::Native::allowed), "verdict 1");
  EXPECT_EQ(run_text(".", std::string(300, '[') + std::string(300, ']'), jq::Native::allowed),
            "verdict 2");
  EXPECT_EQ(run_text("keys", std::string(300, '[') + std::string(300, ']'), jq::Native::allowed),
            "verdict 2");
  EXPECT_EQ(run_text("{", "{}", jq::Native::allowed).substr(0, 28), "error 2: --jq `{` does not p");
}

}  // namespace
}  // namespace skiv

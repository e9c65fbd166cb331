/*
 * Checks the jq runner: jq::run takes a filter and a JsonValue and returns either the list of
 * results or an error carrying a message, a kind and an exit status, and jq::render turns a result
 * into text. The cases cover the program's own @tsv and @csv beside the interpreter's other
 * formats, and how numbers and keys come back. They also cover the wording and truncation of
 * parse, compile and runtime errors, and depth limits on the input. The last cases check how halt
 * and halt_error map to statuses and that definitions in ~/.jq are loaded.
 */
#include "jq.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/sandbox.hpp"
#include "support/scoped.hpp"

namespace skiv {
namespace {

// Results rendered one a line, or "error: {message}" with the kind's exit status.
std::string describe(const Result<std::vector<JsonValue>>& r) {
  // As the expectations below show, exit_status is 2 for parse and compile failures and 1 for
  // runtime errors, unless halt_error sets it.
  if (!r) {
    return "error " + std::to_string(r.error().exit_status()) + ": " + r.error().message;
  }
  std::string out;
  for (const auto& v : r.value()) out += jq::render(v) + "\n";
  return out;
}

// The input is parsed before the filter runs, so each test input must be valid JSON.
std::string run(std::string_view filter, std::string_view input) {
  return describe(jq::run(filter, JsonValue::parse(input)));
}

// @tsv writes tab, newline, carriage return and backslash as backslash escapes and leaves quotes
// alone. @csv quotes each string, doubling inner quotes, and leaves newlines raw. In both, null is
// an empty cell, numbers and booleans are bare, objects and arrays are compact JSON, and non-ASCII
// text passes through. An empty row gives an empty line, and a format before an interpolated
// string applies to each interpolated value.
TEST(Jq, FormatsTsvAndCsvAsTheProgramDefinesThem) {
  const struct {
    std::string_view filter, input, want;
  } kCases[] = {
      {".[] | [.number, .title] | @tsv",
       R"([{"number":1,"title":"a\tb"},{"number":2,"title":"plain"}])", "1\ta\\tb\n2\tplain\n"},
      {"@tsv", R"(["line\nfeed","cr\r","back\\slash","q\"uote",null,3,1.5,true,{"a":[1]},[],"é✓"])",
       "line\\nfeed\tcr\\r\tback\\\\slash\tq\"uote\t\t3\t1.5\ttrue\t{\"a\":[1]}\t[]\té✓\n"},
      {"@csv", R"(["say \"hi\"",null,3,"a,b","two\nlines",false,{"k":"v"},"é"])",
       "\"say \"\"hi\"\"\",,3,\"a,b\",\"two\nlines\",false,{\"k\":\"v\"},\"é\"\n"},
      {"@tsv", "[]", "\n"},
      {"@csv", "[null]", "\n"},
      {"@tsv \"row: \\(.)\"", R"(["a\tb"])", "row: a\\tb\n"},
      // The other formats are the interpreter's own.
      {"@base64, @json, @html, @text, @uri", R"("<a b>")",
       "PGEgYj4=\n\"<a b>\"\n&lt;a b&gt;\n<a b>\n%3Ca%20b%3E\n"},
      {"@sh", R"(["it's"])", "'it'\\''s'\n"},
  };
  for (auto [filter, input, want] : kCases) EXPECT_EQ(run(filter, input), want) << filter;
}

// Each repetition adds one escape to the @tsv output (the tab) and one doubled quote to the @csv
// output. So 10000 repetitions lengthen both by 10000, and @csv adds 2 more for its enclosing
// quotes.
TEST(Jq, FormatsStayLinearOnLongCells) {
  // Chains of gsub are quadratic in jq 1.6: this would take seconds.
  std::string cell;
  for (int i = 0; i < 10000; ++i) cell += "a\tb\"";
  // The input holds one row of one cell, so .[] yields that row once and the array collects both
  // formatted strings.
  auto r = jq::run("[.[] | @tsv, @csv]", JsonValue::array({JsonValue::array({cell})}));
  ASSERT_TRUE(r.has_value()) << r.error().message;
  const auto& both = r->front();
  EXPECT_EQ(both[0].get<std::string>().size(), cell.size() + 10000);
  EXPECT_EQ(both[1].get<std::string>().size(), cell.size() + 10000 + 2);
}

// Keys come out sorted at every level, and empty yields nothing at all. Integers up to 1e15 stay
// whole, while 1e17 takes exponent form. -0 prints as 0, an overflow to infinity prints the
// largest double, and nan prints null.
TEST(Jq, ResultsComeBackAsJsonValues) {
  const struct {
    std::string_view filter, input, want;
  } kCases[] = {
      {".title", R"({"title":"Crash \"x\""})", "Crash \"x\"\n"},
      {".labels", R"({"labels":["a","b"]})", "[\"a\",\"b\"]\n"},
      {"{z: 1, a: 2, m: {y: 1, b: 2}}", "null", "{\"a\":2,\"m\":{\"b\":2,\"y\":1},\"z\":1}\n"},
      {"empty", "[1]", ""},
      {".[]", "[1, 2.5, null, true]", "1\n2.5\nnull\ntrue\n"},
      {". * 1", "100", "100\n"},
      // Whole numbers stay whole; the rest read as jq prints them.
      {"[999999999999999, 1e15, 1e17, -5, -0, 2.5, -0.1, 1e300 * 1e300, nan]", "null",
       "[999999999999999,1000000000000000,1e+17,-5,0,2.5,-0.1,1.7976931348623157e+308,null]\n"},
      {".", R"([{"a":[{"b":"c"}],"n":[]},"x"])", "[{\"a\":[{\"b\":\"c\"}],\"n\":[]},\"x\"]\n"},
      // Builtins that reach beyond the filter's input: there is no further input, no file.
      {"[inputs]", "1", "[]\n"},
      {"[input_filename, $__loc__, (env | type), ($ENV | type), getpath([\"a\", 0, \"b\"])]", "{}",
       "[null,{\"file\":\"<top-level>\",\"line\":1},\"object\",\"object\",null]\n"},
      {"1,\n\n$__loc__.line", "null", "1\n3\n"},
      // (jq 1.6's limit(0; ...) gives the first value.)
      {"[limit(-1; 1, 2)], [limit(0; 1, 2)], [\"a,b\" | splits(\",\"; \"gx\")]", "null",
       "[1,2]\n[1]\n[\"a\",\"b\"]\n"},
  };
  for (auto [filter, input, want] : kCases) EXPECT_EQ(run(filter, input), want) << filter;
  // A whole number built by the filter must come back as an integer-typed JsonValue, not a double.
  auto r = jq::run("{b: 1, a: [2]}", nullptr);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->front()["b"].is_number_integer());
}

// Failures to parse or compile give status 2, with "does not parse" or "does not compile" before
// the interpreter's detail. Runtime errors give status 1 with the message after a colon. An error
// value that is not a string is written as JSON followed by "(not a string)". The filter is quoted
// in backticks, but the program's own definitions never appear.
TEST(Jq, ErrorsAreWordedWithoutEchoingTheProgram) {
  const struct {
    std::string_view filter, want;
  } kCases[] = {
      {".a +",
       "error 2: --jq `.a +` does not parse: syntax error, unexpected $end (Unix shell quoting "
       "issues?) at <top-level>, line 1"},
      {"foo(1)",
       "error 2: --jq `foo(1)` does not compile: foo/1 is not defined at <top-level>, line 1"},
      {"$nope",
       "error 2: --jq `$nope` does not compile: $nope is not defined at <top-level>, line 1"},
      // Lines count from the filter's own first line, not from the program's definitions.
      {".a | foo",
       "error 2: --jq `.a | foo` does not compile: foo/0 is not defined at <top-level>, line 1"},
      {"# pick\n.a |\n  foo",
       "error 2: --jq `# pick\n.a |\n  foo` does not compile: foo/0 is not defined at "
       "<top-level>, line 3"},
      {".a |\n  (.b",
       "error 2: --jq `.a |\n  (.b` does not parse: syntax error, unexpected $end (Unix shell "
       "quoting issues?) at <top-level>, line 2"},
      {"error(\"boom\")", "error 1: --jq `error(\"boom\")`: boom"},
      {"1, 2, error(\"late\")", "error 1: --jq `1, 2, error(\"late\")`: late"},
      {"error({a: 1})", "error 1: --jq `error({a: 1})`: {\"a\":1} (not a string)"},
      {".x.y", "error 1: --jq `.x.y`: Cannot index number with string \"y\""},
      // jq 1.6 says so at the end of its input.
      {"input", "error 1: --jq `input`: break"},
      {"input_line_number", "error 1: --jq `input_line_number`: Unknown input line number"},
      {"\"a\" | splits(\"(\"; \"\")",
       "error 1: --jq `\"a\" | splits(\"(\"; \"\")`: Regex failure: end pattern with unmatched "
       "parenthesis"},
      // Imports would have to come first; the program's own definitions do.
      {"import \"nosuch\" as x; .",
       "error 2: --jq `import \"nosuch\" as x; .` does not parse: syntax error, unexpected "
       "import, expecting $end (Unix shell quoting issues?) at <top-level>, line 1"},
  };
  // Every case runs on {"x":1}, so .x.y tries to index the number 1.
  for (auto [filter, want] : kCases) EXPECT_EQ(run(filter, R"({"x":1})"), want) << filter;
}

// A 300-character undefined name gives a compile detail cut to exactly 160 characters, all of them
// m, while the quoted filter keeps its blank lines in full. The second case shows that tabs and
// trailing spaces in the filter also stay in the quote.
TEST(Jq, TheDetailIsOneLineOfAtMost160Characters) {
  const std::string name(300, 'm');
  auto r = jq::run(name + "(1)\n\n", nullptr);
  ASSERT_FALSE(r.has_value());
  const std::string prefix = "--jq `" + name + "(1)\n\n` does not compile: ";
  ASSERT_TRUE(r.error().message.starts_with(prefix)) << r.error().message;
  EXPECT_EQ(r.error().message.substr(prefix.size()), std::string(160, 'm'));

  const std::string filter = "}\t\t  ";
  auto spaced = jq::run(filter, nullptr);
  ASSERT_FALSE(spaced.has_value());
  EXPECT_EQ(spaced.error().message, "--jq `" + filter +
                                        "` does not parse: syntax error, unexpected "
                                        "INVALID_CHARACTER, expecting $end (Unix shell quoting "
                                        "issues?) at <top-level>, line 1");
}

TEST(Jq, InputTheInterpreterRefusesIsAnErrorNotAnAbort) {
  // Wraps inner depth times, alternating an array and an object, so nested(256, 1) has 256
  // containers above the scalar.
  const auto nested = [](int depth, JsonValue inner) {
    for (int i = 0; i < depth; ++i) {
      inner = i % 2 == 0 ? JsonValue::array({std::move(inner)}) : JsonValue{{"k", std::move(inner)}};
    }
    return inner;
  };
  // At 256 levels the input is accepted, and [paths] finds one path for each of the 256 values
  // below the root.
  auto deepest = jq::run("[paths] | length", nested(256, 1));
  ASSERT_TRUE(deepest.has_value()) << deepest.error().message;
  EXPECT_EQ(jq::render(deepest->front()), "256");
  // One level more, or 300 levels around an empty array, comes back as a Failed error and does not
  // end the process.
  for (const auto& input : {nested(257, 1), nested(300, JsonValue::array())}) {
    auto r = jq::run(".", input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "--jq: Exceeds depth limit for parsing");
    EXPECT_EQ(r.error().kind, ErrorKind::Failed);
  }
}

TEST(Jq, TheInputArrivesAsTheSameValue) {
  const auto input = JsonValue::parse(
      R"({"big":18446744073709551615,"neg":-9007199254740993,"f":0.1,"e":1e300,"t":"é\u0000\\\"",)"
      R"("nested":{"b":[true,false,null,[]],"a":{}}})");
  auto r = jq::run(".", input);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // Numbers are doubles inside jq: integers beyond 2^53 change, as with the jq program.
  EXPECT_EQ(jq::render(r->front()),
            R"({"big":1.8446744073709552e+19,"e":1e+300,"f":0.1,"neg":-9007199254740992,)"
            R"("nested":{"a":{},"b":[true,false,null,[]]},"t":"é\u0000\\\""})");
  // A text with an invalid UTF-8 byte still runs, and the byte comes back as the three bytes of
  // U+FFFD, the replacement character.
  auto bad = jq::run(".", JsonValue("a\xFF" "b"));
  ASSERT_TRUE(bad.has_value());
  EXPECT_EQ(jq::render(bad->front()), "a\xEF\xBF\xBD" "b");
}

TEST(Jq, HaltEndsTheFilterWithJqsStatusAndMessage) {
  // The message as jq writes it on stderr: a text as it is, anything else as JSON on a line.
  const struct {
    std::string_view filter, want;
  } kCases[] = {
      {"1, halt", ""},
      {"1, (\"bye\" | halt_error)", "error 5: bye"},
      {"{a: 1} | halt_error(3)", "error 3: {\"a\":1}\n"},
      {"\"\" | halt_error(3)", "error 3: "},
      {"null | halt_error(4)", "error 4: "},
      {"\"ok\\n\" | halt_error(0)", "error 0: ok\n"},
      {"\"wrap\" | halt_error(261)", "error 5: wrap"},
  };
  // halt succeeds with no results, dropping the 1 emitted before it. halt_error without a status
  // gives 5, and 261 also gives 5. An empty text or null gives an empty message, an object is
  // written as JSON plus a newline, and a text keeps its own newline.
  for (auto [filter, want] : kCases) EXPECT_EQ(run(filter, "null"), want) << filter;
  // given_status records the status halt_error asked for, here 3, apart from the error kind.
  auto given = jq::run("\"\" | halt_error(3)", nullptr);
  ASSERT_FALSE(given.has_value());
  EXPECT_EQ(given.error().given_status, std::optional<std::uint8_t>(3));
}

// With HOME pointing at a directory holding .jq, filters can call the definitions in that file.
TEST(Jq, ReadsTheUsersJqFileFromHome) {
  test::TempDir home;
  test::write_file(home / ".jq", "def twice: . * 2;\n");
  test::ScopedEnv env("HOME", home.path());
  EXPECT_EQ(run("twice", "21"), "42\n");
}

// A string result is written raw, with no quotes or escapes; other values are written compact with
// sorted keys.
TEST(Jq, RenderWritesTextsBareAndTheRestCompact) {
  EXPECT_EQ(jq::render(JsonValue("a\tb\n")), "a\tb\n");
  EXPECT_EQ(jq::render(JsonValue::parse(R"({"b":[1, 2.5],"a":null})")), R"({"a":null,"b":[1,2.5]})");
}

}  // namespace
}  // namespace skiv

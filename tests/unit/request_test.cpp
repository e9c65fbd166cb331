/*
 * Tests the request builder that is made from a client for a named operation. Path parameters fill
 * the placeholders of the operation's path template, with each value encoded as a single segment.
 * Query pairs are kept as text in the order they were set, and body fields collect into one JSON
 * object. Naming a path parameter the operation lacks ends the process with an internal error,
 * while a missing parameter is caught only when fill_path runs.
 */
#include "request.hpp"

#include <gtest/gtest.h>

#include "client.hpp"

namespace skiv {
namespace {

// A local struct with only host, owner and name, passed to repo() where a real repo record would
// go.
struct RepoLike {
  std::string host, owner, name;
};

// Built once as a function-local static and given no token. No test in this file sends a request,
// so the addresses are never contacted.
const Client& offline_client() {
  static const Client client =
      Client::make(Host{"skiv.dev", "https://skiv.dev", "https://api.skiv.dev"}, std::nullopt);
  return client;
}

// Letters, digits and "-._~" are kept, and every other byte becomes %XX with upper-case hex, so
// the two-byte "ü" becomes two escapes. A segment of exactly "." or ".." is encoded in full, while
// "..." and "..a" are not dot segments and stay as they are.
TEST(EncodePathSegment, KeepsUnreservedAndEncodesEveryOtherByte) {
  const struct {
    std::string_view in, want;
  } kCases[] = {
      {"a/b c", "a%2Fb%20c"},
      {"50%", "50%25"},
      {"-._~", "-._~"},
      {"ü", "%C3%BC"},
      {"", ""},
      {"?#&=+", "%3F%23%26%3D%2B"},
      {"{x}", "%7Bx%7D"},
      {"AZaz09", "AZaz09"},
      // Dot segments would move up the path.
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"..a", "..a"},
  };
  for (auto [in, want] : kCases) EXPECT_EQ(client::encode_path_segment(in), want) << in;
}

// path_param, path_param_str and path_param_u64 all fill placeholders of the same template. An
// empty owner leaves an empty segment ("//"). A value that looks like "{name}" is encoded to
// %7Bname%7D before the placeholders are filled, so the name placeholder still gets "x".
TEST(RequestFillPath, EncodesValuesIntoTheirPlaceholders) {
  const struct {
    std::string_view owner, name, want;
  } kCases[] = {
      {"o", "n", "/repos/o/n/pulls/7"},
      {"a/b c", "50%", "/repos/a%2Fb%20c/50%25/pulls/7"},
      {"", "n", "/repos//n/pulls/7"},
      // A brace in a value cannot become a placeholder of its own.
      {"{name}", "x", "/repos/%7Bname%7D/x/pulls/7"},
  };
  for (auto [owner, name, want] : kCases) {
    // Each setter returns the request, so the calls chain.
    auto request = Request::make(offline_client(), "get_pull_request")
                       .path_param("owner", owner)
                       .path_param_str("name", name)
                       .path_param_u64("number", 7);
    EXPECT_EQ(request.fill_path(), want) << owner << " " << name;
  }
}

// repo() sets owner and name. A later path_param for "owner" replaces the earlier value instead of
// adding a second one, so only two parameters remain.
TEST(RequestSetters, RepoAndRepeatedPathParams) {
  auto request = Request::make(offline_client(), "get_repo")
                     .repo(RepoLike{"skiv.dev", "first", "one"})
                     .path_param("owner", std::string("second"));
  EXPECT_EQ(request.fill_path(), "/repos/second/one");
  EXPECT_EQ(request.path_params().size(), 2u);
}

// Each typed setter turns its number into decimal text, so -7 keeps its sign and the largest u32
// is written in full. A repeated key ("label") is not merged; both pairs stay where they were set.
// Setting only query pairs leaves the request with no body.
TEST(RequestSetters, QueryPairsKeepOrderAndRepeats) {
  auto request = Request::make(offline_client(), "list_issues")
                     .query_str("label", "bug")
                     .query_i64("n", -7)
                     .query_u64("zero", 0)
                     .query_u32("u32", 4294967295u)
                     .query_usize("count", 30)
                     .query_string("label", "ui")
                     .query("level", 3)
                     .query("text", "plain");
  const TextPairs want = {{"label", "bug"}, {"n", "-7"},     {"zero", "0"},  {"u32", "4294967295"},
                          {"count", "30"},  {"label", "ui"}, {"level", "3"}, {"text", "plain"}};
  EXPECT_EQ(request.query_pairs(), want);
  EXPECT_FALSE(request.body().has_value());
}

// Body fields go into a JSON object whose dump lists the keys sorted. Setting "title" again
// overwrites the first value, and field() takes any JSON value, such as this array.
TEST(RequestSetters, BodyFieldsAreSortedAndTheLastValueWins) {
  Request request = Request::make(offline_client(), "create_issue");
  request.field_str("title", "first").field_bool("zeta", false).field_u64("milestone", 3);
  request.field_string("title", "second");
  request.field("labels", nlohmann::json::array({"bug"}));
  ASSERT_TRUE(request.body().has_value());
  EXPECT_EQ(request.body()->dump(),
            R"({"labels":["bug"],"milestone":3,"title":"second","zeta":false})");
}

// Naming a path parameter the operation does not declare stops the process at once with this
// message. repo() fails the same way, on "owner", for an operation whose path has no repo in it.
TEST(RequestDeathTest, UndeclaredPathParameterStops) {
  // `state` is a query parameter of list_issues, not a path parameter.
  EXPECT_DEATH(Request::make(offline_client(), "list_issues").path_param("state", "open"),
               "internal error: list_issues has no path parameter state");
  EXPECT_DEATH(Request::make(offline_client(), "whoami").repo(RepoLike{"h", "o", "n"}),
               "internal error: whoami has no path parameter owner");
}

// Setting too few parameters is allowed; fill_path is the step that stops on the first placeholder
// still unset.
TEST(RequestDeathTest, MissingPathParameterStopsWhenFilled) {
  auto request = Request::make(offline_client(), "get_issue").repo(RepoLike{"h", "o", "n"});
  EXPECT_DEATH((void)request.fill_path(), "internal error: get_issue needs number");
}

}  // namespace
}  // namespace skiv

// The repo command's pure parts: page addresses, the workspace filter, list rows and the view.
#include <gtest/gtest.h>

#include "commands/repo.hpp"
#include "support/output_settings.hpp"

namespace skiv {
namespace {

using test::kPiped;
using test::kColour;

// The tests below write their inputs as literal JSON arrays; each element, whatever its type,
// becomes one entry handed to the function under test.
std::vector<JsonValue> parse_list(std::string_view text) {
  return JsonValue::parse(text).get<std::vector<JsonValue>>();
}

// Owner and name each become exactly one percent-encoded path segment. Slashes, blanks, "?", "#"
// and "=" are escaped, and a name that is only dots ("." or "..") is written as %2E, so no name
// can climb the path or start a query or fragment. For example, "a/../b" gives "a%2F..%2Fb": once
// its slashes are encoded, the ".." inside is no longer a segment of its own and stays as it is.
TEST(RepoPageAddress, EncodesEachNameAsOneSegment) {
  const struct {
    std::string_view owner, name, want;
  } kCases[] = {
      {"acme", "web.app", "https://s.test/acme/web.app"},
      {"..", "x", "https://s.test/%2E%2E/x"},
      {"acme", ".", "https://s.test/acme/%2E"},
      {"acme", "a/../b", "https://s.test/acme/a%2F..%2Fb"},
      {"acme", "a b?#", "https://s.test/acme/a%20b%3F%23"},
      {"-x", "--upload-pack=y", "https://s.test/-x/--upload-pack%3Dy"},
  };
  for (auto [owner, name, want] : kCases) {
    EXPECT_EQ(commands::repo::page_address("https://s.test", owner, name), want);
  }
}

// Only entries whose "namespace" is a string equal to the filter, ignoring case, are kept, in
// their original order. "acme-labs" fails as a longer string, and so do a missing namespace, an
// array namespace and a bare string element.
TEST(RepoRetainByNamespace, KeepsTheWorkspaceInAnyLetterCase) {
  auto repos = parse_list(R"([{"namespace":"acme","name":"a"},{"namespace":"ACME","name":"b"},
      {"namespace":"acme-labs","name":"c"},{"name":"d"},{"namespace":"Acme","name":"e"},
      {"namespace":["acme"],"name":"f"},"acme"])");
  commands::repo::retain_by_namespace(repos, "AcMe");
  std::string names;
  // Joining the surviving names checks which entries were kept and their order with a single
  // comparison.
  for (const auto& repo : repos) names += repo["name"].get<std::string>();
  EXPECT_EQ(names, "abe");
}

// Each repo gives three cells: "namespace/name", the description and the visibility. Only a
// boolean true in is_private gives "private", so the string "true" gives "public". A missing
// namespace leaves "/bare", and a non-string description gives an empty cell. Each cell has plain
// text and a styled form, and the description is the only cell left unstyled.
TEST(RepoListRows, NameDescriptionAndVisibility) {
  auto repos = parse_list(R"([
      {"namespace":"acme","name":"api","description":"The API","is_private":true},
      {"namespace":"acme","name":"web","is_private":"true"},
      {"name":"bare","description":5}])");
  auto rows = commands::repo::list_rows(kColour, repos);
  ASSERT_EQ(rows.size(), 3u);
  const struct {
    std::string_view text, shown;
  } kWant[3][3] = {
      {{"acme/api", "\x1b[1macme/api\x1b[0m"},
       {"The API", "The API"},
       {"private", "\x1b[2mprivate\x1b[0m"}},
      {{"acme/web", "\x1b[1macme/web\x1b[0m"}, {"", ""}, {"public", "\x1b[2mpublic\x1b[0m"}},
      {{"/bare", "\x1b[1m/bare\x1b[0m"}, {"", ""}, {"public", "\x1b[2mpublic\x1b[0m"}},
  };
  // The row and column are streamed with a failure so that the wrong cell is named.
  for (std::size_t r = 0; r < 3; ++r) {
    ASSERT_EQ(rows[r].size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_EQ(rows[r][c].text, kWant[r][c].text) << r << "," << c;
      EXPECT_EQ(rows[r][c].shown, kWant[r][c].shown) << r << "," << c;
    }
  }
}

// view_text writes up to four lines: the full name, the description (only when it is a non-empty
// string), the facts joined by " · ", and the page address it is given. "archived" is added only
// for a non-null archived_at, and the website only when it is a non-empty string. In the last
// case, absent fields give "/" and an empty branch name, and the null, number and array values are
// all dropped.
TEST(RepoView, FourKindsOfLines) {
  const struct {
    std::string_view repo, want;
  } kCases[] = {
      {R"({"namespace":"acme","name":"api","description":"The API","is_private":true,
           "default_branch":"main","website":"https://api.test"})",
       "acme/api\nThe API\nprivate · default branch main · https://api.test\nPAGE\n"},
      // Archived with an empty website: three parts; no description line for an empty one.
      {R"({"namespace":"acme","name":"old","description":"","is_private":false,
           "default_branch":"trunk","archived_at":"2020-01-01T00:00:00Z","website":""})",
       "acme/old\npublic · default branch trunk · archived\nPAGE\n"},
      {R"({"archived_at":null,"website":7,"description":["x"]})",
       "/\npublic · default branch \nPAGE\n"},
  };
  for (auto [repo, want] : kCases) {
    EXPECT_EQ(commands::repo::view_text(kPiped, JsonValue::parse(repo), "PAGE"), want) << repo;
  }
  // With colour on, the name is styled while the facts and the address get a second style. The
  // escape byte inside the name comes out as the four characters \x1b, so a repo name cannot send
  // commands to the terminal.
  EXPECT_EQ(commands::repo::view_text(
                kColour, JsonValue::parse(R"({"namespace":"a","name":"b\u001b[2J"})"), "P"),
            "\x1b[1ma/b\\x1b[2J\x1b[0m\n\x1b[2mpublic · default branch \x1b[0m\n\x1b[2mP\x1b[0m\n");
}

}  // namespace
}  // namespace skiv

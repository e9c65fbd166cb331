/*
 * Tests the secret command's helpers: removing one line end from a value, keeping only secret
 * entries, deciding whether an entry applies to an environment, and choosing the entry for a name
 * and an environment.
 */
#include "commands/secret.hpp"

#include <gtest/gtest.h>

namespace skiv {
namespace {

std::vector<JsonValue> entries(const char* text) {
  return JsonValue::parse(text).get<std::vector<JsonValue>>();
}

// Only one trailing "\r\n" or "\n" is removed, so "v\n\n" keeps one newline. A lone trailing "\r"
// stays, as does the "\r" in "a\r\r\n".
TEST(SecretValue, LosesOneLineEnd) {
  const struct {
    std::string in, want;
  } kCases[] = {{"v\r\n", "v"}, {"v\n\n", "v\n"}, {"v\r", "v\r"}, {"\n", ""},
                {"v", "v"},     {"\r\n\r\n", "\r\n"}, {"", ""}, {"a\r\r\n", "a\r"}};
  for (auto& c : kCases) EXPECT_EQ(commands::secret::strip_line_end(c.in), c.want);
}

// An entry stays when its kind is exactly "secret", or when the kind is missing or null. The match
// is case-sensitive, so "Secret" is dropped.
TEST(SecretEntries, OnlySecretsAreKept) {
  auto list = entries(R"([{"kind": "secret", "name": "a"}, {"kind": "variable", "name": "b"},
      {"name": "c"}, {"kind": null, "name": "d"}, {"kind": "Secret", "name": "e"}])");
  commands::secret::keep_secrets(list);
  std::vector<std::string> names;
  for (auto& e : list) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d"}));
}

// An entry applies when it has no environment list, an empty list or a non-array value. It also
// applies when the list holds the name ignoring case; a number in the list matches nothing.
TEST(SecretEntries, AnEnvironmentAppliesWhenListedOrWhenNoneAre) {
  const struct {
    const char* entry;
    bool want;
  } kCases[] = {
      {R"({"environments": ["Production"]})", true}, {R"({"environments": ["preview"]})", false},
      {R"({"environments": []})", true},             {R"({})", true},
      {R"({"environments": "production"})", true},   {R"({"environments": [7]})", false},
  };
  for (auto& c : kCases) {
    EXPECT_EQ(commands::secret::applies_to_env(JsonValue::parse(c.entry), "production"), c.want)
        << c.entry;
  }
}

// The name is matched ignoring case, and only an entry whose list names the environment counts.
// Entries 1 and 2 list no environments and are skipped, so "staging" finds nothing. Of 3 and 4,
// the first listed, 3, is returned.
TEST(SecretEntries, TheValueForAnEnvironmentIsFoundByNameAndEnvironment) {
  auto list = entries(R"([{"name": "K", "id": "1"}, {"name": "K", "id": "2", "environments": []},
      {"name": "k", "id": "3", "environments": ["dev", "PROD"]},
      {"name": "K", "id": "4", "environments": ["prod"]}])");
  auto found = commands::secret::find_value(list, "K", "prod");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["id"], "3");
  EXPECT_FALSE(commands::secret::find_value(list, "K", "staging"));
  EXPECT_FALSE(commands::secret::find_value(list, "K2", "prod"));
}

}  // namespace
}  // namespace skiv

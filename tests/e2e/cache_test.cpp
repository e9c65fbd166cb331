// `skiv cache list`, `usage` and `delete` against a stub service.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/service_test.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::cache_e2e {
namespace {

// The list endpoint for octo/tools. DELETE goes to it with a key query, or to it plus "/ID" for
// one entry.
const std::string kCaches = "/repos/octo/tools/actions/caches";

class CacheTest : public ServiceTest {
 protected:
  // Gives ServiceTest the words in front of every subcommand, so the skiv and on_terminal calls
  // below pass only what follows "cache".
  CacheTest() : ServiceTest({"--repo", "octo/tools", "cache"}) {}
};

// Every field but id and key is fixed, so rows differ only in those two; entry(3) has id 3 and key
// "k3".
std::string entry(int id) {
  return R"({"id": )" + std::to_string(id) + R"(, "key": "k)" + std::to_string(id) +
         R"(", "ref": "refs/heads/main", "size_in_bytes": 1536,)" +
         R"( "created_at": "2020-01-02T00:00:00Z", "last_accessed_at": "2020-01-03T00:00:00Z"})";
}

// Serves `total` entries, a page at a time as asked (per_page and page).
void serve_entries(StubServer& stub, int total) {
  // The reply always reports total_count as total and holds only the ids that fall on the asked
  // page.
  stub.on("GET", kCaches, [total](const Recorded& r) -> Reply {
    // Looks for "&name=", so the parameter must not come first in the query; each expected query
    // starts with other parameters. std::stoi stops at the next "&".
    auto number = [&](const std::string& name) {
      auto at = r.target.find("&" + name + "=");
      return std::stoi(r.target.substr(at + name.size() + 2));
    };
    int per_page = number("per_page");
    int page = number("page");
    std::string items;
    // With total 150 and per_page 100, page 2 covers ids 101 to 150: a short page of 50. With
    // total 600, page 3 covers 201 to 300.
    for (int id = (page - 1) * per_page + 1; id <= std::min(total, page * per_page); ++id) {
      if (!items.empty()) items += ",";
      items += entry(id);
    }
    return {200, R"({"total_count": )" + std::to_string(total) + R"(, "actions_caches": [)" +
                     items + "]}"};
  });
}

TEST_F(CacheTest, ListFetchesPagesUntilTheLimitOrAShortPage) {
  // per_page is the smaller of the limit and 100. -L 250 fetches three full pages and prints 250
  // rows; the default limit gives one page of 30. --limit 0 still asks for one entry. --sort and
  // -O values become the underscore field names and directions of the query, and "refs/heads/a b"
  // is encoded as refs%2Fheads%2Fa+b.
  const struct {
    int on_service;
    std::vector<std::string> args;
    std::vector<std::string> pages;  // the query of each request, in order
    std::size_t rows;
    std::string notice;
  } kCases[] = {
      {600, {"-L", "250"},
       {"sort=last_accessed_at&direction=desc&per_page=100&page=1",
        "sort=last_accessed_at&direction=desc&per_page=100&page=2",
        "sort=last_accessed_at&direction=desc&per_page=100&page=3"},
       250, "250 of 600 entries; --limit shows more.\n"},
      {30, {}, {"sort=last_accessed_at&direction=desc&per_page=30&page=1"}, 30, ""},
      {5, {"--limit", "0"}, {"sort=last_accessed_at&direction=desc&per_page=1&page=1"}, 1,
       "1 of 5 entries; --limit shows more.\n"},
      // A short page ends the listing although the limit is not reached.
      {150, {"-L", "300", "-S", "size-in-bytes", "-O", "asc", "-k", "npm-", "-g", "refs/heads/a b"},
       {"key=npm-&ref=refs%2Fheads%2Fa+b&sort=size_in_bytes&direction=asc&per_page=100&page=1",
        "key=npm-&ref=refs%2Fheads%2Fa+b&sort=size_in_bytes&direction=asc&per_page=100&page=2"},
       150, ""},
      {0, {"--sort", "created-at"}, {"sort=created_at&direction=desc&per_page=30&page=1"}, 0,
       "No cache entries in octo/tools.\n"},
  };
  for (const auto& c : kCases) {
    // A server of its own for each case, so requests() holds only that case's pages.
    StubServer server;
    serve_entries(server, c.on_service);
    std::vector<std::string> args{"--repo", "octo/tools", "cache", "list"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // SKIV_API_URL sends the program to the stub, and SKIV_TOKEN gives it a token to send.
    auto r = box.run(args, {{"SKIV_TOKEN", "t"}, {"SKIV_API_URL", server.url()}});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> queries;
    for (const auto& req : server.requests()) {
      queries.push_back(req.target.substr(req.target.find('?') + 1));
    }
    EXPECT_EQ(queries, c.pages) << c.on_service;
    // stdout is not a terminal, so no header line is printed and each newline is one entry.
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.rows);
    EXPECT_EQ(r.err, c.notice);
  }
}

TEST_F(CacheTest, ListRowsAndJson) {
  // The second entry has no id, ref or dates and a negative size, to show how missing and bad
  // fields print.
  stub.on("GET", kCaches, {200, R"({"total_count": 2, "actions_caches": [
      {"id": 12, "key": "npm-abc", "ref": "refs/heads/main", "size_in_bytes": 1048576,
       "created_at": "2020-01-02T00:00:00Z", "last_accessed_at": "2020-01-03T00:00:00Z"},
      {"key": "odd", "size_in_bytes": -5}]})"});
  auto r = skiv({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Piped rows are tab-separated. 1048576 bytes prints as 1.0 MiB and dates are cut to the day.
  // The missing id prints as null, missing strings as empty, and the negative size as 0 B.
  EXPECT_EQ(r.out,
            "12\tnpm-abc\trefs/heads/main\t1.0 MiB\t2020-01-02\t2020-01-03\n"
            "null\todd\t\t0 B\t\t\n");
  EXPECT_EQ(r.err, "");

  // On a terminal a header is added and the columns are padded with spaces; a row's empty columns
  // at the end leave no padding behind.
  r = on_terminal({"list"});
  EXPECT_EQ(r.out,
            "ID    KEY      REF              SIZE     SAVED       LAST USED\n"
            "12    npm-abc  refs/heads/main  1.0 MiB  2020-01-02  2020-01-03\n"
            "null  odd                       0 B\n");

  // The expression runs over the array of entries, not over the reply object with total_count, so
  // ".[].key" reaches each key.
  r = skiv({"list", "--jq", ".[].key"});
  EXPECT_EQ(r.out, "npm-abc\nodd\n");
}

TEST_F(CacheTest, UsageAgainstTheQuota) {
  const struct {
    // 1073741824 of 10737418240 bytes is 10%. A quota of 0 prints no percentage at all. 5 of 200
    // is 2.5%, printed as 2%. A count given as a string and a missing size both read as 0.
    std::string answer, want;
  } kCases[] = {
      {R"({"active_caches_count": 3, "active_caches_size_in_bytes": 1073741824,
           "quota_bytes": 10737418240})",
       "octo/tools: 3 entries holding 1.0 GiB of 10.0 GiB (10%)\n"},
      {R"({"active_caches_count": 1, "active_caches_size_in_bytes": 512, "quota_bytes": 0})",
       "octo/tools: 1 entry holding 512 B of 0 B\n"},
      // An exact half rounds to the even number.
      {R"({"active_caches_count": 0, "active_caches_size_in_bytes": 5, "quota_bytes": 200})",
       "octo/tools: 0 entries holding 5 B of 200 B (2%)\n"},
      {R"({"active_caches_count": "3", "quota_bytes": 1024})",
       "octo/tools: 0 entries holding 0 B of 1.0 KiB (0%)\n"},
  };
  for (const auto& c : kCases) {
    // Registering the same route again replaces its reply, so each case gets its own answer.
    stub.on("GET", "/repos/octo/tools/actions/cache/usage", {200, c.answer});
    auto r = skiv({"usage"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // The last answer registered is still in place, so only its quota_bytes of 1024 is kept.
  auto r = skiv({"usage", "--json", "quota_bytes"});
  EXPECT_EQ(r.out, R"({"quota_bytes":1024})"
                   "\n");
}

TEST_F(CacheTest, DeleteByIdOrByKey) {
  // An all-digit argument deletes one entry by id and gets 204 with no body. Any other argument is
  // a key, and the reply lists the entries that were deleted.
  stub.on("DELETE", kCaches + "/12345", {204, ""});
  stub.on("DELETE", kCaches, {200, R"({"total_count": 2, "actions_caches": [{"id": 1}, {"id": 2}]})"});
  // "12a" is not all digits, so it is a key. "--" lets "-1" through as a value instead of an
  // option. "+5" is a key too, encoded as %2B5, and --ref is added to the same query.
  const struct {
    std::vector<std::string> args;
    std::string request, err;
  } kCases[] = {
      {{"12345"}, "DELETE " + kCaches + "/12345", "✓ Deleted cache entry 12345 from octo/tools.\n"},
      {{"12a"}, "DELETE " + kCaches + "?key=12a",
       "✓ Deleted 2 cache entries with the key 12a from octo/tools.\n"},
      {{"--", "-1"}, "DELETE " + kCaches + "?key=-1",
       "✓ Deleted 2 cache entries with the key -1 from octo/tools.\n"},
      {{"+5", "--ref", "refs/heads/main"}, "DELETE " + kCaches + "?key=%2B5&ref=refs%2Fheads%2Fmain",
       "✓ Deleted 2 cache entries with the key +5 from octo/tools.\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"delete"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // targets() gives the method and target of each recorded request, and the last one is this
    // case's delete.
    EXPECT_EQ(targets().back(), c.request);
    // Key and ref travel only in the query; the delete has no body.
    EXPECT_EQ(stub.requests().back().body, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }

  // Without total_count the count is the length of actions_caches, here 1, and the message uses
  // the singular "entry".
  stub.on("DELETE", kCaches, {200, R"({"actions_caches": [{"id": 7}]})"});
  auto r = skiv({"delete", "npm"});
  EXPECT_EQ(r.err, "✓ Deleted 1 cache entry with the key npm from octo/tools.\n");

  r = skiv({"delete", "12345", "--json"});
  EXPECT_EQ(r.out, R"([{"id":12345}])"
                   "\n");
  // An id too large for 64 bits is still sent as typed, and reads as 0.
  stub.on("DELETE", kCaches + "/99999999999999999999", {204, ""});
  // A value in this position reads as 0.
  r = skiv({"delete", "99999999999999999999", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"([{"id":0}])"
                   "\n");
}

TEST_F(CacheTest, FailuresOfTheServiceEndTheCommand) {
  stub.on("GET", kCaches, {500, R"({"message": "cache store down"})"});
  auto r = skiv({"list"});
  // A 500 ends with status 1, and the service's message is passed on in the error.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cache store down"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace skiv::test::cache_e2e

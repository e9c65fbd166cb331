/*
 * Checks the invariants of the operation table returned by ops::all: the group order and per-group
 * row counts, ordering by group then name with unique names, path placeholders matching declared
 * path parameters, and allowed methods, scopes and types. It also spot-checks a few detailed rows
 * and covers lookup by exact name. find returns a pointer into the table, or nullptr on a miss.
 * get returns a reference and terminates with a message when the name is unknown.
 */
#include "ops.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace skiv {
namespace {

// Collects the text between each { and the following }, in order. For example,
// "/repos/{owner}/{name}" gives owner then name, for comparison with the row's path parameters.
std::vector<std::string> placeholders(std::string_view path) {
  std::vector<std::string> out;
  for (auto open = path.find('{'); open != std::string_view::npos; open = path.find('{', open)) {
    auto close = path.find('}', open);
    // An unmatched { ends the scan, so trailing text after it yields no name.
    if (close == std::string_view::npos) break;
    out.emplace_back(path.substr(open + 1, close - open - 1));
    // Scanning resumes from the closing brace, so the next search starts past this placeholder.
    open = close;
  }
  return out;
}

// Rows are counted in runs of equal group names, so a group split into two separated runs would
// appear twice and fail the comparison. The 40 counts add up to 425.
TEST(OpsTable, GroupsInOrderWithTheirRowCounts) {
  const std::vector<std::pair<std::string, int>> kGroups = {{"Access", 16},
                                                            {"Accounts", 8},
                                                            {"Actions", 27},
                                                            {"Artifacts", 17},
                                                            {"Billing", 5},
                                                            {"Checks", 12},
                                                            {"Claims and work", 6},
                                                            {"Code scanning", 7},
                                                            {"Decisions and why", 4},
                                                            {"Deployments", 8},
                                                            {"Integrations", 7},
                                                            {"Invites", 10},
                                                            {"Issues", 14},
                                                            {"Labels and milestones", 10},
                                                            {"Members", 5},
                                                            {"Notifications", 21},
                                                            {"Observability", 20},
                                                            {"Packages", 17},
                                                            {"Personal access tokens", 6},
                                                            {"Pinned projects", 4},
                                                            {"Projects", 3},
                                                            {"Pull requests", 14},
                                                            {"Releases", 7},
                                                            {"Repositories", 25},
                                                            {"Repository insights", 3},
                                                            {"Rules", 13},
                                                            {"Run protection", 18},
                                                            {"Runners", 14},
                                                            {"Search", 1},
                                                            {"Secret scanning", 19},
                                                            {"Secrets and variables", 14},
                                                            {"Security", 3},
                                                            {"Security advisories", 8},
                                                            {"Security settings", 5},
                                                            {"Sessions", 9},
                                                            {"Stars", 5},
                                                            {"Supply chain", 7},
                                                            {"Teams", 14},
                                                            {"Webhooks", 14},
                                                            {"Workspaces", 5}};
  std::vector<std::pair<std::string, int>> seen;
  for (const Operation& op : ops::all()) {
    // A new run starts whenever the group differs from the previous row's, so only contiguous rows
    // are counted together.
    if (seen.empty() || seen.back().first != op.group()) {
      seen.emplace_back(std::string(op.group()), 0);
    }
    ++seen.back().second;
  }
  EXPECT_EQ(seen, kGroups);
  EXPECT_EQ(ops::all().size(), 425u);
  EXPECT_EQ(ops::all().front().name(), "accept_repo_invitation");
  EXPECT_EQ(ops::all().back().name(), "update_workspace");
}

// The (group, name) pairs are compared strictly, so each row must sort after its predecessor in
// plain byte order.
TEST(OpsTable, RowsAreOrderedByGroupThenNameWithUniqueNames) {
  std::set<std::string_view> names;
  const Operation* previous = nullptr;
  for (const Operation& op : ops::all()) {
    // insert reports false for a name already present, which catches a duplicate even when the two
    // rows sit in different groups.
    EXPECT_TRUE(names.insert(op.name()).second) << "twice: " << op.name();
    if (previous != nullptr) {
      EXPECT_LT(std::make_pair(previous->group(), previous->name()),
                std::make_pair(op.group(), op.name()))
          << op.name();
    }
    previous = &op;
  }
  // `_` sorts before `s`.
  auto position = [](std::string_view name) { return ops::find(name) - ops::all().data(); };
  // The index comes from subtracting the table's base pointer from what find returns. This relies
  // on find pointing into the same array that all() exposes.
  EXPECT_LT(position("list_workflow_runs"), position("list_workflows"));
}

// Every path must start with /. Path parameters must come before any query parameter and be
// required, and their names, in order, must equal the brace placeholders. Body fields must be
// strictly ascending by name, which also rules out a repeated field.
TEST(OpsTable, PathParametersMatchThePlaceholders) {
  for (const Operation& op : ops::all()) {
    EXPECT_TRUE(op.path().starts_with("/")) << op.name();
    std::vector<std::string> path_params;
    bool query_seen = false;
    for (const Param& param : op.params()) {
      if (param.in_path()) {
        // Once a non-path parameter has been seen, any later path parameter fails here.
        EXPECT_FALSE(query_seen) << op.name() << ": path parameters come first";
        EXPECT_TRUE(param.required) << op.name() << " " << param.name();
        path_params.emplace_back(param.name());
      } else {
        query_seen = true;
      }
    }
    // The vectors are compared in order, so parameters listed as name then owner against
    // "/{owner}/{name}" would fail.
    EXPECT_EQ(path_params, placeholders(op.path())) << op.name();
    // Starting at 1 means bodies with zero or one field check nothing.
    for (std::size_t i = 1; i < op.body().size(); ++i) {
      EXPECT_LT(op.body()[i - 1].name(), op.body()[i].name()) << op.name();
    }
  }
}

// Each row must use one of five HTTP methods and have a non-empty description. A scoped row must
// name a scope from the fixed list, and every parameter and body field type must be one of six
// JSON type names.
TEST(OpsTable, ScopesComeFromTheServicesList) {
  const std::set<std::string_view> kScopes = {
      "access:admin",        "access:read",         "account:read",        "account:write",
      "artifacts:admin",     "artifacts:read",      "artifacts:write",     "billing:read",
      "billing:write",       "checks:read",         "checks:write",        "code:read",
      "code:write",          "deployments:read",    "deployments:write",   "issues:read",
      "issues:write",        "notifications:read",  "notifications:write", "observability:read",
      "observability:write", "packages:delete",     "packages:read",       "packages:write",
      "pull_requests:read",  "pull_requests:write", "repo:admin",          "repo:read",
      "repo:write",          "runners:admin",       "runners:read",        "secrets:admin",
      "secrets:read",        "security:read",       "security:write",      "webhooks:admin",
      "webhooks:read",       "workflows:read",      "workflows:write",     "workspace:admin",
      "workspace:read"};
  const std::set<std::string_view> kTypes = {"string", "integer", "boolean",
                                             "number", "array",   "object"};
  const std::set<std::string_view> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE"};
  std::vector<std::string_view> unscoped;
  for (const Operation& op : ops::all()) {
    EXPECT_TRUE(kMethods.contains(op.method())) << op.name();
    EXPECT_FALSE(op.description().empty()) << op.name();
    if (op.scope()) {
      EXPECT_TRUE(kScopes.contains(*op.scope())) << op.name() << " " << *op.scope();
    } else {
      unscoped.push_back(op.name());
    }
    for (const Param& param : op.params()) EXPECT_TRUE(kTypes.contains(param.type())) << op.name();
    for (const BodyField& field : op.body()) {
      EXPECT_TRUE(kTypes.contains(field.type())) << op.name();
    }
  }
  // Exactly three operations have no scope, and the list is compared in table order.
  EXPECT_EQ(unscoped, (std::vector<std::string_view>{"device_code", "device_token", "whoami"}));
}

// search has exactly four parameters: the first is the required query parameter q, and the second
// is limited to five values. The second body field of review_pull_request, verdict, is required
// with two allowed values. The third parameter of delete_cache is an integer.
TEST(OpsTable, DetailedRowsKeepTheirParametersAndBody) {
  const Operation& search = ops::get("search");
  ASSERT_EQ(search.params().size(), 4u);
  EXPECT_EQ(search.params()[0].name(), "q");
  EXPECT_EQ(search.params()[0].location, ParamLocation::Query);
  EXPECT_TRUE(search.params()[0].required);
  EXPECT_EQ(
      search.params()[1].values(),
      (std::vector<std::string_view>{"repositories", "code", "issues", "pulls", "people"}));
  const Operation& review = ops::get("review_pull_request");
  EXPECT_EQ(review.description(), "Review a pull request");
  ASSERT_EQ(review.body().size(), 2u);
  EXPECT_EQ(review.body()[1].name(), "verdict");
  EXPECT_TRUE(review.body()[1].required);
  EXPECT_EQ(review.body()[1].values().size(), 2u);
  EXPECT_EQ(ops::get("delete_cache").params()[2].type(), "integer");
}

// Names match byte for byte. A case change, a trailing space, the empty name, a prefix and a
// longer name all miss.
TEST(OpsFind, MatchesExactNamesOnly) {
  const Operation* repo = ops::find("get_repo");
  ASSERT_NE(repo, nullptr);
  EXPECT_EQ(repo->method(), "GET");
  EXPECT_EQ(repo->path(), "/repos/{owner}/{name}");
  EXPECT_EQ(repo->scope(), "repo:read");
  for (std::string_view name : {"Get_repo", "get_repo ", "", "get_rep", "get_repos"}) {
    EXPECT_EQ(ops::find(name), nullptr) << "'" << name << "'";
  }
  // get hands back the same row that find located, so the addresses are equal.
  EXPECT_EQ(&ops::get("get_repo"), repo);
}

// get on an unknown name ends the process, printing a message that names the operation and the
// generated source to rebuild. EXPECT_DEATH matches that message as a regular expression against
// stderr.
TEST(OpsGetDeathTest, UnknownNameStopsNamingIt) {
  EXPECT_DEATH(ops::get("get_rpeo"),
               "skiv: internal error: no operation get_rpeo: regenerate src/ops_table.cpp");
}

}  // namespace
}  // namespace skiv

// `skiv api`: any operation of the catalogue by name, or any path of the service's API, with
// the user's token; typed fields, headers, a body from a file or stdin, pagination, and the
// operation listing.
//
//   SKIV_TRY(commands::api::run(ctx, std::move(args)));   // skiv api list_issues -f state=all
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "context.hpp"
#include "error.hpp"
#include "json.hpp"
#include "ops.hpp"

namespace skiv::commands::api {

Status run(const Context& ctx, cli::ApiArgs args);

// A client for the call: the repository's host when the call is about a repository and one
// can be found, else the host of --hostname, SKIV_HOST or the configuration.
Result<Client> client(const Context& ctx, bool repo_related);

// The text of a value in a query parameter or a path: a string as it is, an array as its
// elements' texts joined by ",", anything else as compact JSON.
std::string query_text(const JsonValue& value);

// The fields of -f (strings) and then -F (typed), placed under their keys (`k[]` lists,
// `k[inner]` objects). Typed values may read stdin ("@-") or a file ("@path").
Result<JsonValue> field_map(const std::vector<std::string>& raw_fields,
                            const std::vector<std::string>& typed_fields);

// The JSON value of a typed field's text (true, false, null, integers, finite decimals, else
// the text itself); "@-" and "@path" read stdin or a file.
Result<JsonValue> typed_value(const std::string& text);

// `query` without any pair named `name`, then (name, value) at the end.
TextPairs with_query(TextPairs query, const std::string& name, const std::string& value);

// The next page's path and query, from a Link header, a cursor or page numbers in the body.
struct NextPage {
  std::string path;
  TextPairs query;
};
std::optional<NextPage> next_page(const Response& response, const JsonValue& value,
                                  const std::string& path, const TextPairs& query);

// The items one answer adds to the --slurp list.
std::vector<JsonValue> page_items(const JsonValue& value);

// Prints one answer (or the slurped array): JSON options first, else the raw text of a
// non-JSON body, else pretty JSON on a terminal and compact JSON off it.
Status print_answer(const Context& ctx, const JsonValue& value, std::string_view raw_body);

// The operation listing of --list.
bool operation_matches(std::string_view query, const Operation& operation);
std::vector<const Operation*> find_operations(std::string_view query);
// "issue list" for list_issues; "" when no command uses the operation.
std::string_view command_of(std::string_view operation);
Status list_operations(const Context& ctx, std::string_view query);

}  // namespace skiv::commands::api

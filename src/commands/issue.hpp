// The `issue` command: list, view, create, comment, close, reopen and edit the issues of one
// repository, and the name-list helpers its arms share. The comment and report printing that
// `pr` and the automation commands reuse lives in commands/comments.hpp.
//
//   return commands::issue::run(ctx, std::move(issue_command));
//   auto url = commands::issue::issue_url(client.host().site, repo, 12);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/records.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::issue {

// Resolves the repository and its client, then runs the chosen subcommand.
Status run(const Context& ctx, cli::IssueCommand command);

// "{site}/{owner}/{name}/issues/{number}": the issue's page.
std::string issue_url(std::string_view site, const Repo& repo, std::uint64_t number);

// The name of a person or label: the value when it is a text, else its "username" text, else
// its "name" text; nothing otherwise.
std::optional<std::string> user_name(const JsonValue& value);

// The names (user_name) of the elements of an array, skipping those without one; empty for
// anything but an array. Reads label arrays and assignee arrays alike.
std::vector<std::string> names_of(const JsonValue& value);

// `current` without the names in `remove`, then each name of `add` appended unless the list
// already holds it; names compare without regard to ASCII case, and present names keep
// their form and order.
std::vector<std::string> merge_names(const std::vector<std::string>& current,
                                     const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove);

// What `issue view` prints for the issue (with its `comments`, `pulls` and `url` set) when
// neither --json nor --jq is given.
std::string view_text(const OutputSettings& settings, const JsonValue& issue, const Repo& repo,
                      std::uint64_t number, bool with_comments);

}  // namespace skiv::commands::issue

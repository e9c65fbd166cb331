// The `status` command: what needs the signed-in user. Its lookups (open pull requests with
// their check states, reviews asked, assignments, CI notifications, and the sessions and
// claims of the current repository) run at the same time on scoped threads that share one
// client, and are all joined before anything is printed.
//
//   return commands::status::run(ctx);
//
//   std::span<const JsonValue> rest = pulls;
//   while (auto pull = commands::status::next_failing_check(rest)) failing.push_back(*pull);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::status {

using Items = std::vector<JsonValue>;

// Everything the command shows, in the order it shows it.
struct Report {
  std::string user;
  Items pulls;
  Items review_requests;
  Items assigned;
  Items failing_checks;
  Items ci_failures;
  std::optional<std::string> repo;  // "owner/name" of the current directory's repository
  Items sessions;
  Items claims;
};

// The current repository's text with the user's active sessions and claims there.
struct RepoSections {
  std::string repo;
  Items sessions;
  Items claims;
};

Status run(const Context& ctx);

// The user's open pull requests (the "hits" of a search, at most 20), each with the check
// fields of its pull request (with_check_status).
Result<Items> my_open_pulls(const Client& client, std::string_view login);

// Each hit with `check_status`, `status` and `head_commit` of its pull request; the order is
// kept. The lookups run at the same time, at most 20 at once, so every hit gets one however
// many there are.
Items with_check_status(const Client& client, Items hits);

// The hit with the check fields of its pull request (copies; null where the pull request has
// none). Unchanged when it names no repository and number, or when the lookup fails.
JsonValue pull_check_status(JsonValue hit, const Client& client);

// The "items" of the user's notifications for one reason (at most 20).
Result<Items> notifications(const Client& client, std::string_view reason);

// The repository of the current directory and its sessions and claims, each lookup on a thread
// of its own; nothing when there is no repository or no token for its host.
std::optional<RepoSections> repo_sections(const Context& ctx, std::string_view login);

// The active items of the operation's list (`list_sessions` or `list_claims`) under `key`
// that belong to `login` (ASCII letters without regard to case); empty when the call fails.
Items active_list(const Client& client, const Repo& repo, std::string_view login,
                  std::string_view operation, std::string_view key);

// The report as one JSON object: user, pulls, review_requests, assigned, failing_checks,
// ci_failures, repo (null without a repository), sessions and claims.
JsonValue report_json(const Report& report);

// The report as sections of lines, for a person.
std::string report_text(const OutputSettings& settings, const Report& report);

// The item is an object whose "check_status" is "error", "failed" or "failure".
bool has_failing_checks(const JsonValue& item);

// The next item of `rest` with failing checks, copied; `rest` moves past it. Nothing at the end.
std::optional<JsonValue> next_failing_check(std::span<const JsonValue>& rest);

// The result a lookup thread delivered, or "A lookup failed." when it delivered none.
Result<Items> delivered(std::optional<Result<Items>> joined);

}  // namespace skiv::commands::status

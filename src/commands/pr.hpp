// The `pr` command: list, view, create, checkout, diff, checks, review, merge, ready, comment,
// close and reopen the pull requests of one repository, and the helpers its arms share: which
// pull request a command means, fetching one, its head label and the git remote of the
// repository. The arms live in pr.cpp (selection, list, view), pr_create.cpp, pr_checks.cpp,
// pr_checkout.cpp (checkout, diff) and pr_review.cpp (review, merge, ready, state changes).
//
//   return commands::pr::run(ctx, std::move(pr_command));
//   SKIV_TRY_ASSIGN(std::uint64_t n, commands::pr::number_or_current(ctx, client, repo,
//   args.number)); JsonValue pull = commands::pr::pull_of(*commands::pr::get_pull_request(client,
//   repo, n));
//
// A pull request either has a branch in the repository, or lives in a working copy of its own:
// a repository on the service whose owner is "pulls", named by the pull request's `fork`.
// Names from the service that reach git (branches, ids, working-copy names) are checked first
// (check_branch_name, check_segment), so they can only ever be the names they claim to be.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::pr {

// Runs the chosen subcommand.
Status run(const Context& ctx, cli::PrCommand command);

// The pull request a subcommand means: the number when given; else, in a clone of a working
// copy (its repository's owner is "pulls"), the open pull request whose `id` or `fork` name is
// that repository's name; else the open one whose `branch` is the current branch.
Result<std::uint64_t> number_or_current(const Context& ctx, const Client& client, const Repo& repo,
                                        std::optional<std::uint64_t> number);

// The `get_pull_request` answer (an envelope of `pull` and `comments`).
Result<JsonValue> get_pull_request(const Client& client, const Repo& repo, std::uint64_t number);

// The pull request of a get or create answer: its `pull` when it has one, else the answer.
JsonValue pull_of(const JsonValue& answer);

// The `branch` text; else "{namespace}/{name}" of the `fork`; else "".
std::string head_label(const JsonValue& pull);

// The first remote whose address names the repository's owner and name (ASCII letters in any
// case; the host is not compared).
std::optional<std::string> remote_for_repo(const Repo& repo);
std::optional<std::string> remote_for_repo(std::span<const git::Remote> remotes, const Repo& repo);

// The part of a branch name after its last "/", "-" and "_" made spaces, the first character
// upper-cased: "feat/add-login_page" gives "Add login page".
std::string title_from_branch(std::string_view branch);

// A branch name that git takes as exactly that branch: not starting with "-", accepted by
// `git check-ref-format --branch` unchanged (no "..", no "@{-1}", no control characters).
bool is_branch_name(std::string_view name);

// As is_branch_name, for a name the service gave; otherwise the error "The pull request's
// {field} `{name}` is not a branch name git can use." naming the field as the service does.
Status check_branch_name(std::string_view field, std::string_view name);

// As is_branch_name, for the local name given with --branch; otherwise a usage error.
Status check_local_branch(std::string_view name);

// A name that is one path segment: not empty, not "." or "..", without "/", "\", ":" or control
// characters. Otherwise "The pull request's {field} `{value}` is not a name skiv can use."
Status check_segment(std::string_view field, std::string_view value);

// `pr checks` (exit status 1 when a check fails, 8 when one is still pending).
Status checks(const Context& ctx, const cli::PrChecksArgs& args);

// The clock and the sleep of a watch, so that a test can run one without waiting.
struct Waiting {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::seconds)> sleep;
  static Waiting real();
};
Status checks(const Context& ctx, const cli::PrChecksArgs& args, const Waiting& waiting);

// The check records of one look: a record for each check run of the `list_check_runs_for_ref`
// answer, then one for each status of the `get_combined_status` answer.
std::vector<JsonValue> check_records(const JsonValue& check_runs, const JsonValue& statuses);

// One table row of a check record: the bucket's mark and the name, the state, how long it took
// (up to `now` when it has not finished), the address.
std::vector<Cell> check_row(const OutputSettings& settings, const JsonValue& record,
                            std::int64_t now);
Status print_checks_table(const OutputSettings& settings, std::span<const JsonValue> records);

// The unified diff of a `get_pull_request_changes` answer, or with `name_only` the changed
// files' paths, one a line; coloured when the settings' colour is on, and the service's texts
// sanitised when they are for a terminal.
std::string diff_text(const OutputSettings& settings, const JsonValue& changes, bool name_only);

}  // namespace skiv::commands::pr

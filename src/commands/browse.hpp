// The `browse` command and the web pages of the service: every page a command shows (the
// `--web` options, `browse`, the address printed after a change) is built here and handed to
// `open_or_print_url`, which opens it in the browser on a terminal and prints it otherwise.
//
//   SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
//   auto& [repo, client] = found;
//   return commands::browse::open_or_print_url(ctx, browse::pull_url(client.host().site, repo, 7));
//
// Every value from outside (owner, name, branch, path, id) is percent-encoded, a path one
// segment at a time, so a "/", "#", "?" or control character in it stays part of the value
// and a "." or ".." segment cannot move the page up the path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "error.hpp"
#include "git.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::browse {

Status run(const Context& ctx, const cli::BrowseArgs& args);

// On a terminal, opens the page in the browser and says so on stderr ("Opening {} in your
// browser."); off a terminal, or when the browser fails, prints the address on stdout.
// Always succeeds.
Status open_or_print_url(const Context& ctx, const std::string& url);

// "{site}/{owner}/{name}": the repository's page, and the start of every other page; owner
// and name are each one encoded path segment, as are the ids below.
std::string repo_url(std::string_view site, const Repo& repo);
// "{site}/{owner}/{name}/issues/new"
std::string new_issue_url(std::string_view site, const Repo& repo);
// "{site}/{owner}/{name}/pull/{number}"
std::string pull_url(std::string_view site, const Repo& repo, std::uint64_t number);
// "{site}/{owner}/{name}/actions?workflow={id}"
std::string workflow_runs_url(std::string_view site, const Repo& repo, std::string_view id);
// "{site}/{owner}/{name}/actions/runs/{id}"
std::string run_url(std::string_view site, const Repo& repo, std::string_view id);
// "{site}/{owner}/{name}/deployments/{id}", the id one encoded path segment
std::string deployment_url(std::string_view site, const Repo& repo, std::string_view id);

// A text holding "/" path segments, each percent-encoded ("feature/a#b" → "feature/a%23b").
std::string encode_path(std::string_view path);

// The page `browse` shows for its arguments, below the repository's page `base`.
// `current_branch` is the checked-out branch, asked for only when the target looks like a
// path (see needs_current_branch).
std::string page_url(const std::string& base, const cli::BrowseArgs& args,
                     const std::optional<std::string>& current_branch);

// A target holding "/" or "." may name a file on the current branch, when no --branch is given.
bool needs_current_branch(const cli::BrowseArgs& args);

}  // namespace skiv::commands::browse

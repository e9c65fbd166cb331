// The `repo` command: view, clone, create and list repositories. Also the lookup of a
// repository's default branch, which pull-request creation uses.
//
//   return commands::repo::run(ctx, std::move(repo_command));
//   SKIV_TRY_ASSIGN(std::string base, commands::repo::repo_default_branch(client, repo));
//
// Git gets only addresses built here from the host's web address and the repository's owner
// and name (each encoded as one path segment), after "--", so nothing the user or the service
// wrote can become an option of git or climb out of the repository's path.
#pragma once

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

namespace skiv::commands::repo {

Status run(const Context& ctx, cli::RepoCommand command);

// The repository's `default_branch` (an empty text too); "{owner}/{name} has no default
// branch yet." when the answer has none. A failed request comes back unchanged.
Result<std::string> repo_default_branch(const Client& client, const Repo& repo);

// "{site}/{owner}/{name}" with the owner and the name each one encoded path segment ("." and
// ".." too), so that no name leaves the owner's path.
std::string page_address(std::string_view site, std::string_view owner, std::string_view name);

// Keeps, in order, the repositories whose `namespace` text equals `workspace`, ASCII letters
// compared without regard to case.
void retain_by_namespace(std::vector<JsonValue>& repos, std::string_view workspace);

// The rows of `repo list`, one a repository: "{namespace}/{name}" bold, the description,
// "private" or "public" dim.
std::vector<std::vector<Cell>> list_rows(const OutputSettings& settings,
                                         const std::vector<JsonValue>& repos);

// The lines of `repo view` for a person: the name in bold, the description when there is one,
// the visibility, default branch, archived and website joined by " · " dim, the page dim.
std::string view_text(const OutputSettings& settings, const JsonValue& repo,
                      std::string_view page);

}  // namespace skiv::commands::repo

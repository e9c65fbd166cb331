// The `repo` command: view, clone, create and list repositories. Also the lookup of a
// repository's default branch, which pull-request creation uses.
//
//   SKIV_TRY_ASSIGN(std::string base, commands::repo::repo_default_branch(client, repo));
#pragma once

#include <string>

#include "client.hpp"
#include "error.hpp"
#include "git.hpp"

namespace skiv::commands::repo {

// The repository's `default_branch` (an empty text too); "{owner}/{name} has no default
// branch yet." when the answer has none. A failed request comes back unchanged.
Result<std::string> repo_default_branch(const Client& client, const Repo& repo);

}  // namespace skiv::commands::repo

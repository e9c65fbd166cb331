// The `deploy` command: a repository's deployments, listed newest first, and one deployment
// with its statuses (or its web page).
//
//   return commands::deploy::run(ctx, std::move(deploy_command));
#pragma once

#include "cli/records.hpp"
#include "error.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::deploy {

// Resolves the repository and its client, then lists deployments or shows one.
Status run(const Context& ctx, cli::DeployCommand command);

}  // namespace skiv::commands::deploy

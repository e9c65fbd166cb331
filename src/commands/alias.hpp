// `skiv alias set|list|delete`: the aliases map of the configuration file. These commands load
// the configuration themselves (a broken file fails them) and need no run context, so the
// global options have no effect on them.
//
//   return commands::alias::run(std::get<cli::Sub<"alias", cli::AliasCommand>>(cli.command).args);
#pragma once

#include "cli/records.hpp"
#include "error.hpp"

namespace skiv::commands::alias {

Status run(const cli::AliasCommand& command);

}  // namespace skiv::commands::alias

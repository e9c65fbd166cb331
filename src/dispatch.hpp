// The top-level dispatcher: runs the parsed command. It stands above the command-line engine
// (which knows nothing of the handlers) and the handlers. Sixteen commands get a run context
// built from the global options (a broken configuration file fails them before anything runs)
// and lent to their handler (`auth` takes it over); `alias`, `completion` and `push` go their
// own way without one. The handler's outcome comes back unchanged; nothing is printed here.
//
//   SKIV_TRY(dispatch::run(std::move(parsed)));
#pragma once

#include "cli/cli.hpp"
#include "error.hpp"

namespace skiv::dispatch {

Status run(cli::Cli cli);

}  // namespace skiv::dispatch

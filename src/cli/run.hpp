// The top-level dispatcher: runs the parsed command. Sixteen commands get a run context built
// from the global options (a broken configuration file fails them before anything runs) and
// lent to their handler (`auth` takes it over); `alias`, `completion` and `push` go their own
// way without one. The handler's outcome comes back unchanged; nothing is printed here.
//
//   SKIV_TRY(cli::run(std::move(parsed)));
#pragma once

#include "cli/cli.hpp"
#include "error.hpp"

namespace skiv::cli {

Status run(Cli cli);

}  // namespace skiv::cli

// What the session subcommands share between session.cpp (recording) and session_view.cpp
// (list, view, updates, acknowledge). Not for other modules.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "context.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv::commands::session::detail {

// The repository and a signed-in client with the session commands' 15 s read and write time-out.
Result<RepoClient> repo_client(const Context& ctx);

using output::for_stderr;
using output::notice;

// The session object of an answer: the answer's "session" object, or the answer itself.
JsonValue session_of(JsonValue answer);

Status list(const Context& ctx, const cli::SessionListArgs& args);
Status view(const Context& ctx, const cli::SessionViewArgs& args);
Status updates(const Context& ctx, const cli::SessionViewArgs& args);
Status acknowledge(const Context& ctx, const cli::SessionAcknowledgeArgs& args);

}  // namespace skiv::commands::session::detail

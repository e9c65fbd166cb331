// The `secret` command: the names of a repository's or a workspace's secrets (never their
// values), setting one and deleting one. A secret may hold a value per environment (--env).
// The value comes from --body, standard input or a prompt without echo, and goes nowhere but
// the request body: it is never printed, traced or handed to a child process.
//
//   return commands::secret::run(ctx, std::move(secret_command));
//   SKIV_TRY_ASSIGN(auto target, commands::secret::resolve_scope(ctx, args.scope));
//   SKIV_TRY_ASSIGN(auto entries, commands::secret::list(target));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "request.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::secret {

// Whose secrets: a workspace (by its name) or a repository, with the client made for it.
struct Workspace {
  std::string name;
};
struct SecretTarget {
  std::variant<Workspace, Repo> owner;
  Client client;
};

Status run(const Context& ctx, cli::SecretCommand command);

// --workspace W: the workspace W with a signed-in client; else the repository and its client.
Result<SecretTarget> resolve_scope(const Context& ctx, const cli::SecretScope& scope);

// A request of the workspace operation (path parameter workspace) for a workspace target, else
// of the repository operation (owner and name).
Request scoped_operation(const SecretTarget& target, std::string_view repo_operation,
                         std::string_view workspace_operation);

// "the workspace {W}" or "{owner}/{name}".
std::string scope_label(const SecretTarget& target);

// The target's secrets as the service lists them, entries of other kinds left out.
Result<std::vector<JsonValue>> list(const SecretTarget& target);

// Keeps, in order, the entries whose "kind" is no text (or missing) or exactly "secret".
void keep_secrets(std::vector<JsonValue>& entries);

// The entry's "environments" is no array, is empty, or holds `env` (ASCII case ignored).
bool applies_to_env(const JsonValue& entry, std::string_view env);

// The first entry named `name` whose "environments" array holds `env`, both compared without
// regard to ASCII case.
std::optional<JsonValue> find_value(const std::vector<JsonValue>& entries, std::string_view name,
                                    std::string_view env);

// A value read from standard input: one final line feed removed, and then a carriage return
// before it ("v\r\n" → "v", "v\n\n" → "v\n", "v\r" stays).
std::string strip_line_end(std::string value);

}  // namespace skiv::commands::secret

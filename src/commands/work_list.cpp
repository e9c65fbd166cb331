// `work list`: who works on what in the repository, from two lookups on threads of their own.
#include "commands/session.hpp"
#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"
#include "scoped_lookup.hpp"

namespace skiv::commands::work {
namespace {

using Lookup = Result<std::vector<JsonValue>>;

// Both lookups share this request shape: only state=active items are asked for, and the array
// under `field` is taken from the answer.
Lookup active(const Client& client, const Repo& repo, std::string_view operation,
              std::string_view field) {
  SKIV_TRY_ASSIGN(
      auto answer,
      client.call(Request::make(client, operation).repo(repo).query_str("state", "active")));
  return json::items_of(std::move(answer), field);
}

}  // namespace

Result<std::vector<JsonValue>> active_claims(const Client& client, const Repo& repo) {
  return active(client, repo, "list_claims", "claims");
}

Result<std::vector<JsonValue>> active_sessions(const Client& client, const Repo& repo) {
  return active(client, repo, "list_sessions", "sessions");
}

// The two lookups run at the same time. A join that delivers nothing becomes the error "A lookup
// failed." for that side alone.
std::pair<Lookup, Lookup> claims_and_sessions(const Context&, const Client& client,
                                              const Repo& repo) {
  // Both read the client and the repository only; the client may be used from several threads.
  ScopedLookup<Lookup> claims([&] { return active_claims(client, repo); });
  ScopedLookup<Lookup> sessions([&] { return active_sessions(client, repo); });
  // Both are joined before either result is looked at, so no thread outlives the call.
  std::optional<Lookup> claims_result = claims.join();
  std::optional<Lookup> sessions_result = sessions.join();
  auto delivered = [](std::optional<Lookup>& joined) -> Lookup {
    if (!joined) return fail("A lookup failed.");
    return std::move(*joined);
  };
  return {delivered(claims_result), delivered(sessions_result)};
}

// Either failed lookup ends the command, with the claims error reported first. JSON mode prints
// both lists under one object; text mode prints a claims section, each with a "None." placeholder
// when empty, then the sessions heading.
Status list(const Context& ctx) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  auto [claims, sessions] = claims_and_sessions(ctx, client, repo);
  if (!claims) return std::unexpected(std::move(claims).error());
  if (!sessions) return std::unexpected(std::move(sessions).error());
  const OutputSettings& s = ctx.output;
  if (s.json_mode()) {
    return output::print_json(s, JsonValue{{"claims", JsonValue(std::move(*claims))},
                                           {"sessions", JsonValue(std::move(*sessions))}});
  }
  const std::string none = "  " + output::paint(s, "2", "None.") + "\n";
  std::string text = output::paint(s, "1", output::safe(s, "Claims in " + repo.fmt())) + "\n";
  for (const auto& claim : *claims) text += "  " + claim_line(s, claim) + "\n";
  if (claims->empty()) text += none;
  text += "\n" + output::paint(s, "1", output::safe(s, "Active sessions in " + repo.fmt())) + "\n";
  // With no sessions, heading and placeholder go out in a single write; otherwise
  // session::list_rows prints the rows, given session::current_id().
  if (sessions->empty()) return output::write_stdout(text + none);
  SKIV_TRY(output::write_stdout(text));
  return session::list_rows(s, *sessions, session::current_id());
}

}  // namespace skiv::commands::work

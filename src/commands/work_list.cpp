// `work list`: who works on what in the repository, from two lookups on threads of their own.
#include <thread>

#include "commands/session.hpp"
#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"

namespace skiv::commands::work {
namespace {

using Lookup = Result<std::vector<JsonValue>>;

Lookup active(const Client& client, const Repo& repo, std::string_view operation,
              std::string_view field) {
  SKIV_TRY_ASSIGN(
      auto answer,
      client.call(Request::make(client, operation).repo(repo).query_str("state", "active")));
  return json::items_of(std::move(answer), field);
}

// Runs `lookup` on a thread of its own, which `join` waits for. A lookup that throws (the
// thread "ends abnormally") gives "A lookup failed."; a thread that cannot be started runs the
// lookup on the calling thread instead.
class ScopedLookup {
 public:
  template <class F>
  explicit ScopedLookup(F lookup) {
    try {
      thread_ = std::thread([this, lookup] { result_ = guarded(lookup); });
    } catch (const std::system_error&) {
      result_ = guarded(lookup);
    }
  }
  ScopedLookup(const ScopedLookup&) = delete;
  ScopedLookup& operator=(const ScopedLookup&) = delete;
  ~ScopedLookup() {
    if (thread_.joinable()) thread_.join();
  }

  Lookup join() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

 private:
  template <class F>
  static Lookup guarded(const F& lookup) {
    try {
      return lookup();
    } catch (...) {
      return fail("A lookup failed.");
    }
  }

  std::thread thread_;
  Lookup result_ = fail("A lookup failed.");
};

}  // namespace

Result<std::vector<JsonValue>> active_claims(const Client& client, const Repo& repo) {
  return active(client, repo, "list_claims", "claims");
}

Result<std::vector<JsonValue>> active_sessions(const Client& client, const Repo& repo) {
  return active(client, repo, "list_sessions", "sessions");
}

std::pair<Lookup, Lookup> claims_and_sessions(const Context&, const Client& client,
                                              const Repo& repo) {
  ScopedLookup claims([&] { return active_claims(client, repo); });
  ScopedLookup sessions([&] { return active_sessions(client, repo); });
  Lookup claims_result = claims.join();
  return {std::move(claims_result), sessions.join()};
}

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
  if (sessions->empty()) return output::write_stdout(text + none);
  SKIV_TRY(output::write_stdout(text));
  return session::list_rows(s, *sessions, session::current_id());
}

}  // namespace skiv::commands::work

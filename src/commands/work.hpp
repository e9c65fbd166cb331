// The `work` command: claims, events and the work context of issues, and the one-line forms
// of a claim, a decision, a dependency, a work event and an integration failure that `status`
// and `why` print too.
//
//   std::string line = commands::work::claim_line(ctx.output, claim);
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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

namespace skiv::commands::work {

// Runs the chosen subcommand; each makes its own signed-in client for the repository.
Status run(const Context& ctx, cli::WorkCommand command);

// `work block` (block true) and `work unblock`: reads the issue's `blocked_by`, adds or removes
// the --by numbers and writes the whole list back, ascending and without repeats.
Status set_blocked_by(const Context& ctx, const cli::WorkBlockArgs& args, bool block);

// The repository's active claims and active sessions, one request each.
Result<std::vector<JsonValue>> active_claims(const Client& client, const Repo& repo);
Result<std::vector<JsonValue>> active_sessions(const Client& client, const Repo& repo);

// Both lookups at once, each on a scoped thread of its own, joined before returning.
std::pair<Result<std::vector<JsonValue>>, Result<std::vector<JsonValue>>> claims_and_sessions(
    const Context& ctx, const Client& client, const Repo& repo);

// What every request of `work events` asks for.
struct EventQuery {
  const Client* client = nullptr;
  const Repo* repo = nullptr;
  std::string types;    // the --type values, trimmed and joined by ","
  std::string numbers;  // the --issue numbers joined by ","
  std::optional<std::string> since;
};

// One request of the repository's events: after an event id, held open by the service for up
// to 25 s when `wait`, at most `count` of them (1 for 0, 200 at most), filtered when `filters`.
Result<std::vector<JsonValue>> list_events(const EventQuery& query,
                                           const std::optional<std::string>& after, bool wait,
                                           std::uint64_t count, bool filters);

// The `since` query value of a --since text: a span ("15m") as the RFC 3339 time that long
// before `now_ms` ("2024-05-01T09:45:00Z"); any other text trimmed.
std::string since_value(std::string_view text, std::int64_t now_ms);

// The pause after the `failures`-th failed request in a row: 1, 2, 4, 8, 16, then 30 seconds.
std::chrono::seconds retry_delay(std::uint64_t failures);

// The ids of the last 1000 events printed, so an event the service sends again is not.
class SeenEvents {
 public:
  // True, and remembered, when the id was not seen yet.
  bool unseen_events(const std::string& id);
  bool contains(const std::string& id) const { return set_.contains(id); }

 private:
  static constexpr std::size_t kCapacity = 1000;
  std::unordered_set<std::string> set_;
  std::deque<std::string> order_;
};

// What the follow loop does to the world, so that a test can stand in for the service, the
// output and the clock.
struct FollowSteps {
  std::function<Result<std::vector<JsonValue>>(const std::string& after)> fetch;
  std::function<Status(const JsonValue& event)> print;
  std::function<void(std::string_view text)> notice;  // on standard error
  std::function<void(std::chrono::seconds)> sleep;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::string repo;             // "OWNER/NAME", for the notice after a recovery
  std::string api;              // the API address, for the error of a service too old
  bool quiet_recovery = false;  // --json or --jq: no notice after a recovery
};

// Asks for the events after `after` until an error ends it: failures are retried with growing
// pauses (usage and sign-in errors end it), a quick empty answer waits 2 s, events already in
// `seen` are skipped, and a batch of nothing but those means the service ignores `after`.
Status follow_events(const FollowSteps& steps, std::string after, SeenEvents& seen);

// Who holds the claim (bold; "someone" when the claim names nobody), its harness, issue and
// state, since when, when it expires (only while active), whom it was handed to and its note.
// No line end. The second form takes the clock (seconds since 1970).
std::string claim_line(const OutputSettings& settings, const JsonValue& claim);
std::string claim_line(const OutputSettings& settings, const JsonValue& claim, std::int64_t now);

// "[confidence] kind: summary (author age)": the confidence cyan when "tested", green when
// "approved", dim otherwise. No line end. The second form takes the clock.
std::string decision_line(const OutputSettings& settings, const JsonValue& decision);
std::string decision_line(const OutputSettings& settings, const JsonValue& decision,
                          std::int64_t now);

// One issue of a dependency list: "#12 title state", then who claimed it and its pull
// requests, dim. No line end.
std::string blocked_line(const OutputSettings& settings, const JsonValue& item);

// "in 25m0s" before the time, "expired" from it on; a text that is no time comes back as it
// is. The second form takes the clock.
std::string expiry_text(std::string_view expires_at);
std::string expiry_text(std::string_view expires_at, std::int64_t now);

// The event's time, type, the issue or pull-request number its data names, its details and
// its id: painted and space-separated on a terminal, tab-separated off it. No line end.
std::string event_line(const OutputSettings& settings, const JsonValue& event);

// The one-line summary of an integration failure (a failed check and the pulls it ran with, an
// overlap, what it waits on, or its title or note); "" when there is nothing to say.
std::string failure_lines(const JsonValue& failure);

}  // namespace skiv::commands::work

// `work events`: the latest past events, oldest first, and with --follow every newer one as the
// service reports it, one held-open request after another.
#include <algorithm>
#include <charconv>
#include <limits>
#include <thread>

#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::work {
namespace {

// How long the service may hold a request open, and the most events one request asks for.
constexpr std::uint64_t kHoldSeconds = 25;
// Also the limit each follow request asks for, so a busy repository is read in batches of at most
// 200.
constexpr std::uint64_t kMostEvents = 200;

// Returned as an owned string because the id outlives its batch, for instance as the `after`
// cursor for the next request.
std::string event_id(const JsonValue& event) { return std::string(output::get_str(event, "id")); }

// Each type is trimmed and empty ones dropped. Example: {" push ", "", "claim"} gives
// "push,claim"; an empty result leaves the filter unsent.
std::string joined_types(const std::vector<std::string>& types) {
  std::string out;
  for (const auto& type : types) {
    const std::string_view trimmed = textutil::trim(type);
    if (trimmed.empty()) continue;
    if (!out.empty()) out += ',';
    out += trimmed;
  }
  return out;
}

// Example: {7, 12} gives "7,12"; no numbers gives an empty string, so the filter is left off.
std::string joined_numbers(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::uint64_t n : numbers) {
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// A parse_span result equal to the trimmed input is passed on unchanged. Any other decimal result
// is read as milliseconds, scaled to microseconds, formatted, and turned into a "T"-joined,
// "Z"-ended timestamp; a non-decimal result is returned as it stands.
std::string since_value(std::string_view text, std::int64_t now_ms) {
  std::string r = time::parse_span(text, now_ms);
  if (r == textutil::trim(text)) return r;
  const auto ms = decimal(r);
  if (!ms) return r;
  std::int64_t micros = 0;
  // On overflow the value saturates to the 64-bit limit of the same sign instead of wrapping.
  if (__builtin_mul_overflow(*ms, 1000, &micros)) {
    micros = *ms < 0 ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
  }
  std::string at = time::format_micros(micros);
  std::replace(at.begin(), at.end(), ' ', 'T');
  at += 'Z';
  return at;
}

// The caller increments `failures` before calling, so it starts at 1: 1→1s, 2→2s, 3→4s, 4→8s,
// 5→16s, and from 6 on 32 is capped to 30s.
std::chrono::seconds retry_delay(std::uint64_t failures) {
  const std::uint64_t exponent = std::min<std::uint64_t>(failures - 1, 5);
  return std::chrono::seconds(std::min<std::uint64_t>(std::uint64_t{1} << exponent, 30));
}

// True only the first time an id is added. Ids are kept in arrival order and the oldest is dropped
// beyond kCapacity, so memory stays bounded; an id dropped that way counts as unseen if it comes
// again.
bool SeenEvents::unseen_events(const std::string& id) {
  if (!set_.insert(id).second) return false;
  order_.push_back(id);
  if (order_.size() > kCapacity) {
    set_.erase(order_.front());
    order_.pop_front();
  }
  return true;
}

// A count of 0 still asks for 1 event, and larger counts are capped at kMostEvents. The type,
// number and since filters are sent only when `filters` is set, so an unfiltered call sees the
// whole repository.
Result<std::vector<JsonValue>> list_events(const EventQuery& query,
                                           const std::optional<std::string>& after, bool wait,
                                           std::uint64_t count, bool filters) {
  Request request = Request::make(*query.client, "list_events").repo(*query.repo);
  if (after) request.query_str("after", *after);
  if (wait) request.query_u64("wait", kHoldSeconds);
  request.query_u64("limit", count == 0 ? 1 : std::min(count, kMostEvents));
  if (filters) {
    if (!query.types.empty()) request.query_str("types", query.types);
    if (!query.numbers.empty()) request.query_str("numbers", query.numbers);
    if (query.since) request.query_str("since", *query.since);
  }
  SKIV_TRY_ASSIGN(auto answer, query.client->call(std::move(request)));
  return json::items_of(std::move(answer), "events");
}

// Each loop asks for events after the cursor. Usage and sign-in errors end the command; any other
// error is reported and retried after a growing delay. After a recovery a single notice follows,
// unless quiet_recovery is set.
Status follow_events(const FollowSteps& steps, std::string after, SeenEvents& seen) {
  std::uint64_t failures = 0;
  while (true) {
    const auto asked = steps.now();
    auto batch = steps.fetch(after);
    if (!batch) {
      const Error& error = batch.error();
      if (error.kind == ErrorKind::Usage || error.kind == ErrorKind::SignIn) {
        return std::unexpected(batch.error());
      }
      ++failures;
      const auto delay = retry_delay(failures);
      steps.notice("skiv: " + std::string(textutil::trim_end(error.message)) + " Trying again in " +
                   std::to_string(delay.count()) + "s.\n");
      steps.sleep(delay);
      continue;
    }
    if (failures > 0 && !steps.quiet_recovery) {
      steps.notice("skiv: following " + steps.repo + " again.\n");
    }
    failures = 0;
    if (batch->empty()) {
      // A service that answers at once instead of holding the request is not asked in a loop.
      if (steps.now() - asked < std::chrono::seconds(1)) steps.sleep(std::chrono::seconds(2));
      continue;
    }
    // The batch is known to be non-empty here. A service that ignores `after` would keep returning
    // the same events, so an all-seen batch ends the command instead of looping forever.
    if (std::all_of(batch->begin(), batch->end(),
                    [&](const JsonValue& event) { return seen.contains(event_id(event)); })) {
      return fail(steps.api + " cannot follow events: the skiv server is older than this CLI.");
    }
    for (const auto& event : *batch) {
      if (seen.unseen_events(event_id(event))) SKIV_TRY(steps.print(event));
    }
    // The next request asks for events after the last one in this batch, whether or not it was
    // printed.
    after = event_id(batch->back());
  }
}

Status events(const Context& ctx, const cli::WorkEventsArgs& args) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kHeld));
  auto& [repo, client] = target;
  EventQuery query{.client = &client,
                   .repo = &repo,
                   .types = joined_types(args.types),
                   .numbers = joined_numbers(args.issues),
                   .since = std::nullopt};
  // The current time is given in milliseconds, the unit since_value expects.
  if (args.since) query.since = since_value(*args.since, output::now_secs() * 1000);

  // While following, a reader that goes away ends the command as a failure, so that a pipe
  // such as `| head -1` ends it instead of leaving it waiting for the next event.
  const auto print = [&](const JsonValue& event) -> Status {
    auto printed = output::print_event(ctx.output, event, event_line);
    if (!printed && args.follow && output::is_reader_gone(printed.error())) {
      return std::unexpected(Error::quiet_error(ErrorKind::Failed));
    }
    return printed;
  };

  std::string start;
  // Without --after, the start point is probed before the past is listed and without filters, so
  // following begins after the newest event in the repository even when that event matches no
  // filter; "evt_0" serves when there are none.
  if (!args.after && args.follow) {
    SKIV_TRY_ASSIGN(auto probe, list_events(query, std::nullopt, false, 1, false));
    start = probe.empty() ? "evt_0" : event_id(probe.front());
  }
  SKIV_TRY_ASSIGN(auto past, list_events(query, args.after, false, args.limit, true));
  // Example: --limit 0 sends limit 1 and then shows nothing.
  if (past.size() > args.limit) past.resize(args.limit);
  // The service lists the newest first; without --after they are shown oldest first.
  if (!args.after) std::reverse(past.begin(), past.end());

  SeenEvents seen;
  for (const auto& event : past) {
    // Past events are recorded as seen so the first followed batch does not print them again.
    seen.unseen_events(event_id(event));
    SKIV_TRY(print(event));
  }
  if (!args.follow) {
    if (past.empty() && !ctx.output.json_mode()) {
      notice("No events in " + for_stderr(repo.fmt()) + " that match.\n");
    }
    return {};
  }
  // With --after, following resumes after the last event shown, or after the given id when nothing
  // was shown; without it, after the probed start.
  std::string after = args.after ? (past.empty() ? *args.after : event_id(past.back())) : start;

  const FollowSteps steps{
      .fetch =
          [&](const std::string& from) {
            return list_events(query, from, true, kMostEvents, true);
          },
      .print = print,
      .notice = [](std::string_view text) { notice(for_stderr(text)); },
      .sleep = [](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); },
      .now = [] { return std::chrono::steady_clock::now(); },
      .repo = repo.fmt(),
      .api = client.host().api,
      .quiet_recovery = ctx.output.json_mode(),
  };
  return follow_events(steps, std::move(after), seen);
}

}  // namespace skiv::commands::work

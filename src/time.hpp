// Times and durations: the lenient reader of the service's RFC 3339 times, the clock, ages
// and durations for people, microsecond times of log records and `--since` spans.
// All times are seconds since 1970-01-01T00:00:00 UTC unless a name says otherwise.
//
//   cells.push_back(Cell::make(output::relative_age(output::get_str(issue, "updated_at"))));
//   auto since = time::parse_span(args.since, output::now_secs() * 1000);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace skiv::output {

// The time an RFC 3339 text names ("2024-05-01T10:00:00.5+02:00", "2024-05-01 10:00:00"),
// read leniently: fixed positions, any fraction ignored, an offset with or without a colon.
std::optional<std::int64_t> parse_timestamp(std::string_view text);

// The system clock in whole seconds; 0 when it stands before 1970.
std::int64_t now_secs();

// "just now", "5m ago", "3h ago", "12d ago", or the date (the text's first ten bytes) from 30
// days on; a text that is no time comes back unchanged. The second form takes the clock.
std::string relative_age(std::string_view text);
std::string relative_age(std::string_view text, std::int64_t now);

// "59s", "1m0s", "25h1m"; negative durations are "0s".
std::string format_duration(std::int64_t seconds);

// The duration from `start` to `end` (both time texts), or to now when `end` is no time;
// "" when `start` is no time. The second form takes the clock.
std::string elapsed(const JsonValue& start, const JsonValue& end);
std::string elapsed(const JsonValue& start, const JsonValue& end, std::int64_t now);

}  // namespace skiv::output

namespace skiv::time {

// "1970-01-01 00:00:00": the UTC date and time of microseconds since 1970.
std::string format_micros(std::int64_t micros);

// A `--since` bound: "15m", "2h", "1d", "3w" (digits and one of s m h d w) give the decimal
// milliseconds of `now_ms` less that span; any other text comes back trimmed. A span too
// large for 64 bits gives the earliest representable bound instead of wrapping around.
std::string parse_span(std::string_view text, std::int64_t now_ms);

}  // namespace skiv::time

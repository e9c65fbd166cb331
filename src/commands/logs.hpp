// The `logs` command: what a project wrote. Its log lines, oldest first, optionally followed
// as new ones arrive (--follow polls every 2 seconds), or with --errors its grouped errors as a
// table. The project comes from --project (WORKSPACE/SLUG, or a slug in the repository's
// workspace) or from the repository of the working copy.
//
//   return commands::logs::run(ctx, std::move(logs_args));
//   SKIV_TRY_ASSIGN(auto items, commands::logs::list(filters, from, 50));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::logs {

// What every request for log lines carries: the project and the filters of the command line.
struct Filters {
  const Client& client;
  std::string workspace;
  std::string project;  // the slug
  const std::optional<std::string>& query;
  const std::optional<std::string>& level;
  const std::optional<std::string>& env;
  const std::optional<std::string>& service;
};

Status run(const Context& ctx, cli::LogsArgs args);

// One request of list_logs: the filters, the bound `from` (epoch milliseconds or a time text)
// when there is one, and `count` lines at most (0 asks for 1, more than 1000 for 1000). The
// lines in the service's order, newest first.
Result<std::vector<JsonValue>> list(const Filters& filters, const std::optional<std::string>& from,
                                    std::uint64_t count);

// One printed line of a log record, with its line end: on a terminal the time, the painted
// severity padded to five characters, the service and the body (sanitised); off a terminal the
// time, severity, service, body (line feeds as "\n") and attributes as JSON, tab-separated.
std::string log_line(const OutputSettings& settings, const JsonValue& item);

// Each item in order: as its own JSON document with --json or --jq, else its log_line.
Status print_lines(const Context& ctx, const std::vector<JsonValue>& items);

// The rows of the --errors table: count, "name: message", "service environment", state, last
// seen, fingerprint.
std::vector<std::vector<Cell>> error_rows(const OutputSettings& settings,
                                          const std::vector<JsonValue>& errors);

// The project's "repository" equals `full_name`, ASCII letters compared without case.
bool is_repo_project(const JsonValue& project, std::string_view full_name);

// The largest "time_us" among the items whose "time_us" is an integer that fits a signed 64-bit
// number; nothing when none has one.
std::optional<std::int64_t> newest_time_us(const std::vector<JsonValue>& items);

// " in the last {since}" with --since, as typed; "" without.
std::string since_suffix(const std::optional<std::string>& since);

// Adds each item's "id" text ("" when it has none) to `seen`.
void remember_ids(const std::vector<JsonValue>& items, std::unordered_set<std::string>& seen);

// The follow loop after the first batch (already printed): every 2 seconds, through `sleep`,
// the lines since the newest one seen, those not printed before, oldest first. It ends only
// with an error: of a request, or of printing (a reader that went away ends it with status 1).
using Sleep = std::function<void(std::chrono::seconds)>;
Status follow(const Context& ctx, const Filters& filters, const std::vector<JsonValue>& first,
              std::int64_t now_secs, const Sleep& sleep);

}  // namespace skiv::commands::logs

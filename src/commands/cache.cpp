/*
 * Implements `cache list`, `cache usage` and `cache delete` for one repository's caches on the
 * service. run resolves the repository once and hands it to the chosen arm. Each arm builds a
 * Request by operation name, calls the client, and either prints the JSON answer in JSON mode or
 * writes a table or line. list pages until it has the limit or gets a short page; remove chooses
 * between deleting by numeric id and deleting by key.
 */
#include "commands/cache.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <variant>

#include "client.hpp"
#include "context.hpp"
#include "output.hpp"
#include "overloaded.hpp"
#include "request.hpp"
#include "units.hpp"

namespace skiv::commands::cache {
namespace {

// The most entries the service is asked for in one page.
constexpr std::uint64_t kPageSize = 100;

std::string_view wire_name(cli::CacheSort sort) {
  switch (sort) {
    case cli::CacheSort::last_accessed_at: return "last_accessed_at";
    case cli::CacheSort::created_at: return "created_at";
    case cli::CacheSort::size_in_bytes: return "size_in_bytes";
  }
  // Reached only for a value outside the three enumerators; it falls back to "last_accessed_at".
  return "last_accessed_at";
}

std::string_view wire_name(cli::Order order) { return order == cli::Order::asc ? "asc" : "desc"; }

std::string_view entries_word(std::uint64_t count) { return count == 1 ? "entry" : "entries"; }

std::vector<Cell> list_row(const OutputSettings& out, const JsonValue& entry) {
  auto get = [&](std::string_view key) { return output::get_str(entry, key); };
  return {output::painted_cell(out, "2", json::compact(json::member(entry, "id"))),
          Cell::make(get("key")),
          output::painted_cell(out, "36", get("ref")),
          Cell::from_string(units::human_size(u64_field(entry, "size_in_bytes"))),
          output::painted_cell(out, "2", output::relative_age(get("created_at"))),
          output::painted_cell(out, "2", output::relative_age(get("last_accessed_at")))};
}

// A limit of 0 is raised to 1. Example: limit 250 asks for pages of 100; pages 1 to 3 yield up to
// 300 entries, which are then cut to 250. Limit 30 asks for a single page of 30.
Status list(const Context& ctx, const RepoClient& target, const cli::CacheListArgs& args) {
  const std::uint64_t limit = std::max<std::uint64_t>(args.limit, 1);
  const std::uint64_t page_size = std::min(limit, kPageSize);
  std::vector<JsonValue> entries;
  std::uint64_t total = 0;
  for (std::uint64_t page = 1;; ++page) {
    auto request = Request::make(target.client, "list_caches").repo(target.repo);
    if (args.key) request.query_str("key", *args.key);
    if (args.git_ref) request.query_str("ref", *args.git_ref);
    request.query_str("sort", wire_name(args.sort));
    request.query_str("direction", wire_name(args.order));
    request.query_u64("per_page", page_size);
    request.query_u64("page", page);
    SKIV_TRY_ASSIGN(auto answer, target.client.call(std::move(request)));
    // Each page overwrites total, so the last page's total_count decides whether the "N of M" hint
    // is printed.
    total = u64_field(answer, "total_count");
    auto items = json::items_of(std::move(answer), "actions_caches");
    const std::size_t got = items.size();
    std::move(items.begin(), items.end(), std::back_inserter(entries));
    // A page shorter than page_size means the service has no more entries.
    if (got < page_size || entries.size() >= limit) break;
  }
  if (entries.size() > limit) entries.resize(limit);

  const OutputSettings& out = ctx.output;
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(entries)));
  if (entries.empty()) {
    (void)std::fprintf(stderr, "No cache entries in %s.\n",
                       output::for_stderr(target.repo.fmt()).c_str());
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& entry : entries) rows.push_back(list_row(out, entry));
  SKIV_TRY(output::print_table(out, {"ID", "KEY", "REF", "SIZE", "SAVED", "LAST USED"}, rows));
  if (entries.size() < total) {
    (void)std::fprintf(stderr, "%zu of %llu entries; --limit shows more.\n", entries.size(),
                 static_cast<unsigned long long>(total));
  }
  return {};
}

Status usage(const Context& ctx, const RepoClient& target) {
  SKIV_TRY_ASSIGN(auto answer,
                  target.client.call(
                      Request::make(target.client, "get_cache_usage").repo(target.repo)));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return output::write_stdout(usage_line(output::safe(ctx.output, target.repo.fmt()), answer) +
                              "\n");
}

// A numeric entry is deleted by id, and the JSON result [{"id": n}] is built locally. Any other
// text deletes by key, optionally limited to one ref, and the result is the service's list of
// deleted entries.
Status remove(const Context& ctx, const RepoClient& target, const cli::CacheDeleteArgs& args) {
  const std::string& entry = args.entry;
  JsonValue deleted = JsonValue::array();
  std::string label;
  if (is_entry_id(entry)) {
    SKIV_TRY(target.client.call(Request::make(target.client, "delete_cache")
                                    .repo(target.repo)
                                    .path_param_str("id", entry)));
    std::uint64_t id = 0;
    auto parsed = std::from_chars(entry.data(), entry.data() + entry.size(), id);
    // An id too large for 64 bits has already been sent as text; only the reported id becomes 0.
    if (parsed.ec != std::errc()) id = 0;
    deleted.push_back({{"id", id}});
    label = "cache entry " + entry;
  } else {
    auto request = Request::make(target.client, "delete_caches_by_key").repo(target.repo);
    request.query_str("key", entry);
    if (args.git_ref) request.query_str("ref", *args.git_ref);
    SKIV_TRY_ASSIGN(auto answer, target.client.call(std::move(request)));
    deleted = JsonValue(json::items_of(std::move(answer), "actions_caches"));
    label = std::to_string(deleted.size()) + " cache " + std::string(entries_word(deleted.size())) +
            " with the key " + entry;
  }
  if (ctx.output.json_mode()) return output::print_json(ctx.output, deleted);
  (void)std::fprintf(
      stderr, "%s %s\n", output::paint(ctx.output, "32", "✓").c_str(),
      output::for_stderr("Deleted " + label + " from " + target.repo.fmt() + ".").c_str());
  return {};
}

}  // namespace

// Gives 0 both for a missing member and for one that json::as_u64 cannot read.
std::uint64_t u64_field(const JsonValue& value, std::string_view key) {
  const JsonValue* member = json::member(value, key);
  return member != nullptr ? json::as_u64(*member).value_or(0) : 0;
}

std::string usage_line(std::string_view repo, const JsonValue& usage) {
  const std::uint64_t count = u64_field(usage, "active_caches_count");
  const std::uint64_t size = u64_field(usage, "active_caches_size_in_bytes");
  const std::uint64_t quota = u64_field(usage, "quota_bytes");
  std::string line = std::string(repo) + ": " + std::to_string(count) + " " +
                     std::string(entries_word(count)) + " holding " + units::human_size(size) +
                     " of " + units::human_size(quota);
  // A quota of 0 omits the share, avoiding a division by zero. Example: size 3 with quota 8 is
  // 37.5, printed as "(38%)".
  if (quota != 0) {
    // printf rounds the exact binary value, so an exact half goes to the even number.
    char share[64];
    (void)std::snprintf(share, sizeof share, " (%.0f%%)",
                  static_cast<double>(size) * 100 / static_cast<double>(quota));
    line += share;
  }
  return line;
}

// Only ASCII digits count, so "0123" is treated as an id while "-1" or " 12" is treated as a key.
bool is_entry_id(std::string_view entry) {
  return !entry.empty() &&
         std::all_of(entry.begin(), entry.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Status run(const Context& ctx, cli::CacheCommand command) {
  // A repository that cannot be resolved ends the command before any subcommand runs.
  SKIV_TRY_ASSIGN(auto target, context::resolve_repo(ctx));
  return std::visit(Overloaded{
                        [&](cli::Sub<"list", cli::CacheListArgs>& c) {
                          return list(ctx, target, c.args);
                        },
                        [&](cli::Sub<"usage">&) { return usage(ctx, target); },
                        [&](cli::Sub<"delete", cli::CacheDeleteArgs>& c) {
                          return remove(ctx, target, c.args);
                        },
                    },
                    command);
}

}  // namespace skiv::commands::cache

// The `cache` command: the actions/cache entries a repository's workflow runs saved, listed a
// page at a time up to --limit, their use against the repository's quota, and deleting them by
// id or by key. Sizes are shown by units::human_size.
//
//   return commands::cache::run(ctx, std::move(cache_command));
//   std::uint64_t size = commands::cache::u64_field(entry, "size_in_bytes");   // 0 when absent
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "error.hpp"
#include "json.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::cache {

// Resolves the repository and its client, then lists, sums up or deletes.
Status run(const Context& ctx, cli::CacheCommand command);

// The member as an unsigned 64-bit number when it is an integer from 0 up; else 0.
std::uint64_t u64_field(const JsonValue& value, std::string_view key);

// "{repo}: {count} entr{y|ies} holding {size} of {quota}[ ({share}%)]" without the line end.
std::string usage_line(std::string_view repo, const JsonValue& usage);

// An entry text made only of the digits 0-9 (and not empty) names an entry by its id; anything
// else is a key.
bool is_entry_id(std::string_view entry);

}  // namespace skiv::commands::cache

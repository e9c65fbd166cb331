// What the files of `skiv work` share among themselves: the arms of the command, the client
// they all start from and the small writers they use. Not for other commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "context.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv::commands::work {

// How long one read or write may wait: the quick subcommands, and those the service may hold
// open (events, dispatch).
inline constexpr std::chrono::seconds kQuick{15};
inline constexpr std::chrono::seconds kHeld{60};

Status context(const Context& ctx, const cli::WorkNumber& args);
Status claim(const Context& ctx, const cli::WorkClaimArgs& args);
Status release(const Context& ctx, const cli::WorkReleaseArgs& args);
Status handoff(const Context& ctx, const cli::WorkHandoffArgs& args);
Status list(const Context& ctx);
Status events(const Context& ctx, const cli::WorkEventsArgs& args);
Status dispatch(const Context& ctx, const cli::WorkDispatchArgs& args);

// "#7". (Built by appending: GCC 12 warns wrongly about `"#" + text` when optimising.)
std::string reference(std::uint64_t number);

// The member of `value` when it is an unsigned integer; nothing otherwise (or for null).
std::optional<std::uint64_t> unsigned_member(const JsonValue* value, std::string_view key);

// "#{number} {title} {state}": the item's number as JSON text, its title, and `state` painted.
std::string numbered(const OutputSettings& settings, const JsonValue& item,
                     std::string_view state);

using output::for_stderr;
using output::notice;

}  // namespace skiv::commands::work

// Value enums of the command line (their names, aliases and help lines) and the value parsers
// of numbers, counts and claim durations. Each check is a pure function of its text.
//
//   auto state = cli::parse_value<cli::IssueState>("closed");   // IssueState::closed
//   auto ttl = cli::parse_claim_ttl("2h");                       // 120 (minutes)
//   d.option(&CacheListArgs::sort, "sort").default_value(cli::defaults::cache_sort());
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "cli/define.hpp"

namespace skiv::cli {

enum class IssueState { open, closed, all };
enum class PrState { open, closed, merged, all };
enum class SessionState { active, idle, ended };
enum class DispatchMode { plan, implement, review };
enum class Order { asc, desc };
enum class Shell { bash, elvish, fish, powershell, zsh };
enum class CacheSort { last_accessed_at, created_at, size_in_bytes };
enum class EventKind { note, prompt, message, tool_call, skill };
enum class Harness { claude_code, codex, cursor, copilot, other };
enum class CloseReason { completed, not_planned };

struct EnumValue {
  std::string_view name;
  std::span<const std::string_view> aliases;
  std::string_view help;
};

// The values of an enum, in the order of the enumerators (help, completion and the list of
// possible values of an error all use this order).
template <class E>
struct EnumInfo;

#define SKIV_ENUM_INFO(E)                                          \
  template <>                                                      \
  struct EnumInfo<E> {                                             \
    static constexpr std::string_view type_name = #E;              \
    static std::span<const EnumValue> values();                    \
  }
SKIV_ENUM_INFO(IssueState);
SKIV_ENUM_INFO(PrState);
SKIV_ENUM_INFO(SessionState);
SKIV_ENUM_INFO(DispatchMode);
SKIV_ENUM_INFO(Order);
SKIV_ENUM_INFO(Shell);
SKIV_ENUM_INFO(CacheSort);
SKIV_ENUM_INFO(EventKind);
SKIV_ENUM_INFO(Harness);
SKIV_ENUM_INFO(CloseReason);
#undef SKIV_ENUM_INFO

template <class E>
concept ValueEnum = requires { EnumInfo<E>::values(); };

// The position of the first value whose name or alias equals the text exactly (byte for byte),
// else the invalid-value error (the parser adds the possible values and a suggestion).
std::expected<std::size_t, ValueError> parse_enum_index(std::span<const EnumValue> values,
                                                         std::string_view text);

template <ValueEnum E>
std::expected<E, ValueError> parse_value(std::string_view text) {
  auto index = parse_enum_index(EnumInfo<E>::values(), text);
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<E>(*index);
}

template <ValueEnum E>
std::string_view name_of(E value) {
  return EnumInfo<E>::values()[static_cast<std::size_t>(value)].name;
}

// Plain decimal with one optional leading "+": 0 to 18446744073709551615.
std::expected<std::uint64_t, ValueError> parse_number(std::string_view text);
// Every --limit and --tail: the same form as a number.
std::expected<std::uint64_t, ValueError> parse_count(std::string_view text);
// The length of a work claim in minutes (1 to 240): "30", "30m", "30min", "2h".
std::expected<std::uint64_t, ValueError> parse_claim_ttl(std::string_view text);

// The default texts of options whose default is a number or an enum value. Each is made once,
// on first use, and the same text is returned for the rest of the process.
namespace defaults {
const std::string& limit_20();  // repo, issue, pr, run, deploy, session list; work events
const std::string& limit_50();  // workflow list, logs
const std::string& limit_30();  // cache list
const std::string& tail_60();   // run logs
const std::string& pr_checks_interval();  // 10
const std::string& run_watch_interval();  // 3
const std::string& issue_state();         // open
const std::string& pr_state();            // open
const std::string& cache_order();         // desc
const std::string& cache_sort();          // last-accessed-at
const std::string& harness();             // other
const std::string& event_kind();          // note
}  // namespace defaults

}  // namespace skiv::cli

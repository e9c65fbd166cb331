/*
 * Holds a value table for each command-line enum and the checks that turn typed text into numbers,
 * enum positions and claim lengths. The order of each table must match its enumerators:
 * parse_value casts the found index straight to the enum, and name_of indexes the table by the
 * enumerator. parse_count and parse_claim_ttl both rest on parse_number. The defaults functions
 * turn a number, or an enum name taken from these tables, into text once and hand out that same
 * string for the rest of the process.
 */
#include "cli/enums.hpp"

#include <limits>
#include <string>

#include "textutil.hpp"

namespace skiv::cli {

namespace {

// These are namespace-scope constexpr arrays, so the spans an EnumValue keeps into them stay valid
// for the whole program.
constexpr std::string_view kToolCallAliases[] = {"tool-call"};
constexpr std::string_view kClaudeCodeAliases[] = {"claude-code"};
constexpr std::string_view kNotPlannedAliases[] = {"not-planned"};

// Position is meaning here: kShell[4] is "zsh" because Shell::zsh is 4. Names are what users type
// and see, so kCacheSort uses hyphens where its enumerators use underscores.
constexpr EnumValue kIssueState[] = {{"open"}, {"closed"}, {"all"}};
constexpr EnumValue kPrState[] = {{"open"}, {"closed"}, {"merged"}, {"all"}};
constexpr EnumValue kSessionState[] = {{"active"}, {"idle"}, {"ended"}};
constexpr EnumValue kDispatchMode[] = {{"plan"}, {"implement"}, {"review"}};
constexpr EnumValue kOrder[] = {{"asc"}, {"desc"}};
constexpr EnumValue kShell[] = {{"bash"}, {"elvish"}, {"fish"}, {"powershell"}, {"zsh"}};
constexpr EnumValue kCacheSort[] = {
    {"last-accessed-at", {}, "When it was last restored or looked up"},
    {"created-at"},
    {"size-in-bytes"}};
constexpr EnumValue kEventKind[] = {{"note"},
                                    {"prompt"},
                                    {"message"},
                                    {"tool_call", kToolCallAliases},
                                    {"skill", {}, "A skill the session used: give its name"}};
constexpr EnumValue kHarness[] = {
    {"claude_code", kClaudeCodeAliases}, {"codex"}, {"cursor"}, {"copilot"}, {"other"}};
constexpr EnumValue kCloseReason[] = {{"completed"}, {"not_planned", kNotPlannedAliases}};

// Every failure this returns is of kind validation, carrying the reason text the parser prints.
ValueError validation(std::string reason) {
  return {ValueError::Kind::validation, std::move(reason)};
}

}  // namespace

std::span<const EnumValue> EnumInfo<IssueState>::values() { return kIssueState; }
std::span<const EnumValue> EnumInfo<PrState>::values() { return kPrState; }
std::span<const EnumValue> EnumInfo<SessionState>::values() { return kSessionState; }
std::span<const EnumValue> EnumInfo<DispatchMode>::values() { return kDispatchMode; }
std::span<const EnumValue> EnumInfo<Order>::values() { return kOrder; }
std::span<const EnumValue> EnumInfo<Shell>::values() { return kShell; }
std::span<const EnumValue> EnumInfo<CacheSort>::values() { return kCacheSort; }
std::span<const EnumValue> EnumInfo<EventKind>::values() { return kEventKind; }
std::span<const EnumValue> EnumInfo<Harness>::values() { return kHarness; }
std::span<const EnumValue> EnumInfo<CloseReason>::values() { return kCloseReason; }

std::expected<std::size_t, ValueError> parse_enum_index(std::span<const EnumValue> values,
                                                        std::string_view text) {
  // Non-UTF-8 text is reported here as invalid_value, unlike parse_number, which reports
  // invalid_utf8.
  if (!textutil::is_utf8(text)) {
    return std::unexpected(ValueError{ValueError::Kind::invalid_value, {}});
  }
  // Within each entry the name is checked before its aliases, and the first matching entry wins.
  // Example: "tool-call" matches the alias of index 3, which parse_value turns into
  // EventKind::tool_call.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].name == text) return i;
    for (auto alias : values[i].aliases) {
      if (alias == text) return i;
    }
  }
  return std::unexpected(ValueError{ValueError::Kind::invalid_value, {}});
}

std::expected<std::uint64_t, ValueError> parse_number(std::string_view text) {
  if (!textutil::is_utf8(text)) {
    return std::unexpected(ValueError{ValueError::Kind::invalid_utf8, {}});
  }
  // The checks run in order: empty text, then a lone sign, then the digits. So "" and "+" get
  // different reasons, and "-5" fails as an invalid digit.
  if (text.empty()) return std::unexpected(validation("cannot parse integer from empty string"));
  if (text == "+" || text == "-") return std::unexpected(validation("invalid digit found in string"));
  // Only one "+" is removed. "++5" keeps "+5" and then fails at the digit check.
  if (text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  bool too_large = false;
  for (char c : text) {
    if (c < '0' || c > '9') return std::unexpected(validation("invalid digit found in string"));
    auto digit = static_cast<std::uint64_t>(c - '0');
    // value * 10 + digit passes the maximum exactly when value > (max - digit) / 10 in integer
    // division. With value 1844674407370955161, digit 5 fits (giving the maximum), while digit 6
    // does not, since (max - 6) / 10 is 1844674407370955160.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) too_large = true;
    value = value * 10 + digit;
  }
  // A bad digit anywhere wins over the size, so the whole text is read first.
  if (too_large) return std::unexpected(validation("number too large to fit in target type"));
  return value;
}

std::expected<std::uint64_t, ValueError> parse_count(std::string_view text) {
  return parse_number(text);
}

std::expected<std::uint64_t, ValueError> parse_claim_ttl(std::string_view text) {
  if (!textutil::is_utf8(text)) {
    return std::unexpected(ValueError{ValueError::Kind::invalid_utf8, {}});
  }
  // The text is trimmed, then split at the first non-digit into number and unit. "2h" gives 2
  // hours, which is 120 minutes. "30 m" leaves the unit " m" and is not a duration. "+30" has no
  // leading digits, so it is not a duration either.
  std::string_view trimmed = textutil::trim(text);
  auto not_duration = [&] {
    return std::unexpected(
        validation("`" + std::string(trimmed) + "` is not a duration: write it as 30m or 2h"));
  };
  auto out_of_range = [] {
    return std::unexpected(validation("a claim lasts from 1 minute to 4 hours"));
  };
  std::size_t split = 0;
  while (split < trimmed.size() && trimmed[split] >= '0' && trimmed[split] <= '9') ++split;
  std::string_view digits = trimmed.substr(0, split);
  std::string_view unit = trimmed.substr(split);
  if (digits.empty()) return not_duration();
  auto number = parse_number(digits);
  // Leading digits only fail parse_number when they are too large, and that case is reported as
  // not a duration rather than out of range.
  if (!number) return not_duration();
  std::uint64_t minutes = 0;
  if (unit.empty() || unit == "m" || unit == "min") {
    minutes = *number;
  } else if (unit == "h") {
    // The multiplication is checked so a huge hour count cannot wrap into the 1 to 240 range; it
    // is reported as out of range.
    if (__builtin_mul_overflow(*number, std::uint64_t{60}, &minutes)) return out_of_range();
  } else {
    return not_duration();
  }
  // Zero and anything over 4 hours are refused after unit conversion: "0m" and "5h" (300 minutes)
  // are both out of range.
  if (minutes < 1 || minutes > 240) return out_of_range();
  return minutes;
}

namespace defaults {

// Function-local statics are initialised once, even when two threads race to the first call.
const std::string& limit_20() {
  // Each number default is formatted with std::to_string, so this one is "20", and the help
  // trailer shows it as "[default: 20]".
  static const std::string text = std::to_string(std::size_t{20});
  return text;
}
const std::string& limit_50() {
  static const std::string text = std::to_string(std::size_t{50});
  return text;
}
const std::string& limit_30() {
  static const std::string text = std::to_string(std::size_t{30});
  return text;
}
const std::string& tail_60() {
  static const std::string text = std::to_string(std::size_t{60});
  return text;
}
const std::string& pr_checks_interval() {
  static const std::string text = std::to_string(std::uint64_t{10});
  return text;
}
const std::string& run_watch_interval() {
  static const std::string text = std::to_string(std::uint64_t{3});
  return text;
}
const std::string& issue_state() {
  // Enum defaults are read from the value tables, so the default text always equals a listed name,
  // e.g. "open" here.
  static const std::string text{name_of(IssueState::open)};
  return text;
}
const std::string& pr_state() {
  static const std::string text{name_of(PrState::open)};
  return text;
}
const std::string& cache_order() {
  static const std::string text{name_of(Order::desc)};
  return text;
}
const std::string& cache_sort() {
  // This yields the table's hyphenated name "last-accessed-at", not the enumerator's spelling.
  static const std::string text{name_of(CacheSort::last_accessed_at)};
  return text;
}
const std::string& harness() {
  static const std::string text{name_of(Harness::other)};
  return text;
}
const std::string& event_kind() {
  static const std::string text{name_of(EventKind::note)};
  return text;
}

}  // namespace defaults

}  // namespace skiv::cli

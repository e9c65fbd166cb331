/*
 * Converts between timestamp text and seconds or milliseconds since 1970-01-01 UTC, and formats
 * ages and durations for output. parse_timestamp reads fixed byte positions and an optional offset
 * into epoch seconds. relative_age, elapsed and format_duration turn differences against now_secs,
 * or a given now, into short strings. The date arithmetic counts days in the proleptic Gregorian
 * calendar, and floor_div rounds negative values down, so dates before 1970 convert the same way.
 */
#include "time.hpp"

#include <chrono>
#include <limits>

#include "textutil.hpp"

namespace skiv {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field that is wholly an optional sign and ASCII digits ("07", "+7", "-7", "2024").
// Fields are at most four bytes, so the value cannot overflow.
std::optional<std::int64_t> read_field(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : field) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  // Rounds toward negative infinity where C++ division truncates: floor_div(-1, 86400) is -1, not
  // 0.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date; months and days out of range roll over.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years are counted from March, so the leap day falls last and the month offset needs no leap
  // test (March is 0, February is 11). For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 146097 * 4 + 135080 is 719468, so the result is 0.
  const std::int64_t y = month < 3 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - 400 * era;
  const std::int64_t mp = ((month + 9) % 12 + 12) % 12;
  const std::int64_t doy = floor_div(153 * mp + 2, 5) + day - 1;
  const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
  return 146097 * era + doe - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

Civil civil_from_days(std::int64_t days) {
  // Inverse of days_from_civil. For -1, doe is 135079, yoe 369, doy 305 and mp 9, giving month 12,
  // day 31 and year 1969.
  days += 719468;
  const std::int64_t era = floor_div(days, 146097);
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the following calendar year in this March-based count.
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

void append_padded(std::string& out, std::int64_t value, std::size_t width) {
  // Like printf's "%0*d": the sign counts towards the width.
  std::string digits = std::to_string(value < 0 ? -static_cast<std::uint64_t>(value)
                                                : static_cast<std::uint64_t>(value));
  // The magnitude is taken by unsigned negation, so the lowest 64-bit value is written without
  // overflow. -5 at width 4 gives "-005".
  const std::size_t used = digits.size() + (value < 0 ? 1 : 0);
  if (value < 0) out += '-';
  if (used < width) out.append(width - used, '0');
  out += digits;
}

bool is_char_boundary(std::string_view text, std::size_t i) {
  // An index at or past the end counts as a boundary.
  return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

}  // namespace

namespace output {

std::optional<std::int64_t> parse_timestamp(std::string_view text) {
  text = textutil::trim(text);
  // The fixed layout needs 19 bytes: year at 0-3, month 5-6, day 8-9, hour 11-12, minute 14-15 and
  // second 17-18. The separators between the fields are not checked.
  if (text.size() < 19) return std::nullopt;
  const auto year = read_field(text.substr(0, 4));
  const auto month = read_field(text.substr(5, 2));
  const auto day = read_field(text.substr(8, 2));
  const auto hour = read_field(text.substr(11, 2));
  const auto minute = read_field(text.substr(14, 2));
  const auto second = read_field(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  // Out-of-range fields are not rejected; days_from_civil rolls them over.
  std::int64_t seconds = days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 +
                         *minute * 60 + *second;

  std::size_t i = 19;
  while (i < text.size() && (text[i] == '.' || is_digit(text[i]))) ++i;
  // Anything else after the seconds, such as "Z", leaves the time as UTC.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    const std::string_view rest = text.substr(i);
    if (rest.size() < 3) return std::nullopt;
    const auto hours = read_field(rest.substr(1, 2));
    if (!hours) return std::nullopt;
    std::int64_t minutes = 0;
    // Minutes are read only from rest[4] onward, after a separator at rest[3]; a missing or
    // unreadable minute field counts as 0.
    if (rest.size() >= 6) minutes = read_field(rest.substr(4, 2)).value_or(0);
    const std::int64_t offset = *hours * 3600 + minutes * 60;
    // A local time ahead of UTC is moved back, so "2024-01-01T02:00:00+02:00" comes out equal to
    // midnight UTC.
    seconds += rest.front() == '+' ? -offset : offset;
  }
  return seconds;
}

std::int64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock before 1970 reads as 0.
  return secs < 0 ? 0 : secs;
}

std::string relative_age(std::string_view text) { return relative_age(text, now_secs()); }

std::string relative_age(std::string_view text, std::int64_t now) {
  const auto then = parse_timestamp(text);
  // Text that does not parse is shown unchanged.
  if (!then) return std::string(text);
  const std::int64_t d = now - *then;
  // Future times, whose difference is negative, also read as "just now".
  if (d < 60) return "just now";
  if (d < 3600) return std::to_string(d / 60) + "m ago";
  // A difference of 7200 gives "2h ago".
  if (d < 86400) return std::to_string(d / 3600) + "h ago";
  if (d < 2592000) return std::to_string(d / 86400) + "d ago";
  // From 30 days on, only the first 10 bytes are shown. If byte 10 would split a multi-byte
  // character, the whole text is shown instead.
  if (!is_char_boundary(text, 10)) return std::string(text);
  return std::string(text.substr(0, 10));
}

std::string format_duration(std::int64_t seconds) {
  const std::int64_t c = seconds < 0 ? 0 : seconds;
  if (c < 60) return std::to_string(c) + "s";
  if (c < 3600) return std::to_string(c / 60) + "m" + std::to_string(c % 60) + "s";
  // Past an hour the seconds are dropped: 3725 gives "1h2m", while 125 gives "2m5s". Negative
  // input shows as "0s".
  return std::to_string(c / 3600) + "h" + std::to_string(c % 3600 / 60) + "m";
}

std::string elapsed(const JsonValue& start, const JsonValue& end) {
  return elapsed(start, end, now_secs());
}

std::string elapsed(const JsonValue& start, const JsonValue& end, std::int64_t now) {
  // Without a usable start the result is an empty text.
  if (!start.is_string()) return "";
  const auto from = parse_timestamp(start.get_ref<const std::string&>());
  if (!from) return "";
  std::optional<std::int64_t> to;
  if (end.is_string()) to = parse_timestamp(end.get_ref<const std::string&>());
  // An end that is not a string, or does not parse, counts as now, so an unfinished interval shows
  // its length so far.
  return format_duration(to.value_or(now) - *from);
}

}  // namespace output

namespace time {

std::string format_micros(std::int64_t micros) {
  // Floor division keeps times before 1970 on the right day: -1 microsecond gives day -1 and 86399
  // seconds into it, shown as 1969-12-31 23:59:59.
  const std::int64_t seconds = floor_div(micros, 1000000);
  const std::int64_t days = floor_div(seconds, 86400);
  const std::int64_t of_day = seconds - days * 86400;
  const Civil date = civil_from_days(days);
  std::string out;
  append_padded(out, date.year, 4);
  out += '-';
  append_padded(out, date.month, 2);
  out += '-';
  append_padded(out, date.day, 2);
  out += ' ';
  append_padded(out, of_day / 3600, 2);
  out += ':';
  append_padded(out, of_day % 3600 / 60, 2);
  out += ':';
  append_padded(out, of_day % 60, 2);
  return out;
}

std::string parse_span(std::string_view text, std::int64_t now_ms) {
  const std::string_view t = textutil::trim(text);
  // Anything that is not digits followed by one unit letter is returned trimmed but otherwise
  // unchanged, including "-5m" and a lone "5".
  if (t.size() < 2) return std::string(t);
  const std::string_view digits = t.substr(0, t.size() - 1);
  std::int64_t unit = 0;
  switch (t.back()) {
    case 's': unit = 1000; break;
    case 'm': unit = 60000; break;
    case 'h': unit = 3600000; break;
    case 'd': unit = 86400000; break;
    case 'w': unit = 604800000; break;
    default: return std::string(t);
  }
  std::int64_t n = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::string(t);
    // A count too large for 64 bits also leaves the text unchanged.
    if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, c - '0', &n)) {
      return std::string(t);
    }
  }
  // A span reaching further back than 64 bits hold is cut at the earliest bound rather than
  // wrapping around into the future.
  std::int64_t span = 0;
  std::int64_t bound = 0;
  if (__builtin_mul_overflow(n, unit, &span) || __builtin_sub_overflow(now_ms, span, &bound)) {
    bound = std::numeric_limits<std::int64_t>::min();
  }
  // The result is now minus the span in milliseconds, as decimal text: "2h" with now_ms 10000000
  // gives "2800000".
  return std::to_string(bound);
}

}  // namespace time
}  // namespace skiv

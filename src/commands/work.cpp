/*
 * Builds the one-line texts of claims, decisions, dependency items, work events and integration
 * failures, and dispatches the `work` subcommands. unsigned_member, reference and numbered are
 * shared with the other work files. The private helpers feed the line builders, and texts from the
 * service are passed through output::safe before they are painted. Each clock-taking builder also
 * has a form that reads output::now_secs, so a test can fix the time. event_line uses
 * failure_lines for its details, and run hands each parsed subcommand to its handler.
 */
#include "commands/work.hpp"

#include <cstdio>
#include <initializer_list>
#include <variant>

#include "commands/work_internal.hpp"
#include "context.hpp"
#include "overloaded.hpp"
#include "request.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::commands::work {

std::optional<std::uint64_t> unsigned_member(const JsonValue* value, std::string_view key) {
  // A null object and a missing key both give nullopt, so callers can chain lookups into optional
  // members, as event_line does.
  if (value == nullptr) return std::nullopt;
  const JsonValue* m = json::member(*value, key);
  return m != nullptr ? json::as_u64(*m) : std::nullopt;
}

std::string reference(std::uint64_t number) {
  std::string out = "#";
  out += std::to_string(number);
  return out;
}

// The number is written with json::compact, so whatever JSON value it holds appears in its compact
// form. "#number title" is made safe as a whole, and the state is painted on its own.
std::string numbered(const OutputSettings& settings, const JsonValue& item,
                     std::string_view state) {
  std::string line = "#";
  line += json::compact(json::member(item, "number"));
  line += ' ';
  line += output::get_str(item, "title");
  line = output::safe(settings, line);
  line += ' ';
  line += output::paint_state(settings, output::safe(settings, state));
  return line;
}

namespace {

using json::member;
using json::text_member;

// "#1, #2" from entries that are numbers or objects with a number; other entries skipped.
std::string number_list(const JsonValue* entries) {
  std::string out;
  if (entries == nullptr || !entries->is_array()) return out;
  for (const auto& entry : *entries) {
    if (auto n = json::number_of(entry)) {
      if (!out.empty()) out += ", ";
      out += reference(*n);
    }
  }
  return out;
}

// Entries that are not strings are skipped, with no separator left behind.
std::string texts_joined(const JsonValue* entries) {
  std::string out;
  if (entries == nullptr || !entries->is_array()) return out;
  for (const auto& entry : *entries) {
    if (!entry.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += entry.get_ref<const std::string&>();
  }
  return out;
}

// A service text as it may be written, painted.
std::string shown(const OutputSettings& settings, std::string_view code, std::string_view text) {
  return output::paint(settings, code, output::safe(settings, text));
}

std::string shown_state(const OutputSettings& settings, std::string_view state) {
  return output::paint_state(settings, output::safe(settings, state));
}

// Order matters: failures and expiries are checked first, so "handoff_expired" is red rather than
// yellow, and "dependency_merged" is yellow rather than green. Anything unmatched is cyan.
std::string_view type_colour(std::string_view type) {
  if (type.find("failed") != std::string_view::npos || type.ends_with("expired")) return "31";
  if (type.starts_with("overlap") || type.starts_with("dependency") ||
      type.find("handoff") != std::string_view::npos) {
    return "33";
  }
  if (type.ends_with("passed") || type.ends_with("merged")) return "32";
  return "36";
}

}  // namespace

std::string expiry_text(std::string_view expires_at) {
  return expiry_text(expires_at, output::now_secs());
}

std::string expiry_text(std::string_view expires_at, std::int64_t now) {
  const auto at = output::parse_timestamp(expires_at);
  // A text that does not parse as a time is returned unchanged.
  if (!at) return std::string(expires_at);
  // Strictly before the time only; at the exact second the claim already reads "expired".
  if (now < *at) return "in " + output::format_duration(*at - now);
  return "expired";
}

std::string claim_line(const OutputSettings& settings, const JsonValue& claim) {
  return claim_line(settings, claim, output::now_secs());
}

std::string claim_line(const OutputSettings& settings, const JsonValue& claim, std::int64_t now) {
  std::string who = json::user_login(claim);
  // A claim naming nobody still gets a subject.
  if (who.empty()) who = "someone";
  std::string line = shown(settings, "1", who);
  if (const std::string* harness = text_member(claim, "harness");
      harness != nullptr && !harness->empty()) {
    line += shown(settings, "2", " (" + *harness + ")");
  }
  if (auto issue = unsigned_member(&claim, "issue")) {
    line += " on ";
    line += reference(*issue);
  }
  const std::string* state = text_member(claim, "state");
  // A missing or empty state counts as active. Only a non-active state is printed, and only an
  // active claim shows its expiry.
  const bool active = state == nullptr || state->empty() || *state == "active";
  if (!active) {
    line += ' ';
    line += shown_state(settings, *state);
  }
  if (const std::string* created = text_member(claim, "created_at")) {
    line += shown(settings, "2", " since " + output::relative_age(*created, now));
  }
  if (const std::string* expires = text_member(claim, "expires_at"); expires != nullptr && active) {
    line += shown(settings, "2", ", expires " + expiry_text(*expires, now));
  }
  if (const std::string* to = text_member(claim, "handoff_to")) {
    line += ", handed to ";
    line += output::safe(settings, *to);
  }
  if (const std::string* note = text_member(claim, "note"); note != nullptr) {
    // A note of only blanks is left out.
    if (const std::string_view trimmed = textutil::trim(*note); !trimmed.empty()) {
      line += ": ";
      line += output::safe(settings, trimmed);
    }
  }
  return line;
}

std::string decision_line(const OutputSettings& settings, const JsonValue& decision) {
  return decision_line(settings, decision, output::now_secs());
}

std::string decision_line(const OutputSettings& settings, const JsonValue& decision,
                          std::int64_t now) {
  const std::string_view confidence = output::get_str(decision, "confidence");
  // Any confidence other than "tested" or "approved", including a missing one, is dim.
  const std::string_view code = confidence == "tested"     ? "36"
                                : confidence == "approved" ? "32"
                                                           : "2";
  std::string line = "[";
  line += shown(settings, code, confidence);
  line += "] ";
  line += output::safe(settings, output::get_str(decision, "kind"));
  line += ": ";
  line += output::safe(settings, output::get_str(decision, "summary"));
  // Login and age are joined by a space, and the parenthesised part appears only when at least one
  // of them is non-empty.
  std::string by = json::user_login(decision);
  if (const std::string* created = text_member(decision, "created_at")) {
    if (std::string age = output::relative_age(*created, now); !age.empty()) {
      if (!by.empty()) by += ' ';
      by += age;
    }
  }
  if (!by.empty()) {
    line += shown(settings, "2", " (" + by + ")");
  }
  return line;
}

std::string blocked_line(const OutputSettings& settings, const JsonValue& item) {
  std::string line = numbered(settings, item, output::get_str(item, "state"));
  std::string claimed;
  if (const JsonValue* claims = member(item, "claims"); claims != nullptr && claims->is_array()) {
    for (const auto& claim : *claims) {
      const std::string login = json::user_login(claim);
      // Claims without a login are skipped, so they leave no empty entry between commas.
      if (login.empty()) continue;
      if (!claimed.empty()) claimed += ", ";
      claimed += login;
    }
  }
  if (!claimed.empty()) {
    line += shown(settings, "2", ", claimed by " + claimed);
  }
  if (const JsonValue* pulls = member(item, "pulls");
      pulls != nullptr && pulls->is_array() && !pulls->empty()) {
    std::string list;
    for (const auto& pull : *pulls) {
      if (!list.empty()) list += ", ";
      list += '#';
      list += json::compact(member(pull, "number"));
      const std::string* state = text_member(pull, "status");
      // "status" is preferred over "state". The state is appended raw here and made safe with the
      // whole list by shown below.
      if (state == nullptr) state = text_member(pull, "state");
      if (state != nullptr) {
        list += ' ';
        list += *state;
      }
    }
    line += shown(settings, "2", ", pull requests " + list);
  }
  return line;
}

std::string failure_lines(const JsonValue& failure) {
  // The shapes are tried in this order: a failed check, an overlap with another pull, a dependency
  // wait, then the first usable text. A failure matching an earlier shape never reaches the later
  // ones.
  if (const JsonValue* check = member(failure, "check"); check != nullptr && check->is_object()) {
    const std::string* name = text_member(*check, "name");
    const std::string* conclusion = text_member(*check, "conclusion");
    // A missing name reads "check" and a missing conclusion leaves a trailing space, which the
    // trim below removes. Example: name "build", conclusion "failure" and combination [3, 5] give
    // "build failure with #3, #5".
    std::string out =
        (name != nullptr ? *name : "check") + " " + (conclusion != nullptr ? *conclusion : "");
    if (auto with = number_list(member(failure, "combination")); !with.empty()) {
      out += " with ";
      out += with;
    }
    if (auto landed = number_list(member(failure, "landed")); !landed.empty()) {
      out += " (since it branched: ";
      out += landed;
      out += " landed)";
    }
    return std::string(textutil::trim(out));
  }
  if (auto other = unsigned_member(&failure, "other_pull")) {
    std::string out = "overlaps ";
    out += reference(*other);
    out += ": ";
    out += texts_joined(member(failure, "files"));
    return out;
  }
  if (const JsonValue* blocked = member(failure, "blocked_by");
      blocked != nullptr && blocked->is_array()) {
    const std::string numbers = number_list(blocked);
    std::string out = "waits on ";
    // An empty blocked_by array still says "waits on nothing" rather than falling through to the
    // texts.
    out += numbers.empty() ? std::string_view("nothing") : std::string_view(numbers);
    return out;
  }
  const JsonValue* decision = member(failure, "decision");
  const JsonValue* claim = member(failure, "claim");
  const JsonValue* session = member(failure, "session");
  // The failure's own title and summary come first, then the texts of the decision, claim and
  // session it carries, and the reason last.
  const std::string* candidates[] = {
      text_member(failure, "title"),
      text_member(failure, "summary"),
      decision != nullptr ? text_member(*decision, "summary") : nullptr,
      text_member(failure, "note"),
      claim != nullptr ? text_member(*claim, "note") : nullptr,
      session != nullptr ? text_member(*session, "title") : nullptr,
      text_member(failure, "reason"),
  };
  for (const std::string* text : candidates) {
    if (text == nullptr) continue;
    const std::string_view trimmed = textutil::trim(*text);
    if (trimmed.empty()) continue;
    // Only the first line of the first non-blank candidate is kept.
    return std::string(trimmed.substr(0, trimmed.find('\n')));
  }
  return "";
}

std::string event_line(const OutputSettings& settings, const JsonValue& event) {
  std::string time(output::get_str(event, "time"));
  // A time with a fraction or zone keeps its first 19 characters, date and time to the second. The
  // cut is skipped when byte 19 is a UTF-8 continuation byte, so a multi-byte character is never
  // split.
  if (time.size() >= 20 && (static_cast<unsigned char>(time[19]) & 0xC0) != 0x80) time.resize(19);
  for (char& c : time) {
    if (c == 'T') c = ' ';
  }

  const JsonValue* data = member(event, "data");
  // The number is looked for in data.number, data.issue, data.pull, data.issue.number,
  // data.pull.number and then data.claim.issue, and the first one found wins.
  std::optional<std::uint64_t> number = unsigned_member(data, "number");
  if (!number) number = unsigned_member(data, "issue");
  if (!number) number = unsigned_member(data, "pull");
  for (std::string_view holder : {"issue", "pull"}) {
    if (!number && data != nullptr) number = unsigned_member(member(*data, holder), "number");
  }
  if (!number && data != nullptr) number = unsigned_member(member(*data, "claim"), "issue");
  const std::string number_text = number ? reference(*number) : "";

  const std::string_view type = output::get_str(event, "type");
  const std::string details = data != nullptr ? failure_lines(*data) : "";
  const std::string_view id = output::get_str(event, "id");

  std::string line;
  // Off a terminal all five fields are written even when empty, so the tab-separated columns stay
  // in place for other tools; pop_back drops the final tab.
  if (!settings.is_tty) {
    for (std::string_view field : {std::string_view(time), type, std::string_view(number_text),
                                   std::string_view(details), id}) {
      line += output::safe(settings, field);  // colour forced into a pipe is for a terminal
      line += '\t';
    }
    line.pop_back();
    return line;
  }
  // On a terminal an empty number or empty details is left out with its space.
  line = output::paint(settings, "2", output::safe(settings, time));
  line += ' ';
  line += output::paint(settings, type_colour(type), output::safe(settings, type));
  if (!number_text.empty()) {
    line += ' ';
    line += number_text;
  }
  if (!details.empty()) {
    line += ' ';
    line += output::safe(settings, details);
  }
  line += ' ';
  line += output::paint(settings, "2", output::safe(settings, id));
  return line;
}

Status run(const Context& ctx, cli::WorkCommand command) {
  // std::visit needs a handler for each alternative of the command variant. block and unblock
  // share set_blocked_by and differ only in the flag.
  return std::visit(
      Overloaded{
          [&](const cli::Sub<"context", cli::WorkNumber>& c) { return context(ctx, c.args); },
          [&](const cli::Sub<"claim", cli::WorkClaimArgs>& c) { return claim(ctx, c.args); },
          [&](const cli::Sub<"release", cli::WorkReleaseArgs>& c) { return release(ctx, c.args); },
          [&](const cli::Sub<"handoff", cli::WorkHandoffArgs>& c) { return handoff(ctx, c.args); },
          [&](const cli::Sub<"list">&) { return list(ctx); },
          [&](const cli::Sub<"block", cli::WorkBlockArgs>& c) {
            return set_blocked_by(ctx, c.args, true);
          },
          [&](const cli::Sub<"unblock", cli::WorkBlockArgs>& c) {
            return set_blocked_by(ctx, c.args, false);
          },
          [&](const cli::Sub<"events", cli::WorkEventsArgs>& c) { return events(ctx, c.args); },
          [&](const cli::Sub<"dispatch", cli::WorkDispatchArgs>& c) {
            return dispatch(ctx, c.args);
          },
      },
      command);
}

}  // namespace skiv::commands::work

// `work context`: everything about one issue's work, section by section.
#include <span>

#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::work {
namespace {

using json::member;
using json::text_member;

// An array member's elements; none when it is missing or no array.
std::span<const JsonValue> elements(const JsonValue& value, std::string_view key) {
  // The span views the array stored inside `value`, so it stays valid only while `value` lives
  // unchanged; a missing key or a non-array member yields an empty span, which callers treat as an
  // empty section.
  const JsonValue* m = member(value, key);
  if (m == nullptr || !m->is_array()) return {};
  return {m->get_ref<const JsonValue::array_t&>()};
}

// Indents by two spaces and ends the line, returning the write's status so each caller's SKIV_TRY
// stops at the first failed write.
Status line(std::string_view text) {
  std::string out = "  ";
  out += text;
  out += '\n';
  return output::write_stdout(out);
}

// Each assignee may be a bare string or an object with a "username"; anything else is skipped.
// Example: ["ana", {"username": "bo"}, 3] gives "ana, bo".
std::string assignee_logins(const JsonValue& issue) {
  std::string out;
  for (const auto& entry : elements(issue, "assignees")) {
    const std::string* login =
        entry.is_string() ? &entry.get_ref<const std::string&>() : text_member(entry, "username");
    if (login == nullptr) continue;
    if (!out.empty()) out += ", ";
    out += *login;
  }
  return out;
}

// The answer's "definition_of_done" array wins, printing its string items as "- item"; only when
// it holds no strings is the issue's own text used. A missing or blank text prints nothing, not
// even the heading.
Status print_definition_of_done(const OutputSettings& s, const JsonValue& answer,
                                const JsonValue& issue) {
  std::vector<std::string_view> items;
  for (const auto& entry : elements(answer, "definition_of_done")) {
    if (entry.is_string()) items.push_back(entry.get_ref<const std::string&>());
  }
  if (!items.empty()) {
    output::print_heading(s, "Definition of done");
    for (std::string_view item : items) SKIV_TRY(line("- " + output::safe(s, item)));
    return {};
  }
  const std::string* text = text_member(issue, "definition_of_done");
  if (text == nullptr || textutil::is_blank(*text)) return {};
  output::print_heading(s, "Definition of done");
  std::string_view rest = textutil::trim(*text);
  // Each pass prints up to the next newline; when none is left, substr(0, npos) takes the
  // remainder and the loop ends. Example: "a\n\nb" prints "a", an empty indented line, then "b".
  while (true) {
    const std::size_t end = rest.find('\n');
    SKIV_TRY(line(output::safe(s, rest.substr(0, end))));
    if (end == std::string_view::npos) return {};
    rest.remove_prefix(end + 1);
  }
}

// Builds "id state login", then " (harness)" when a harness is present, " on branch" only for a
// non-empty branch, and ", last seen <age>" from "last_seen_at".
std::string session_text(const OutputSettings& s, const JsonValue& session) {
  std::string text = output::safe(s, output::get_str(session, "id"));
  text += ' ';
  text += output::paint_state(s, output::safe(s, output::get_str(session, "state")));
  text += ' ';
  text += output::safe(s, json::user_login(session));
  if (const std::string* harness = text_member(session, "harness")) {
    text += " (";
    text += output::paint(s, "2", output::safe(s, *harness));
    text += ')';
  }
  if (const std::string* branch = text_member(session, "branch"); branch && !branch->empty()) {
    text += " on ";
    text += output::safe(s, *branch);
  }
  if (const std::string* seen = text_member(session, "last_seen_at")) {
    text += ", last seen ";
    text += output::paint(s, "2", output::safe(s, output::relative_age(*seen)));
  }
  return text;
}

// State comes from "status", else "state"; the checks status from a "checks" object's "status",
// else "checks" as a bare string, else "check_status"; the queue place from "queue_position", else
// "queue"."position". Each overlap then gets its own indented line.
Status print_pull(const OutputSettings& s, const JsonValue& pull) {
  const std::string* state = text_member(pull, "status");
  if (state == nullptr) state = text_member(pull, "state");
  std::string text = numbered(s, pull, state != nullptr ? *state : "");
  const JsonValue* checks = member(pull, "checks");
  const std::string* check = checks != nullptr ? text_member(*checks, "status") : nullptr;
  if (check == nullptr && checks != nullptr && checks->is_string()) {
    check = &checks->get_ref<const std::string&>();
  }
  if (check == nullptr) check = text_member(pull, "check_status");
  if (check != nullptr) {
    text += ", checks ";
    text += output::paint_state(s, output::safe(s, *check));
  }
  auto place = unsigned_member(&pull, "queue_position");
  if (!place) place = unsigned_member(member(pull, "queue"), "position");
  if (place) {
    text += ", queued ";
    text += std::to_string(*place);
  }
  SKIV_TRY(line(text));
  for (const auto& overlap : elements(pull, "overlaps")) {
    auto other = unsigned_member(&overlap, "pull");
    if (!other) other = unsigned_member(&overlap, "number");
    std::string files;
    for (const auto& file : elements(overlap, "files")) {
      if (!file.is_string()) continue;
      if (!files.empty()) files += ", ";
      files += file.get_ref<const std::string&>();
    }
    std::string text_line = "  ";
    text_line += output::paint(s, "33", "overlaps");
    text_line += ' ';
    // An overlap with neither "pull" nor "number" is shown against 0.
    text_line += reference(other.value_or(0));
    if (!files.empty()) {
      text_line += ": ";
      text_line += output::safe(s, files);
    }
    SKIV_TRY(line(text_line));
  }
  return {};
}

// Sections print in a fixed order; Claims and Pull requests always appear with a dimmed
// placeholder when empty, while every other section is printed only when it has content.
Status print_context(const OutputSettings& s, const Repo& repo, std::uint64_t number,
                     const JsonValue& answer) {
  // Every later lookup on the issue runs against this value, so a missing "issue" falls back to a
  // null value instead of failing.
  const JsonValue& issue = json::member_or_null(answer, "issue");

  std::string head = output::paint(s, "1", output::safe(s, output::get_str(issue, "title")));
  head += ' ';
  head += output::paint(s, "2", output::safe(s, repo.fmt() + reference(number)));
  head += '\n';
  head += output::paint_state(s, output::safe(s, output::get_str(issue, "state")));
  if (std::string logins = assignee_logins(issue); !logins.empty()) {
    head += " · assigned to ";
    head += output::safe(s, logins);
  }
  head += '\n';
  SKIV_TRY(output::write_stdout(head));

  SKIV_TRY(print_definition_of_done(s, answer, issue));

  output::print_heading(s, "Claims");
  const auto claims = elements(answer, "claims");
  if (claims.empty()) SKIV_TRY(line(output::paint(s, "2", "Nobody has claimed it.")));
  for (const auto& claim : claims) SKIV_TRY(line(claim_line(s, claim)));

  if (const auto sessions = elements(answer, "sessions"); !sessions.empty()) {
    output::print_heading(s, "Sessions");
    for (const auto& session : sessions) SKIV_TRY(line(session_text(s, session)));
  }

  output::print_heading(s, "Pull requests");
  const auto pulls = elements(answer, "pulls");
  if (pulls.empty()) SKIV_TRY(line(output::paint(s, "2", "None yet.")));
  for (const auto& pull : pulls) SKIV_TRY(print_pull(s, pull));

  if (const auto blocked = elements(answer, "blocked_by"); !blocked.empty()) {
    output::print_heading(s, "Blocked by");
    for (const auto& item : blocked) SKIV_TRY(line(blocked_line(s, item)));
  }
  if (const auto blocks = elements(answer, "blocks"); !blocks.empty()) {
    output::print_heading(s, "Blocks");
    for (const auto& item : blocks) {
      SKIV_TRY(line(numbered(s, item, output::get_str(item, "state"))));
    }
  }
  if (const JsonValue* failure = member(answer, "last_integration_failure");
      failure != nullptr && failure->is_object()) {
    output::print_heading(s, "Last integration failure");
    const JsonValue* data = member(*failure, "data");
    // The failure's "data" member is rendered when present; otherwise the failure object itself
    // is.
    SKIV_TRY(line(output::safe(s, failure_lines(data != nullptr ? *data : *failure))));
  }
  if (const auto decisions = elements(answer, "decisions"); !decisions.empty()) {
    output::print_heading(s, "Decisions");
    for (const auto& decision : decisions) SKIV_TRY(line(decision_line(s, decision)));
  }
  if (const auto recent = elements(answer, "recent"); !recent.empty()) {
    output::print_heading(s, "Recent");
    for (const auto& event : recent) SKIV_TRY(line(event_line(s, event)));
  }
  return {};
}

}  // namespace

// The quick timeout applies; in JSON mode the service's answer is printed as it came, without the
// sectioned layout.
Status context(const Context& ctx, const cli::WorkNumber& args) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  SKIV_TRY_ASSIGN(
      auto answer,
      client.call(
          Request::make(client, "get_work").repo(repo).path_param_u64("number", args.number)));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return print_context(ctx.output, repo, args.number, answer);
}

}  // namespace skiv::commands::work

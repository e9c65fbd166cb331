// Session list and view, and coordination updates with their acknowledgement.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cli/enums.hpp"
#include "commands/session.hpp"
#include "commands/session_internal.hpp"
#include "digest.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::session {

namespace {

using namespace detail;

// Returns everything before the first newline, or the whole text when there is none, because
// find's npos makes substr take the rest.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

// A list that is not an array counts as empty.
const JsonValue* nonempty_array(const JsonValue& value, std::string_view key) {
  // A missing key also gives null, so each caller drops its whole section, heading included, with
  // one null test.
  const JsonValue* list = json::member(value, key);
  return list != nullptr && list->is_array() && !list->empty() ? list : nullptr;
}

// The separator is added only when out already holds text, so leading empty parts add none: {"",
// "a"} joined with ", " gives "a".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// `text` right-aligned in a field of `width` characters; a longer text is left whole.
std::string right_aligned(std::string_view text, std::size_t width) {
  // The padding is width minus char_count, clamped at zero so the unsigned subtraction cannot
  // wrap. For example, "note" in width 10 gets six spaces, and a 12-character label gets none.
  std::size_t chars = textutil::char_count(text);
  return std::string(chars < width ? width - chars : 0, ' ') + std::string(text);
}

// The answer's session object completed with what the answer holds beside it.
JsonValue completed_session(const JsonValue& answer) {
  // session_of gives either the nested "session" object or the answer itself. Only an object can
  // take the extra keys, so anything else is returned unchanged.
  JsonValue session = session_of(answer);
  if (!session.is_object()) return session;
  const JsonValue* entries = json::member(answer, "entries");
  // entries is always set, to an empty array when the answer has none, so JSON output always
  // carries it. The keys in the loop are copied only when present, and they overwrite any key of
  // the same name in the nested session.
  session["entries"] = entries != nullptr ? *entries : JsonValue::array();
  for (const char* key : {"children", "touched", "links", "skills", "root", "updates"}) {
    if (const JsonValue* value = json::member(answer, key)) session[key] = *value;
  }
  return session;
}

// The lines of `session view`.
std::string view_text(const OutputSettings& out, const Repo& repo, const JsonValue& s) {
  auto safe = [&](std::string_view text) { return output::safe(out, text); };
  auto dim = [&](std::string_view text) { return output::paint(out, "2", text); };
  auto text_of = [&](std::string_view key) { return json::text_member(s, key); };
  std::string_view id = output::get_str(s, "id");
  std::string_view title = output::get_str(s, "title");

  // The heading falls back to the id when the title is empty. It also repeats the id after the
  // repository in the dimmed part, so an untitled session shows its id twice.
  std::string text = output::paint(out, "1", safe(title.empty() ? id : title)) + " " +
                     dim(safe(repo.fmt() + " " + std::string(id))) + "\n";

  // The facts line always has the state and the start age. The user-and-harness pair is added only
  // when a login is present, even if a harness is set, and the last-seen age only when that field
  // is text.
  std::vector<std::string> facts{output::paint_state(out, safe(output::get_str(s, "state")))};
  if (std::string who = json::user_login(s); !who.empty()) {
    facts.push_back(safe(who + " with " + std::string(output::get_str(s, "harness"))));
  }
  facts.push_back("started " + safe(output::relative_age(output::get_str(s, "started_at"))));
  if (const std::string* seen = text_of("last_seen_at")) {
    facts.push_back("last seen " + safe(output::relative_age(*seen)));
  }
  text += join(facts, " · ") + "\n";

  // The On: line is left out when on_text gives an empty string.
  if (std::string on = on_text(s); !on.empty()) text += dim("On:") + " " + safe(on) + "\n";
  if (const std::string* head = text_of("head_commit")) {
    // Only the first 12 characters of the head commit are shown.
    text += dim("Head:") + " " + safe(textutil::first_chars(*head, 12)) + "\n";
  }
  if (const std::string* reason = text_of("end_reason")) {
    text += dim("Ended:") + " " + safe(*reason) + "\n";
  }
  // The agent type is printed only together with a parent id. An agent_type without a parent_id
  // does not appear in this part.
  if (const std::string* parent = text_of("parent_id")) {
    const std::string* agent = text_of("agent_type");
    text += dim("Subagent of:") + " " + safe(*parent) +
            (agent != nullptr ? " (" + safe(*agent) + ")" : "") + "\n";
  }
  // A blank task is treated like a missing one, and a task that is shown is trimmed.
  if (const std::string* task = text_of("task"); task != nullptr && !textutil::is_blank(*task)) {
    text += dim("Task:") + " " + safe(textutil::trim(*task)) + "\n";
  }
  if (const std::string* result = text_of("result");
      result != nullptr && !textutil::is_blank(*result)) {
    text += dim("Result:") + "\n";
    std::string_view rest = textutil::trim(*result);
    // Each line of the trimmed result is indented two spaces, and a trailing carriage return is
    // dropped so CRLF text prints cleanly. The loop runs at least once and stops after the piece
    // that has no newline after it.
    while (true) {
      auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (line.ends_with('\r')) line.remove_suffix(1);
      text += "  " + safe(line) + "\n";
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  // Entries are looked up here only to add a blank line after the header lines. They are printed
  // last, after the subagents, links and skills.
  const JsonValue* entries = nonempty_array(s, "entries");
  if (entries != nullptr) text += "\n";

  if (const JsonValue* children = nonempty_array(s, "children")) {
    text += dim("Subagents:") + "\n";
    for (const auto& child : *children) {
      const std::string* parent = json::text_member(child, "parent_id");
      // A child whose parent_id names this session is indented two spaces. A child with any other
      // parent_id, or with none, is indented four.
      std::string indent = parent != nullptr && *parent == id ? "  " : "    ";
      text += indent + safe(output::get_str(child, "id")) + " " +
              output::paint_state(out, safe(output::get_str(child, "state"))) + " " +
              safe(output::get_str(child, "agent_type")) + " " +
              safe(output::get_str(child, "task")) + "\n";
      if (const std::string* result = json::text_member(child, "result")) {
        // Only the first line of a child's result is shown, dimmed and indented two spaces deeper
        // than the child's own line.
        text += indent + "  " + dim(safe(first_line(*result))) + "\n";
      }
    }
  }
  if (const JsonValue* links = nonempty_array(s, "links")) {
    std::vector<std::string> shown;
    for (const auto& link : *links) {
      const JsonValue* number = json::member(link, "number");
      // Only a link of kind "pull" gets the "pull " prefix; any other kind shows as #number. The
      // number member is rendered with json::compact as it stands.
      std::string prefix = output::get_str(link, "kind") == "pull" ? "pull " : "";
      shown.push_back(prefix + "#" + json::compact(number) + " " +
                      std::string(output::get_str(link, "title")));
    }
    // safe is applied once to the whole joined text, so the titles are covered as well.
    text += dim("Worked on:") + " " + safe(join(shown, ", ")) + "\n";
  }
  if (const JsonValue* skills = nonempty_array(s, "skills")) {
    std::vector<std::string> names;
    for (const auto& skill : *skills) names.emplace_back(output::get_str(skill, "name"));
    text += dim("Skills:") + " " + safe(join(names, ", ")) + "\n";
  }
  if (entries != nullptr) {
    for (const auto& entry : *entries) {
      // Each entry becomes one row: its kind, plus the tool when there is one, right-aligned in
      // ten characters, then the first line of its trimmed text. A label longer than ten
      // characters pushes the text right instead of being cut.
      std::string label(output::get_str(entry, "kind"));
      if (const std::string* tool = json::text_member(entry, "tool")) label += " " + *tool;
      std::string_view said = first_line(textutil::trim(output::get_str(entry, "text")));
      text += dim(safe(right_aligned(label, 10))) + " " + safe(said) + "\n";
    }
  }
  return text;
}

// The id named on the command line, else the current session.
Result<std::string> named_or_current(const std::optional<std::string>& named) {
  // A name given on the command line wins even when SKIV_SESSION or the session file names another
  // id. no_session's usage error applies only when no name is given.
  if (named) return *named;
  return no_session();
}

}  // namespace

// Builds one row per session, in the given order. The current session gets " *" after its id. A
// session with a parent_id is shown as "↳ id agent_type", trimmed at the end so a missing agent
// type leaves no trailing space, which gives "↳ abc * helper" for the current subagent.
Status list_rows(const OutputSettings& settings, const std::vector<JsonValue>& sessions,
                 const std::optional<std::string>& current) {
  auto safe = [&](std::string_view text) { return output::safe(settings, text); };
  std::vector<std::vector<Cell>> rows;
  for (const auto& s : sessions) {
    std::string id(output::get_str(s, "id"));
    if (current && *current == id) id += " *";
    if (json::text_member(s, "parent_id") != nullptr) {
      id = std::string(
          textutil::trim_end("↳ " + id + " " + std::string(output::get_str(s, "agent_type"))));
    }
    std::string state = safe(output::get_str(s, "state"));
    // State and age cells are given both their plain text and their painted form.
    std::string shown_state = output::paint_state(settings, state);
    std::string seen = safe(output::relative_age(output::get_str(s, "last_seen_at")));
    std::string shown_seen = output::paint(settings, "2", seen);
    rows.push_back(
        {Cell::from_string(std::move(id)), Cell::styled(std::move(state), std::move(shown_state)),
         Cell::from_string(json::user_login(s)), Cell::make(output::get_str(s, "harness")),
         Cell::from_string(on_text(s)), Cell::styled(std::move(seen), std::move(shown_seen))});
  }
  return output::print_table(settings, {"SESSION", "STATE", "WHO", "HARNESS", "ON", "LAST SEEN"},
                             rows);
}

namespace detail {

Status list(const Context& ctx, const cli::SessionListArgs& args) {
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  auto request = Request::make(t.client, "list_sessions").repo(t.repo);
  // Each filter given on the command line becomes a query parameter; filters that are absent are
  // not sent at all.
  if (args.state) request.query_str("state", cli::name_of(*args.state));
  if (args.issue) request.query_u64("issue", *args.issue);
  if (args.pull) request.query_u64("pull", *args.pull);
  if (args.path) request.query_str("path", *args.path);
  if (args.subagents) request.query_str("subagents", "true");
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  auto sessions = json::items_of(std::move(answer), "sessions");
  // The limit is applied only after the answer arrives, and no page size is sent, so the limit
  // also bounds the JSON output.
  if (sessions.size() > args.limit) sessions.resize(args.limit);

  if (ctx.output.json_mode()) return output::print_json(ctx.output, JsonValue(std::move(sessions)));
  // An empty list is reported as a notice on stderr, not as an error, and no table is printed. The
  // word used is the state filter's name, else "matching".
  if (sessions.empty()) {
    std::string_view word = args.state ? cli::name_of(*args.state) : "matching";
    notice("No " + std::string(word) + " sessions in " + for_stderr(t.repo.fmt()) + ".\n");
    return {};
  }
  // current_id is read only when there are rows to show, and it marks this working copy's session
  // in the table.
  return list_rows(ctx.output, sessions, current_id());
}

Status view(const Context& ctx, const cli::SessionViewArgs& args) {
  // The id is settled before repo_client is called, so a missing session gives its usage error
  // first.
  SKIV_TRY_ASSIGN(auto id, named_or_current(args.id));
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  SKIV_TRY_ASSIGN(auto answer,
                  t.client.call(std::move(
                      Request::make(t.client, "get_session").repo(t.repo).path_param("id", id))));
  // Both output modes use the completed session, so JSON mode shows the same merged object the
  // text is built from.
  JsonValue session = completed_session(answer);
  if (ctx.output.json_mode()) return output::print_json(ctx.output, session);
  return output::write_stdout(view_text(ctx.output, t.repo, session));
}

Status updates(const Context& ctx, const cli::SessionViewArgs& args) {
  SKIV_TRY_ASSIGN(auto id, named_or_current(args.id));
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  // The touched files are recorded first. record_touched never fails, so this step cannot stop the
  // command.
  record_touched(t.client, t.repo, id);
  SKIV_TRY_ASSIGN(
      auto answer,
      t.client.call(std::move(Request::make(t.client, "get_session")
                                  .repo(t.repo)
                                  .path_param("id", id)
                                  .query_u32("after", std::numeric_limits<std::uint32_t>::max()))));
  const JsonValue* found = json::member(answer, "updates");
  // An answer without an updates array is treated as a server that lacks the feature, and the
  // command fails instead of printing nothing.
  if (found == nullptr || !found->is_array()) {
    return fail("This server does not expose session updates yet.");
  }
  const OutputSettings& out = ctx.output;
  if (out.json_mode()) {
    // JSON output wraps the updates array together with the session id.
    return output::print_json(out, JsonValue{{"session_id", id}, {"updates", *found}});
  }
  if (found->empty())
    return output::write_stdout("No pending updates for " + output::safe(out, id) + ".\n");
  std::string text;
  // Each update prints as a line with its id, kind and time, followed by its data as JSON indented
  // by two spaces, or null when it has none. The replace handler substitutes invalid UTF-8 instead
  // of throwing.
  for (const auto& update : *found) {
    text += output::safe(out, std::string(output::get_str(update, "id")) + " " +
                                  std::string(output::get_str(update, "kind")) + " " +
                                  std::string(output::get_str(update, "at"))) +
            "\n";
    const JsonValue* data = json::member(update, "data");
    text += output::safe(out, data != nullptr
                                  ? data->dump(2, ' ', false, JsonValue::error_handler_t::replace)
                                  : "null") +
            "\n";
  }
  return output::write_stdout(text);
}

Status acknowledge(const Context& ctx, const cli::SessionAcknowledgeArgs& args) {
  std::string_view note = textutil::trim(args.note);
  // The note is trimmed first, so a note of only spaces is a usage error before any session is
  // looked up or any call is made.
  if (note.empty()) return usage("Say what you decided in --note.");
  SKIV_TRY_ASSIGN(auto id, named_or_current(args.session));
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  // The touched files are collected before the call and sent together with the acknowledgement.
  JsonValue touched = file_entries(touched_files());

  // The key depends on the set of ids alone, so the same decision is recorded once.
  std::vector<std::string> ids = args.updates;
  // Sorting and then removing duplicates turns both ["u2","u1","u2"] and ["u1","u2"] into
  // ["u1","u2"], and so gives both the same digest.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // The key hashes the compact JSON text of the deduplicated array. Computing the digest can fail,
  // and that failure ends the command.
  SKIV_TRY_ASSIGN(std::string digest, digest::sha256_hex(JsonValue(ids).dump(
                                          -1, ' ', false, JsonValue::error_handler_t::replace)));
  // The text names the deduplicated ids in sorted order, for example "Coordination updates u1, u2:
  // chose B".
  JsonValue entry{{"kind", "note"},
                  {"text", "Coordination updates " + join(ids, ", ") + ": " + std::string(note)},
                  {"key", "ack:" + digest}};
  // The acknowledge field sends the ids exactly as they were given, while the entry text and key
  // use the deduplicated list.
  SKIV_TRY_ASSIGN(auto answer,
                  t.client.call(std::move(Request::make(t.client, "record_session_entries")
                                              .repo(t.repo)
                                              .path_param("id", id)
                                              .field("entries", JsonValue::array({entry}))
                                              .field("touched", std::move(touched))
                                              .field("acknowledge", JsonValue(args.updates)))));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);

  // unknown is the gap between the number of distinct ids and the acknowledged count: three ids
  // with an acknowledged count of 1 give 2. A count that is missing, not an unsigned integer, or
  // not smaller leaves it at 0, so no warning is printed.
  std::uint64_t unknown = 0;
  if (const JsonValue* count = json::member(answer, "acknowledged")) {
    if (auto acknowledged = json::as_u64(*count); acknowledged && *acknowledged < ids.size()) {
      unknown = ids.size() - *acknowledged;
    }
  }
  // The confirmation goes to stdout. The warning about unknown ids follows as a notice, with the
  // id made safe for stderr.
  SKIV_TRY(output::write_stdout("Recorded your decision and acknowledged the named updates for " +
                                output::safe(ctx.output, id) + ".\n"));
  if (unknown > 0) {
    std::string shown = for_stderr(id);
    notice(std::to_string(unknown) + " of those IDs are not updates of " + shown +
           ": check them with `skiv session updates " + shown + "`.\n");
  }
  return {};
}

}  // namespace detail
}  // namespace skiv::commands::session

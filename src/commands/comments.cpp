/*
 * Renders the timeline of an issue or pull request and reports finished changes. timeline_text
 * walks the array, giving each "event" entry one dim line and every other entry a blank line, a
 * head line built from verdict_of and location_of, and the body through append_body_lines;
 * print_timeline sends that text to stdout. comment reads the text through editor::body_text,
 * rejects a missing or blank one before any request, posts add_comment and hands the answer to
 * print_done, which prints JSON in JSON mode and otherwise a note on stderr and the address on
 * stdout.
 */
#include "commands/comments.hpp"

#include <cstdio>

#include "context.hpp"
#include "editor.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::issue {

namespace {

// " on PATH:LINE" or " on PATH" for a comment on a file; "" for any other.
std::string location_of(const OutputSettings& settings, const JsonValue& entry) {
  auto path = entry.find("path");
  if (path == entry.end() || !path->is_string()) return "";
  std::string text = " on " + output::safe(settings, path->get<std::string>());
  if (auto line = entry.find("line"); line != entry.end()) {
    if (auto number = json::as_u64(*line)) text += ":" + std::to_string(*number);
  }
  return text;
}

// Only "approve" is rewritten, to "approved"; any other verdict word is shown as the service sent
// it. The word is passed through output::safe before paint_state adds its colour.
std::string verdict_of(const OutputSettings& settings, const JsonValue& entry) {
  auto verdict = entry.find("verdict");
  if (verdict == entry.end() || !verdict->is_string()) return "";
  std::string word = verdict->get<std::string>();
  if (word == "approve") word = "approved";
  return " " + output::paint_state(settings, output::safe(settings, word));
}

// Each line is indented by two spaces and sanitised on its own, with a trailing '\r' dropped so
// CRLF bodies print cleanly; "a\r\nb" gives "  a\n  b\n". An empty body adds nothing.
void append_body_lines(const OutputSettings& settings, std::string_view body, std::string& out) {
  body = textutil::trim_end(body);
  while (!body.empty()) {
    auto end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "  " + output::safe(settings, line) + "\n";
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
}

}  // namespace

std::string timeline_text(const OutputSettings& settings, const JsonValue& timeline) {
  std::string out;
  if (!timeline.is_array()) return out;
  for (const auto& entry : timeline) {
    // The author is read only from an object entry that holds "author"; otherwise the user shows
    // as an empty name.
    const JsonValue* author =
        entry.is_object() && entry.contains("author") ? &entry["author"] : nullptr;
    std::string user = output::safe(settings, author ? output::get_str(*author, "username") : "");
    std::string age =
        output::safe(settings, output::relative_age(output::get_str(entry, "created_at")));
    std::string_view body = output::get_str(entry, "body");
    // An event's body is its text, printed on the same dim line as the user and age, with no blank
    // line before it.
    if (output::get_str(entry, "kind") == "event") {
      std::string line = "  " + user + " " + output::safe(settings, body) + " " + age;
      out += output::paint(settings, "2", line) + "\n";
      continue;
    }
    // The leading "\n" puts a blank line above every comment or review, separating it from the
    // entry before.
    out += "\n" + output::paint(settings, "1", user) + verdict_of(settings, entry) +
           output::paint(settings, "2", location_of(settings, entry)) + " " +
           output::paint(settings, "2", age) + "\n";
    append_body_lines(settings, body, out);
  }
  return out;
}

void print_timeline(const OutputSettings& settings, const JsonValue& timeline) {
  // Nothing to report to: a reader that went away or a full disk shows when main flushes.
  (void)output::write_stdout(timeline_text(settings, timeline));
}

Status print_done(const Context& ctx, const JsonValue& answer, std::string_view message,
                  std::string_view url) {
  // In JSON mode only the answer is printed; the message and address are not shown.
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  std::string note =
      output::paint(ctx.output, "32", "✓") + " " + output::for_stderr(message) + "\n";
  (void)std::fputs(note.c_str(), stderr);
  return output::write_stdout(output::safe(ctx.output, url) + "\n");
}

Status comment(const Context& ctx, const Client& client, const Repo& repo, std::uint64_t number,
               const cli::BodyArgs& body, const std::string& page_url) {
  // Passing true lets the editor supply the text when neither --body nor --body-file is given.
  SKIV_TRY_ASSIGN(auto text, editor::body_text(body.body, body.body_file, true));
  // An absent or blank text stops here, so the service receives no add_comment request.
  if (!text || textutil::is_blank(*text)) {
    return std::unexpected(prompt::needed("The comment", "--body or --body-file"));
  }
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "add_comment")
                                               .repo(repo)
                                               .path_param_u64("number", number)
                                               .field_string("body", std::move(*text))));
  // The comment's id becomes the fragment of the printed address, "{page_url}#{id}".
  std::string id(output::get_str(answer, "id"));
  return print_done(ctx, answer, "Commented on " + repo.fmt() + "#" + std::to_string(number),
                    page_url + "#" + id);
}

}  // namespace skiv::commands::issue

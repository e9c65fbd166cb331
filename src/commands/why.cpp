/*
 * Turns a `skiv why PATH[:LINE]` target into a path from the repository's root, asks the service's
 * "why" endpoint about it once, and prints the answer as JSON or as a text report. run drives the
 * steps: split_target separates an optional line number, and repository_path joins git's prefix
 * for the current directory with the typed path. A signed-in client then sends the path, line and
 * ref. answer_text builds the report from commit_lines, item_line, list_section and
 * work::decision_line, and a helper whose part is missing or of the wrong shape contributes
 * nothing.
 */
#include "commands/why.hpp"

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <utility>
#include <vector>

#include "cli/enums.hpp"
#include "commands/work.hpp"
#include "context.hpp"
#include "git.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::why {
namespace {

// The current directory from the repository's root ("src/app/"); "" with --repo, where the
// target is read from the root, and "" when git cannot tell.
std::string current_prefix(const Context& ctx) {
  // With a non-blank --repo the target is read from the root, so where the shell stands inside
  // some checkout must not shift the path.
  if (ctx.global.repo && !textutil::is_blank(*ctx.global.repo)) return "";
  // When git fails, for example outside a checkout, the prefix is empty and the typed path is
  // taken from the root.
  return git::run({"rev-parse", "--show-prefix"}).value_or("");
}

// Keys are tried in the order given, so "message" wins over "subject" when both are texts; a key
// whose value is not a text is passed over, and nullptr means none matched.
const std::string* first_text(const JsonValue& value, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys) {
    if (const std::string* text = json::text_member(value, key)) return text;
  }
  return nullptr;
}

// Lets callers substr and compare without a null check: a missing text reads as an empty view.
std::string_view text_or_empty(const std::string* text) {
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

// The commit line, and under it the author and the age when there are any.
std::string commit_lines(const OutputSettings& out, const JsonValue& commit) {
  const std::string label = output::paint(out, "2", "Commit ");
  auto short_id = [&](std::string_view id) {
    return output::paint(out, "33", output::safe(out, textutil::first_chars(id, 12)));
  };
  // A commit given as a bare id string yields only the short-id line, with no message, author or
  // age.
  if (commit.is_string()) {
    return "  " + label + " " + short_id(commit.get_ref<const std::string&>()) + "\n";
  }
  if (!commit.is_object()) return "";

  std::string_view message = text_or_empty(first_text(commit, {"message", "subject"}));
  // Keeps the first line of the message, for example "Fix parser\nLong body" becomes "Fix parser";
  // find returns npos when there is no newline, and substr(0, npos) keeps the whole text.
  message = message.substr(0, message.find('\n'));
  std::string text = "  " + label + " " + short_id(text_or_empty(first_text(commit, {"sha", "id"}))) +
                     " " + output::safe(out, message) + "\n";

  const JsonValue* author = json::member(commit, "author");
  std::string_view who;
  if (author != nullptr) {
    // The author may be an object with "name" or "username", or a bare string.
    if (const std::string* name = first_text(*author, {"name", "username"})) {
      who = *name;
    } else if (author->is_string()) {
      who = author->get_ref<const std::string&>();
    }
  }
  // A date on the commit itself is preferred over one on the author.
  const std::string* date = json::text_member(commit, "date");
  if (date == nullptr && author != nullptr) date = json::text_member(*author, "date");
  const std::string age = date != nullptr ? output::relative_age(*date) : "";

  // Who and age are joined by ", " only when both are present. With neither, no second line is
  // written.
  std::string about(who);
  if (!about.empty() && !age.empty()) about += ", ";
  about += age;
  // Ten spaces match the width of "  Commit  " (two, seven and one), so this line starts under the
  // commit id.
  if (!about.empty()) text += "          " + output::paint(out, "2", output::safe(out, about)) + "\n";
  return text;
}

std::string session_line(const OutputSettings& out, const JsonValue& session) {
  std::string line = output::safe(out, output::get_str(session, "id"));
  line += ' ';
  line += output::safe(out, json::user_login(session));
  line += ' ';
  line += output::paint(out, "2", output::safe(out, output::get_str(session, "harness")));
  // The ": title" tail appears only when "title" is a text; the id, login and harness are always
  // written, empty or not.
  if (const std::string* title = json::text_member(session, "title")) {
    line += ": ";
    line += output::safe(out, *title);
  }
  return line;
}

// A missing member and a JSON null both count as absent.
bool absent(const JsonValue& answer, std::string_view key) {
  const JsonValue* value = json::member(answer, key);
  return value == nullptr || value->is_null();
}

// A heading and one line a member of a non-empty array; "" when the array is empty or missing.
template <class Line>
std::string list_section(const OutputSettings& out, const JsonValue& answer, std::string_view key,
                         std::string_view heading, Line line) {
  const JsonValue* items = json::member(answer, key);
  // Anything but a non-empty array leaves the section out, heading and all.
  if (items == nullptr || !items->is_array() || items->empty()) return "";
  std::string text = "\n" + output::paint(out, "1", heading) + "\n";
  for (const auto& item : *items) text += "  " + line(out, item) + "\n";
  return text;
}

}  // namespace

Target split_target(std::string_view target) {
  auto colon = target.rfind(':');
  if (colon != std::string_view::npos && colon > 0) {
    if (auto line = cli::parse_number(target.substr(colon + 1))) {
      return {std::string(target.substr(0, colon)), *line};
    }
  }
  return {std::string(target), std::nullopt};
}

Result<std::string> repository_path(std::string_view prefix, std::string_view path) {
  std::string written(path);
  std::replace(written.begin(), written.end(), '\\', '/');
  // A leading "/" names a path from the root, so the current directory's prefix is ignored.
  if (written.starts_with('/')) prefix = "";

  std::vector<std::string_view> kept;
  // kept holds views into prefix and written, so both must outlive it; written is a local that
  // lives until the joined string is built. Example: prefix "src/app/" and path "../lib/./x.cpp"
  // keep src, app, drop app, then add lib and x.cpp, giving "src/lib/x.cpp".
  auto walk = [&](std::string_view text) -> Status {
    while (true) {
      auto slash = text.find('/');
      std::string_view part = text.substr(0, slash);
      if (part == "..") {
        // A ".." with nothing kept would climb above the root.
        if (kept.empty()) return usage(written + " is outside the repository.");
        kept.pop_back();
      } else if (!part.empty() && part != ".") {
        kept.push_back(part);
      }
      // The last component has been handled above; this stops the walk.
      if (slash == std::string_view::npos) return {};
      text.remove_prefix(slash + 1);
    }
  };
  SKIV_TRY(walk(prefix));
  SKIV_TRY(walk(written));
  // Reached when the path names the root itself, such as "." typed at the top of the checkout.
  if (kept.empty()) return usage("Name a file: skiv why PATH[:LINE].");

  std::string joined;
  for (std::string_view part : kept) {
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined;
}

std::string item_line(const OutputSettings& out, std::string_view label, const JsonValue& item) {
  std::optional<std::uint64_t> number = json::as_u64(item);
  // The item may be a bare number or an object whose "number" member holds one.
  if (!number) {
    const JsonValue* inner = json::member(item, "number");
    if (inner == nullptr) return "";
    number = json::as_u64(*inner);
  }
  if (!number) return "";
  // "status" is preferred over "state" when both are texts.
  std::string_view state = text_or_empty(first_text(item, {"status", "state"}));
  return "  " + output::paint(out, "2", label) + " #" + std::to_string(*number) + " " +
         output::safe(out, output::get_str(item, "title")) + " " +
         output::paint_state(out, output::safe(out, state)) + "\n";
}

std::string answer_text(const OutputSettings& out, std::string_view heading,
                        const JsonValue& answer) {
  std::string text = output::paint(out, "1", output::safe(out, heading)) + "\n";
  if (const JsonValue* commit = json::member(answer, "commit")) text += commit_lines(out, *commit);
  // Both labels are padded to the seven-character width of "Commit ", so the ids line up.
  for (auto [key, label] : {std::pair{"pull", "Pull   "}, std::pair{"issue", "Issue  "}}) {
    if (const JsonValue* item = json::member(answer, key)) text += item_line(out, label, *item);
  }
  // The push note appears only when both pull and issue are missing or null.
  if (absent(answer, "pull") && absent(answer, "issue")) {
    text += "  " + output::paint(out, "2", "No pull request merged this line; it came in a push.") +
            "\n";
  }
  // A lambda is needed because decision_line is overloaded, so its name alone cannot fill the Line
  // template parameter; session_line has one form and is passed directly.
  text += list_section(out, answer, "decisions", "Decisions",
                       [](const OutputSettings& o, const JsonValue& decision) {
                         return work::decision_line(o, decision);
                       });
  text += list_section(out, answer, "sessions", "Sessions", session_line);
  return text;
}

Status run(const Context& ctx, cli::WhyArgs args) {
  const Target target = split_target(args.target);
  // The path is worked out before signing in, so a bad path gives a usage error without any
  // network call.
  SKIV_TRY_ASSIGN(const std::string path, repository_path(current_prefix(ctx), target.path));

  SKIV_TRY_ASSIGN(auto found, context::signed_in_repo_client(ctx, std::chrono::seconds(15)));
  auto& [repo, client] = found;
  auto request = Request::make(client, "why").repo(repo).query_str("path", path);
  // The line and ref are sent only when given.
  if (target.line) request.query_u64("line", *target.line);
  if (args.reference) request.query_str("ref", *args.reference);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));

  // JSON mode prints the service's answer untouched.
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  std::string heading = path;
  if (target.line) heading += ":" + std::to_string(*target.line);
  return output::write_stdout(answer_text(ctx.output, heading, answer));
}

}  // namespace skiv::commands::why

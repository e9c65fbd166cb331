/*
 * Implements the session subcommands that write — start, heartbeat, log, attach, touch and end —
 * together with on_text and the dispatcher for all the session subcommands. Every command except
 * start first gets the current session id from no_session, then a signed-in repository client from
 * repo_client, and then calls the service for that session's id. start creates a session, prints
 * its id and remembers it in the working copy's session file. end asks the service to end the
 * session and then forgets it. Answers are printed as JSON only in JSON mode; otherwise a command
 * is silent or writes a short notice to stderr.
 */
#include "commands/session.hpp"

#include <unistd.h>

#include <cstdio>
#include <utility>
#include <variant>

#include "cli/enums.hpp"
#include "commands/session_internal.hpp"
#include "context.hpp"
#include "fileio.hpp"
#include "git.hpp"
#include "overloaded.hpp"
#include "request.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::commands::session {

namespace detail {

Result<RepoClient> repo_client(const Context& ctx) {
  // Every session command gets its client here, with the same 15-second duration passed on to
  // signed_in_repo_client.
  return context::signed_in_repo_client(ctx, std::chrono::seconds(15));
}


// The answer's inner "session" object, as json::inner_object extracts it, is what gets printed or
// inspected.
JsonValue session_of(JsonValue answer) { return json::inner_object(std::move(answer), "session"); }

}  // namespace detail

namespace {

using namespace detail;

// An argument that reads standard input when it is exactly "-". A failed read ends the command
// with the system's words; bytes that are not UTF-8 could not travel in a JSON body.
Result<std::string> text_or_stdin(const std::string& text) {
  // Only the exact argument "-" reads stdin; "-x" or " -" is taken as literal text.
  if (text != "-") return text;
  SKIV_TRY_ASSIGN(std::string input, fileio::read_all(STDIN_FILENO));
  if (!textutil::is_utf8(input)) return fail("Could not read standard input: it is not UTF-8 text");
  return input;
}

// Every per-session request names the repository and puts the session id in the "id" path
// parameter.
Request session_request(const RepoClient& t, std::string_view operation, std::string_view id) {
  return std::move(Request::make(t.client, operation).repo(t.repo).path_param("id", id));
}

Status start(const Context& ctx, const cli::SessionStartArgs& args) {
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  // --branch wins over the checked-out branch; when neither is known, no branch field is sent.
  auto branch = args.branch ? args.branch : git::current_branch();
  std::optional<std::string> head;
  // When `git rev-parse HEAD` fails or prints nothing, head_commit is left out of the request.
  if (auto out = git::run({"rev-parse", "HEAD"}); out && !out->empty()) head = *out;

  auto request = Request::make(t.client, "start_session").repo(t.repo);
  request.field_str("harness", cli::name_of(args.harness));
  if (args.harness_session_id) request.field_str("harness_session_id", *args.harness_session_id);
  if (args.issue) request.field_u64("issue", *args.issue);
  if (args.pull) request.field_u64("pull", *args.pull);
  if (branch) request.field_str("branch", *branch);
  if (args.title) request.field_str("title", *args.title);
  if (head) request.field_str("head_commit", *head);
  if (args.parent) request.field_str("parent_id", *args.parent);
  if (args.agent_type) request.field_str("agent_type", *args.agent_type);
  if (args.task) request.field_str("task", *args.task);
  if (args.prompt) request.field_str("prompt", *args.prompt);
  if (args.model) request.field_str("model", *args.model);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));

  JsonValue started = session_of(std::move(answer));
  const std::string* id = json::text_member(started, "id");
  // A missing or empty id fails before anything is printed or remembered, even though the call
  // itself succeeded.
  if (id == nullptr || id->empty()) return fail("The API did not say which session it started.");

  // The id is shown before it is remembered: the session exists on the service now, and a
  // session file that cannot be written must not hide which one it is.
  SKIV_TRY(ctx.output.json_mode()
               ? output::print_json(ctx.output, started)
               : output::write_stdout(output::safe_line(ctx.output, *id) + "\n"));
  // The harness of a subagent keeps its own session in the file.
  if (args.parent || args.no_remember) return {};
  // A failed write of the session file fails the command after the id has already been printed.
  return remember(*id);
}

Status heartbeat(const Context& ctx) {
  SKIV_TRY_ASSIGN(auto id, no_session());
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  SKIV_TRY_ASSIGN(auto answer, t.client.call(session_request(t, "update_session", id)));
  // Touched files are reported after the heartbeat succeeds, and their request's outcome never
  // changes this command's status.
  record_touched(t.client, t.repo, id);
  if (ctx.output.json_mode()) return output::print_json(ctx.output, session_of(std::move(answer)));
  return {};
}

Status log(const Context& ctx, const cli::SessionLogArgs& args) {
  SKIV_TRY_ASSIGN(auto id, no_session());
  SKIV_TRY_ASSIGN(auto text, text_or_stdin(args.text));
  // Blank text is refused, e.g. "-" with empty standard input; trailing whitespace is trimmed from
  // the text that is sent.
  if (textutil::is_blank(text)) return usage("Nothing to record: give the text.");
  JsonValue entry{{"kind", cli::name_of(args.kind)},
                  {"text", std::string(textutil::trim_end(text))}};
  if (args.tool) entry["tool"] = *args.tool;
  if (args.key) entry["key"] = *args.key;
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  SKIV_TRY_ASSIGN(auto answer, t.client.call(session_request(t, "record_session_entries", id)
                                                 .field("entries", JsonValue::array({entry}))));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return {};
}

Status attach(const Context& ctx, const cli::SessionAttachArgs& args) {
  SKIV_TRY_ASSIGN(auto id, no_session());
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  auto request = session_request(t, "update_session", id);
  if (args.issue) request.field_u64("issue", *args.issue);
  if (args.pull) request.field_u64("pull", *args.pull);
  if (args.branch) request.field_str("branch", *args.branch);
  if (args.head_commit) request.field_str("head_commit", *args.head_commit);
  if (args.title) request.field_str("title", *args.title);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  JsonValue attached = session_of(std::move(answer));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, attached);

  // These notices describe what the service answered, through on_text, rather than the arguments
  // themselves.
  if (args.issue || args.pull || args.branch || args.head_commit) {
    notice("Session " + for_stderr(id) + " is on " + for_stderr(on_text(attached)) + ".\n");
  }
  if (args.title) {
    notice("Session " + for_stderr(id) + " is titled " +
           for_stderr(output::get_str(attached, "title")) + ".\n");
  }
  return {};
}

Status touch(const Context& ctx, const cli::SessionTouchArgs& args) {
  SKIV_TRY_ASSIGN(auto id, no_session());
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  JsonValue touched = JsonValue::array();
  auto add = [&](std::string_view kind, const auto& values) {
    for (const auto& value : values) {
      // Issue and pull numbers become decimal strings, so every touched value sent is text: pull
      // 12 becomes "12".
      if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
        touched.push_back({{"kind", kind}, {"value", std::to_string(value)}});
      } else {
        touched.push_back({{"kind", kind}, {"value", value}});
      }
    }
  };
  add("file", args.file);
  add("commit", args.commit);
  add("branch", args.branch);
  add("pull", args.pull);
  add("issue", args.issue);
  // An empty entries array goes with the touched list; unlike heartbeat, no git status lookup is
  // made here.
  SKIV_TRY_ASSIGN(auto answer, t.client.call(session_request(t, "record_session_entries", id)
                                                 .field("entries", JsonValue::array())
                                                 .field("touched", std::move(touched))));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return {};
}

Status end(const Context& ctx, const cli::SessionEndArgs& args) {
  SKIV_TRY_ASSIGN(auto id, no_session());
  std::optional<std::string> result;
  if (args.result) {
    // The result is read from stdin before any client is made, so a bad read fails without a
    // network call.
    SKIV_TRY_ASSIGN(auto text, text_or_stdin(*args.result));
    result = std::move(text);
  }
  SKIV_TRY_ASSIGN(auto t, repo_client(ctx));
  auto request = session_request(t, "end_session", id);
  if (args.reason) request.field_str("reason", *args.reason);
  // A blank result is dropped rather than sent as an empty field.
  if (result && !textutil::is_blank(*result)) request.field_str("result", *result);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  // The session file is cleared only after the service accepted the end; a failed call leaves it
  // in place.
  forget(id);
  if (ctx.output.json_mode()) return output::print_json(ctx.output, session_of(std::move(answer)));
  notice("Ended session " + for_stderr(id) + ".\n");
  return {};
}

}  // namespace

std::string on_text(const JsonValue& session) {
  std::string out;
  auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  auto number = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const JsonValue* value = json::member(session, key);
    return value != nullptr ? json::as_u64(*value) : std::nullopt;
  };
  // For issue 7, pull 12 and branch "main" this gives "#7, pull #12, main"; a part the session
  // lacks is left out, with no stray comma.
  if (auto issue = number("issue")) add("#" + std::to_string(*issue));
  if (auto pull = number("pull")) add("pull #" + std::to_string(*pull));
  if (auto branch = output::get_str(session, "branch"); !branch.empty()) add(std::string(branch));
  return out;
}

Status run(const Context& ctx, cli::SessionCommand command) {
  using namespace cli;
  return std::visit(
      Overloaded{
          [&](Sub<"start", SessionStartArgs>& c) { return start(ctx, c.args); },
          [&](Sub<"heartbeat">&) { return heartbeat(ctx); },
          [&](Sub<"log", SessionLogArgs>& c) { return log(ctx, c.args); },
          [&](Sub<"attach", SessionAttachArgs>& c) { return attach(ctx, c.args); },
          [&](Sub<"end", SessionEndArgs>& c) { return end(ctx, c.args); },
          [&](Sub<"list", SessionListArgs>& c) { return list(ctx, c.args); },
          [&](Sub<"view", SessionViewArgs>& c) { return view(ctx, c.args); },
          [&](Sub<"updates", SessionViewArgs>& c) { return updates(ctx, c.args); },
          [&](Sub<"acknowledge", SessionAcknowledgeArgs>& c) { return acknowledge(ctx, c.args); },
          [&](Sub<"touch", SessionTouchArgs>& c) { return touch(ctx, c.args); },
      },
      command);
}

}  // namespace skiv::commands::session

// `work claim`, `release` and `handoff`: what an agent says it does about an issue.

#include "commands/session.hpp"
#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::work {
namespace {

using json::member;

void add_session(Request& request) {
  // session_id is sent only when a current session id is known.
  if (auto session = session::current_id()) request.field_string("session_id", std::move(*session));
}

// The confirmation of a claim, with whoever else claimed the issue and what it waits on.
std::string claimed_text(const OutputSettings& s, const cli::WorkClaimArgs& args,
                         const JsonValue& answer) {
  const JsonValue& claim = json::member_or_null(answer, "claim");
  std::string out;
  std::uint64_t n = 0;
  // With a number, an existing issue was claimed. Without one, the service opened a new issue, so
  // the number comes from the claim's "issue", else the issue's "number", else 0, and an "Opened"
  // line comes first.
  if (args.number) {
    n = *args.number;
  } else {
    const JsonValue* issue = member(answer, "issue");
    n = unsigned_member(&claim, "issue").value_or(unsigned_member(issue, "number").value_or(0));
    out += "Opened " + reference(n) + " " +
           output::safe(s, issue != nullptr ? output::get_str(*issue, "title") : "") + ".\n";
  }
  // Without an "expires_at" text the confirmation mentions no expiry.
  if (const std::string* expires = json::text_member(claim, "expires_at")) {
    out += "Claimed " + reference(n) + "; it expires " + output::safe(s, expiry_text(*expires)) +
           " unless renewed.\n";
  } else {
    out += "Claimed " + reference(n) + ".\n";
  }
  if (const JsonValue* others = member(answer, "others");
      others != nullptr && others->is_array() && !others->empty()) {
    out += output::paint(s, "33", reference(n) + " is claimed by others too:") + "\n";
    // Each other claimant gets its own claim_line under the warning.
    for (const auto& other : *others) out += "  " + claim_line(s, other) + "\n";
  }
  std::vector<const JsonValue*> waits_on;
  if (const JsonValue* blocked = member(answer, "blocked_by"); blocked && blocked->is_array()) {
    for (const auto& item : *blocked) {
      // Only blockers that json::is_open accepts are listed; closed ones are dropped.
      if (json::is_open(item)) waits_on.push_back(&item);
    }
  }
  if (!waits_on.empty()) {
    out += output::paint(s, "33", reference(n) + " waits on:") + "\n";
    for (const JsonValue* item : waits_on) out += "  " + blocked_line(s, *item) + "\n";
  }
  return out;
}

}  // namespace

Status claim(const Context& ctx, const cli::WorkClaimArgs& args) {
  // A body only makes sense for a new issue opened with --title.
  if (args.number && args.body) {
    return usage("--body is the new issue's description: give it with --title, not a number.");
  }
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  // Neither a number nor a title leaves nothing to claim or open.
  if (!args.number && !args.title) {
    return usage("Name the issue by its number, or give --title to open one.");
  }
  // A number claims that issue through "claim_issue"; otherwise "claim_new_issue" opens one from
  // the title and body.
  Request request =
      args.number
          ? Request::make(client, "claim_issue").repo(repo).path_param_u64("number", *args.number)
          : Request::make(client, "claim_new_issue").repo(repo);
  if (!args.number) {
    request.field_str("title", *args.title);
    if (args.body) request.field_str("body", *args.body);
  }
  add_session(request);
  if (args.note) request.field_str("note", *args.note);
  // The ttl is sent in minutes, as given.
  if (args.ttl) request.field_u64("ttl_minutes", *args.ttl);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return output::write_stdout(claimed_text(ctx.output, args, answer));
}

Status release(const Context& ctx, const cli::WorkReleaseArgs& args) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  Request request =
      Request::make(client, "release_claim").repo(repo).path_param_u64("number", args.number);
  // The reason is sent only when given, and the session id whenever one is known.
  if (args.reason) request.field_str("reason", *args.reason);
  add_session(request);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  notice("Released your claim on " + reference(args.number) + ".\n");
  return {};
}

Status handoff(const Context& ctx, const cli::WorkHandoffArgs& args) {
  // A note of only blanks is rejected before any sign-in or request, and the trimmed text is what
  // gets sent.
  const std::string_view note = textutil::trim(args.note);
  if (note.empty()) return usage("Say where it stands with --note.");
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  std::optional<std::string> login;
  if (args.to) {
    // --to is resolved to a login through the service before the handoff request, and a failure
    // there ends the command.
    SKIV_TRY_ASSIGN(login, context::resolve_login(ctx, client, *args.to));
  }
  Request request =
      Request::make(client, "hand_off_issue").repo(repo).path_param_u64("number", args.number);
  if (login) request.field_str("to", *login);
  request.field_str("note", note);
  add_session(request);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  // The confirmation goes to standard error through notice, with the login passed through
  // for_stderr.
  if (login) {
    notice("Handed " + reference(args.number) + " to " + for_stderr(*login) + ".\n");
  } else {
    notice("Handed " + reference(args.number) + " to whoever takes it next.\n");
  }
  return {};
}

}  // namespace skiv::commands::work

// `work dispatch`: asks the service to start an agent on an issue, and shows what it started or
// the command it gives for the user to run.
#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"

namespace skiv::commands::work {

Status dispatch(const Context& ctx, const cli::WorkDispatchArgs& args) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kHeld));
  auto& [repo, client] = target;
  Request request = Request::make(client, "start_agent_session").repo(repo);
  if (args.number) request.field_u64("issue", *args.number);
  if (args.title) request.field_str("title", *args.title);
  if (args.body) request.field_str("body", *args.body);
  if (args.instruction) request.field_str("instruction", *args.instruction);
  if (args.mode) request.field_str("mode", cli::name_of(*args.mode));
  if (args.handoff) request.field_bool("handoff", true);
  if (args.managed) request.field_bool("handoff", false);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  const OutputSettings& s = ctx.output;
  if (s.json_mode()) return output::print_json(s, answer);
  const std::string n = reference(unsigned_member(&answer, "issue").value_or(0));
  // The command is only printed for the user to run: nothing the service sends is executed.
  if (const JsonValue* handoff = json::member(answer, "handoff"); handoff && *handoff == true) {
    notice(
        "Run this where the repository is checked out, with skiv's Claude Code plugin, to "
        "work on " +
        n + ":\n");
    return output::write_stdout(output::safe(s, output::get_str(answer, "command")) + "\n");
  }
  SKIV_TRY(output::write_stdout(output::safe(s, output::get_str(answer, "session_url")) + "\n"));
  const JsonValue* session = json::member(answer, "session");
  const std::string* id = session != nullptr ? json::text_member(*session, "id") : nullptr;
  notice("Started " + (id != nullptr ? for_stderr(*id) : std::string("a session")) + " on " + n +
         " on the workspace's Anthropic account.\n");
  if (const std::string* page = json::text_member(answer, "provider_session_url")) {
    notice(output::paint(s, "2", "On Anthropic:") + " " + for_stderr(*page) + "\n");
  }
  return {};
}

}  // namespace skiv::commands::work

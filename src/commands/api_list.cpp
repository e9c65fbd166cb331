// `skiv api --list`: the catalogue's operations, each with the command of this program that
// calls it.
#include <array>
#include <utility>

#include "commands/api.hpp"
#include "output.hpp"
#include "textutil.hpp"

namespace skiv::commands::api {
namespace {

// One row of kCommands: a command of this program and the catalogue operations it calls. The
// operations array has five fixed slots, so a row naming more than five does not compile, and a
// shorter row leaves its remaining slots as empty views.
struct CommandOps {
  std::string_view command;
  std::array<std::string_view, 5> operations;
};

// The program's commands in a fixed order; an operation's command is the first that calls it.
constexpr CommandOps kCommands[] = {
    {"auth login", {"device_code", "device_token", "whoami"}},
    {"auth status", {"whoami"}},
    {"auth git-credential", {"whoami"}},
    {"repo view", {"get_repo"}},
    {"repo clone", {"whoami"}},
    {"repo create", {"create_repo"}},
    {"repo list", {"list_repos"}},
    {"issue list", {"list_issues"}},
    {"issue view", {"get_issue"}},
    {"issue create", {"create_issue", "update_issue"}},
    {"issue comment", {"add_comment"}},
    {"issue close", {"close_issue", "add_comment"}},
    {"issue reopen", {"reopen_issue", "add_comment"}},
    {"issue edit", {"update_issue", "get_issue"}},
    {"pr list", {"list_pull_requests"}},
    {"pr view", {"get_pull_request", "list_pull_requests"}},
    {"pr create", {"create_pull_request", "get_repo", "convert_pull_request_to_draft"}},
    {"pr checkout", {"get_pull_request"}},
    {"pr diff", {"get_pull_request_changes"}},
    {"pr checks", {"get_pull_request", "list_check_runs_for_ref", "get_combined_status"}},
    {"pr review", {"review_pull_request", "add_comment"}},
    {"pr merge", {"merge_pull_request", "delete_branch"}},
    {"pr ready", {"mark_pull_request_ready", "convert_pull_request_to_draft"}},
    {"pr comment", {"add_comment"}},
    {"pr close", {"close_pull_request"}},
    {"pr reopen", {"reopen_pull_request"}},
    {"run list", {"list_workflow_runs"}},
    {"run view", {"get_workflow_run", "get_job_logs"}},
    {"run watch", {"get_workflow_run"}},
    {"run logs", {"get_workflow_run", "get_job_logs"}},
    {"run rerun", {"rerun_workflow_run", "rerun_failed_jobs", "rerun_job"}},
    {"run cancel", {"cancel_workflow_run"}},
    {"workflow list", {"list_workflows"}},
    {"workflow view", {"list_workflows", "get_workflow", "list_workflow_runs"}},
    {"workflow run", {"list_workflows", "dispatch_workflow", "list_workflow_runs"}},
    {"workflow enable", {"list_workflows", "enable_workflow"}},
    {"workflow disable", {"list_workflows", "disable_workflow"}},
    {"secret list", {"list_actions_secrets", "list_actions_secrets_for_workspace"}},
    {"secret set", {"set_actions_secret", "set_actions_secret_for_workspace"}},
    {"secret delete", {"delete_actions_secret", "delete_actions_secret_for_workspace"}},
    {"cache list", {"list_caches"}},
    {"cache usage", {"get_cache_usage"}},
    {"cache delete", {"delete_cache", "delete_caches_by_key"}},
    {"deploy list", {"list_deployments"}},
    {"deploy view", {"get_deployment"}},
    {"logs", {"list_logs", "list_errors", "list_projects", "get_repo"}},
    {"status",
     {"search", "list_notifications", "get_pull_request", "list_sessions", "list_claims"}},
    {"session start", {"start_session"}},
    {"session heartbeat", {"update_session"}},
    {"session log", {"record_session_entries"}},
    {"session attach", {"update_session"}},
    {"session end", {"end_session"}},
    {"session list", {"list_sessions"}},
    {"session view", {"get_session"}},
    {"session updates", {"get_session"}},
    {"session acknowledge", {"record_session_entries"}},
    {"session touch", {"record_session_entries"}},
    {"work context", {"get_work"}},
    {"work claim", {"claim_issue", "claim_new_issue"}},
    {"work release", {"release_claim"}},
    {"work handoff", {"hand_off_issue"}},
    {"work list", {"list_claims", "list_sessions"}},
    {"work block", {"get_issue", "update_issue"}},
    {"work unblock", {"get_issue", "update_issue"}},
    {"work events", {"list_events"}},
    {"work dispatch", {"start_agent_session"}},
    {"why", {"why"}},
};

// Copies each view into a JSON string and keeps their order. An empty span gives an empty array,
// not null, so every param and body field in the listing carries a "values" array.
JsonValue values_of(std::span<const std::string_view> values) {
  JsonValue out = JsonValue::array();
  for (auto v : values) out.push_back(std::string(v));
  return out;
}

// Builds the JSON object that the JSON mode of --list prints for one operation. Path parameters
// are told from query parameters by in_path(). "scope" is null when the operation has none, and
// "command" is null when command_of finds no command for it.
JsonValue describe(const Operation& op) {
  JsonValue params = JsonValue::array();
  for (const Param& p : op.params()) {
    params.push_back({{"name", std::string(p.name())},
                      {"in", p.in_path() ? "path" : "query"},
                      {"type", std::string(p.type())},
                      {"required", p.required},
                      {"values", values_of(p.values())}});
  }
  // Body fields have the same shape as parameters, except that they have no "in" member.
  JsonValue body = JsonValue::array();
  for (const BodyField& f : op.body()) {
    body.push_back({{"name", std::string(f.name())},
                    {"type", std::string(f.type())},
                    {"required", f.required},
                    {"values", values_of(f.values())}});
  }
  // An operation that no command calls gets a JSON null here, not an empty string.
  std::string_view command = command_of(op.name());
  return {{"id", std::string(op.name())},
          {"method", std::string(op.method())},
          {"path", std::string(op.path())},
          {"tag", std::string(op.group())},
          {"summary", std::string(op.description())},
          {"scope", op.scope() ? JsonValue(std::string(*op.scope())) : JsonValue()},
          {"command", command.empty() ? JsonValue() : JsonValue(std::string(command))},
          {"params", std::move(params)},
          {"body", std::move(body)}};
}

}  // namespace

// A linear scan in kCommands order, where the first match wins. So "whoami", which four commands
// call, reports "auth login", and "add_comment" reports "issue comment", because that row comes
// before "issue close" and the pr rows.
std::string_view command_of(std::string_view operation) {
  for (const CommandOps& row : kCommands) {
    for (std::string_view op : row.operations) {
      if (op == operation) return row.command;
    }
  }
  return "";
}

// An empty query matches every operation. The name is searched for the query exactly as given,
// while path, group and description go through textutil::to_lower first and the query does not. So
// a query with capital letters can still match a name but is searched as written in the other
// three. For example, "issue" matches list_issues through its name alone.
bool operation_matches(std::string_view query, const Operation& op) {
  if (query.empty() || op.name().find(query) != std::string_view::npos) return true;
  for (std::string_view text : {op.path(), op.group(), op.description()}) {
    if (textutil::to_lower(text).find(query) != std::string::npos) return true;
  }
  return false;
}

// Keeps the order of ops::all(). An empty query returns the whole catalogue.
std::vector<const Operation*> find_operations(std::string_view query) {
  std::vector<const Operation*> found;
  for (const Operation& op : ops::all()) {
    if (operation_matches(query, op)) found.push_back(&op);
  }
  return found;
}

// With JSON output, prints an array of describe() objects. Otherwise prints a four-column table,
// with the operation name painted with SGR code 1 and the command with SGR code 36.
Status list_operations(const Context& ctx, std::string_view query) {
  auto found = find_operations(query);
  if (ctx.output.json_mode()) {
    JsonValue list = JsonValue::array();
    for (const Operation* op : found) list.push_back(describe(*op));
    return output::print_json(ctx.output, list);
  }
  std::vector<std::vector<Cell>> rows;
  rows.reserve(found.size());
  for (const Operation* op : found) {
    std::string_view command = command_of(op->name());
    // The "skiv " prefix is added only when a command exists, so an operation no command calls
    // shows an empty cell rather than a bare "skiv ".
    std::string shown_command = command.empty() ? "" : "skiv " + std::string(command);
    // Each styled cell gets both the plain text and its painted form.
    rows.push_back({Cell::styled(std::string(op->name()),
                                 output::paint(ctx.output, "1", op->name())),
                    Cell::make(op->method()), Cell::make(op->path()),
                    Cell::styled(shown_command, output::paint(ctx.output, "36", shown_command))});
  }
  return output::print_table(ctx.output, {"OPERATION", "METHOD", "PATH", "COMMAND"}, rows);
}

}  // namespace skiv::commands::api

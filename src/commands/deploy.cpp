/*
 * Lists a repository's deployments and shows one of them. run resolves the repository and its
 * client, then dispatches on the subcommand. list sends one list_deployments request with the
 * optional filters and a page size, trims the items to --limit and prints JSON, a note on stderr
 * when empty, or a table. view builds the web address first, opens it with --web, and otherwise
 * fetches the deployment, prints its head lines, a table of its statuses when there are any, and
 * the address last.
 */
#include "commands/deploy.hpp"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "client.hpp"
#include "commands/browse.hpp"
#include "context.hpp"
#include "overloaded.hpp"
#include "request.hpp"

namespace skiv::commands::deploy {
namespace {

// At most the first `n` bytes, cut back to a character boundary.
std::string_view prefix(std::string_view text, std::size_t n) {
  // Bytes 0x80-0xBF (top bits 10) continue a UTF-8 character, so stepping back past them cuts
  // before a whole character: "aé" is 61 C3 A9, and n = 2 lands on A9, steps to 1 and gives "a".
  // Text no longer than n comes back whole.
  if (text.size() <= n) return text;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::vector<Cell> list_row(const OutputSettings& out, const JsonValue& deployment) {
  auto get = [&](std::string_view key) { return output::get_str(deployment, key); };
  // The table shows the ref with a 7-byte short sha; the detail view uses 12.
  std::string ref = std::string(get("ref")) + " " + std::string(prefix(get("sha"), 7));
  // The cells follow the table's header order: ID, ENVIRONMENT, STATE, REF, SOURCE, URL, AGE.
  return {output::painted_cell(out, "2", get("id")),
          output::painted_cell(out, "1", get("environment")),
          output::state_cell(out, get("state")),
          Cell::from_string(std::move(ref)),
          Cell::make(get("source")),
          Cell::make(get("environment_url")),
          output::painted_cell(out, "2", output::relative_age(get("created_at")))};
}

Status list(const Context& ctx, const RepoClient& target, const cli::DeployListArgs& args) {
  auto request = Request::make(target.client, "list_deployments").repo(target.repo);
  if (args.env) request.query_str("environment", *args.env);
  if (args.state) request.query_str("state", *args.state);
  if (args.source) request.query_str("source", *args.source);
  // The page size is kept within 1-100: --limit 0 asks for 1 and the resize below then drops it,
  // so nothing is listed; --limit 250 asks for 100. Only this one request is made.
  request.query_u64("per_page", std::clamp<std::uint64_t>(args.limit, 1, 100));
  SKIV_TRY_ASSIGN(auto answer, target.client.call(std::move(request)));
  auto items = json::items_of(std::move(answer), "deployments");
  // The service may return more than asked for; the list is cut to --limit here.
  if (items.size() > args.limit) items.resize(args.limit);

  const OutputSettings& out = ctx.output;
  // JSON mode prints the trimmed list, even an empty one, and never shows the empty-list note.
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(items)));
  if (items.empty()) {
    (void)std::fprintf(stderr, "No deployments in %s.\n",
                       output::for_stderr(target.repo.fmt()).c_str());
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : items) rows.push_back(list_row(out, item));
  return output::print_table(out, {"ID", "ENVIRONMENT", "STATE", "REF", "SOURCE", "URL", "AGE"},
                             rows);
}

// "{label} {text}\n" with the label dim, or nothing when the text is empty.
std::string labelled_line(const OutputSettings& out, std::string_view label,
                          std::string_view text) {
  // The raw text is tested before sanitising, so an empty field leaves out its whole line, label
  // included.
  if (text.empty()) return "";
  return output::paint(out, "2", label) + " " + output::safe(out, text) + "\n";
}

std::string head_text(const OutputSettings& out, const JsonValue& d) {
  auto get = [&](std::string_view key) { return output::safe(out, output::get_str(d, key)); };
  std::string text = output::paint(out, "1", get("environment")) + " " +
                     output::paint_state(out, get("state")) + " " +
                     output::paint(out, "2", get("id")) + "\n";
  text += output::paint(out, "2", "Ref:") + " " + get("ref") + " at " +
          std::string(prefix(get("sha"), 12)) + "\n";
  // What, Address, Log and Run appear only when the field is non-empty; Ref and From lines are
  // always printed.
  text += labelled_line(out, "What:", output::get_str(d, "description"));
  text += output::paint(out, "2", "From:") + " " + get("source") + " by " + get("creator") + ", " +
          output::safe(out, output::relative_age(output::get_str(d, "created_at"))) + "\n";
  text += labelled_line(out, "Address:", output::get_str(d, "environment_url"));
  text += labelled_line(out, "Log:", output::get_str(d, "log_url"));
  text += labelled_line(out, "Run:", output::get_str(d, "run_url"));
  return text;
}

Status view(const Context& ctx, const RepoClient& target, const cli::DeployViewArgs& args) {
  // The address is built before any request, so --web needs no call to the service.
  std::string page = browse::deployment_url(target.client.host().site, target.repo, args.id);
  if (args.web) return browse::open_or_print_url(ctx, page);
  SKIV_TRY_ASSIGN(auto deployment,
                  target.client.call(Request::make(target.client, "get_deployment")
                                         .repo(target.repo)
                                         .path_param_str("id", args.id)));
  const OutputSettings& out = ctx.output;
  // JSON mode prints the deployment as the service answered it, without the page address.
  if (out.json_mode()) return output::print_json(out, deployment);

  SKIV_TRY(output::write_stdout(head_text(out, deployment)));
  const JsonValue* statuses = json::member(deployment, "statuses");
  // The statuses table, preceded by a blank line, appears only for a non-empty array; otherwise
  // the head is followed directly by the address.
  if (statuses != nullptr && statuses->is_array() && !statuses->empty()) {
    std::vector<std::vector<Cell>> rows;
    for (const auto& status : *statuses) {
      auto get = [&](std::string_view key) { return output::get_str(status, key); };
      rows.push_back({output::state_cell(out, get("state")), Cell::make(get("description")),
                      output::painted_cell(out, "2", output::relative_age(get("created_at")))});
    }
    SKIV_TRY(output::write_stdout("\n"));
    SKIV_TRY(output::print_table(out, {"STATE", "DESCRIPTION", "WHEN"}, rows));
  }
  return output::write_stdout("\n" + output::paint(out, "2", output::safe(out, page)) + "\n");
}

}  // namespace

Status run(const Context& ctx, cli::DeployCommand command) {
  SKIV_TRY_ASSIGN(auto target, context::resolve_repo(ctx));
  // Each alternative forwards its own parsed arguments, with the resolved repository and client
  // shared by both.
  return std::visit(
      Overloaded{
          [&](cli::Sub<"list", cli::DeployListArgs>& c) { return list(ctx, target, c.args); },
          [&](cli::Sub<"view", cli::DeployViewArgs>& c) { return view(ctx, target, c.args); },
      },
      command);
}

}  // namespace skiv::commands::deploy

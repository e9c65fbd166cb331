// `work block` and `unblock`: the list of issues an issue waits on, read, edited and written
// back whole.
#include <set>

#include "commands/work.hpp"
#include "commands/work_internal.hpp"
#include "context.hpp"
#include "request.hpp"

namespace skiv::commands::work {
namespace {

// "#1, #2".
std::string references(const std::vector<std::uint64_t>& numbers) {
  std::string out;
  for (std::uint64_t n : numbers) {
    if (!out.empty()) out += ", ";
    out += reference(n);
  }
  return out;
}

}  // namespace

Status set_blocked_by(const Context& ctx, const cli::WorkBlockArgs& args, bool block) {
  SKIV_TRY_ASSIGN(auto target, context::signed_in_repo_client(ctx, kQuick));
  auto& [repo, client] = target;
  SKIV_TRY_ASSIGN(
      auto answer,
      client.call(
          Request::make(client, "get_issue").repo(repo).path_param_u64("number", args.number)));
  const JsonValue issue = json::inner_object(std::move(answer), "issue");
  std::set<std::uint64_t> waits_on;
  if (const JsonValue* current = json::member(issue, "blocked_by");
      current && current->is_array()) {
    for (const auto& entry : *current) {
      if (auto n = json::number_of(entry)) waits_on.insert(*n);
    }
  }
  if (block) {
    for (std::uint64_t by : args.by) {
      if (by == args.number) return usage(reference(args.number) + " cannot wait on itself.");
    }
    waits_on.insert(args.by.begin(), args.by.end());
  } else {
    for (std::uint64_t by : args.by) waits_on.erase(by);
  }
  const std::vector<std::uint64_t> list(waits_on.begin(), waits_on.end());
  SKIV_TRY_ASSIGN(auto updated, client.call(Request::make(client, "update_issue")
                                                .repo(repo)
                                                .path_param_u64("number", args.number)
                                                .field("blocked_by", list)));
  if (ctx.output.json_mode()) {
    return output::print_json(ctx.output, json::inner_object(std::move(updated), "issue"));
  }
  // The whole list is written back, so a change made by someone else between the read and the
  // write is replaced: saying what was written lets the user see it.
  if (list.empty()) {
    notice(reference(args.number) + " waits on nothing.\n");
  } else {
    notice(reference(args.number) + " waits on " + references(list) + ".\n");
  }
  return {};
}

}  // namespace skiv::commands::work

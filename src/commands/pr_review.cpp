// `pr review`, `pr merge`, `pr ready`, `pr close` and `pr reopen`: the arms that change a pull
// request on the service.
#include "commands/comments.hpp"
#include "commands/pr.hpp"
#include "commands/pr_internal.hpp"
#include "editor.hpp"
#include "prompt.hpp"
#include "textutil.hpp"

namespace skiv::commands::pr {

namespace {

// Deletes the merged branch on the service and, unless it is checked out, the local branch of
// the same name; `head` is the pull request's branch as it was before the merge, so that only
// a branch of the pull request itself is ever deleted here.
Status delete_merged_branch(const Target& t, const std::string& branch,
                            const std::optional<std::string>& head) {
  // The branch on the service is deleted first, and a failed call returns at once, so no local
  // branch is touched when the service refused.
  SKIV_TRY(t.client.call(
      Request::make(t.client, "delete_branch").repo(t.repo).path_param_str("branch", branch)));
  // The local branch is removed only when the name read before the merge matches the one the merge
  // answer gives, it is not checked out, and is_branch_name accepts it; a failure of git here is
  // ignored and the notice still prints.
  if (head && *head == branch && git::current_branch() != branch && is_branch_name(branch)) {
    (void)git::run({"branch", "-D", "--end-of-options", branch});
  }
  notice(check_mark(t.ctx) + " Deleted the branch " + for_stderr(branch) + ".\n");
  return {};
}

}  // namespace

// Verdict, comment or review, comes from the flags; allow_editor is false for an approval, so an
// approval takes only whatever body the flags give, possibly none.
Status review(const Target& t, const cli::PrReviewArgs& args) {
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  const auto& body_args = args.body_args;
  const bool allow_editor = args.request_changes || args.comment;
  SKIV_TRY_ASSIGN(auto body, editor::body_text(body_args.body, body_args.body_file, allow_editor));
  // A plain comment goes to add_comment rather than to a review, and a missing or blank body is
  // refused before any call is made.
  if (args.comment) {
    if (!body || textutil::is_blank(*body)) {
      return std::unexpected(prompt::needed("The comment", "--body"));
    }
    SKIV_TRY_ASSIGN(auto answer,
                    t.client.call(t.request("add_comment", number).field_string("body", *body)));
    return issue::print_done(t.ctx, answer, "Commented on " + t.reference(number), t.page(number));
  }
  auto request = t.request("review_pull_request", number);
  // Anything that is neither a comment nor an approval is sent as request_changes.
  request.field_str("verdict", args.approve ? "approve" : "request_changes");
  // A review body is optional; without one the field is left out of the request.
  if (body) request.field_string("body", std::move(*body));
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  const char* verdict = args.approve ? "Approved " : "Asked for changes on ";
  return issue::print_done(t.ctx, answer, verdict + t.reference(number), t.page(number));
}

// The pull request is fetched before the merge only when the branch is to be deleted, so
// delete_merged_branch can check the branch the merge answer names against the one the pull
// request had.
Status merge(const Target& t, const cli::PrMergeArgs& args) {
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  std::optional<std::string> head;
  if (args.delete_branch) {
    SKIV_TRY_ASSIGN(auto answer, get_pull_request(t.client, t.repo, number));
    const JsonValue pull = pull_of(answer);
    if (const std::string* branch = json::text_member(pull, "branch")) head = *branch;
  }
  auto request = t.request("merge_pull_request", number);
  if (args.keep_issue_open) request.field_bool("keep_issue_open", true);
  // --admin sets both ignore_checks and bypass_rules together.
  if (args.admin) {
    request.field_bool("ignore_checks", true);
    request.field_bool("bypass_rules", true);
  }
  SKIV_TRY_ASSIGN(auto merged, t.client.call(std::move(request)));
  // When the merge answer carries no text branch, nothing is deleted and no deletion notice is
  // printed.
  if (args.delete_branch) {
    if (const std::string* branch = json::text_member(merged, "branch")) {
      SKIV_TRY(delete_merged_branch(t, *branch, head));
    }
  }
  return issue::print_done(t.ctx, merged, "Merged " + t.reference(number), t.page(number));
}

// --undo turns the pull request back into a draft and needs no summary; marking it ready needs
// one.
Status ready(const Target& t, const cli::PrReadyArgs& args) {
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  if (args.undo) {
    SKIV_TRY_ASSIGN(auto answer, t.client.call(t.request("convert_pull_request_to_draft", number)));
    return issue::print_done(t.ctx, answer, t.reference(number) + " is a draft again",
                             t.page(number));
  }
  std::string summary;
  // The summary is chosen in order: --summary, then the pull request's own body when it is not
  // blank, then an empty editor when prompting is possible, otherwise a usage error naming
  // --summary.
  if (args.summary) {
    summary = *args.summary;
  } else {
    SKIV_TRY_ASSIGN(auto answer, get_pull_request(t.client, t.repo, number));
    const JsonValue pull = pull_of(answer);
    const std::string* body = json::text_member(pull, "body");
    if (body != nullptr && !textutil::is_blank(*body)) {
      summary = *body;
    } else if (prompt::can_prompt()) {
      SKIV_TRY_ASSIGN(summary, editor::edit(""));
    } else {
      return std::unexpected(prompt::needed("A summary of what changed and why", "--summary"));
    }
  }
  SKIV_TRY_ASSIGN(auto answer, t.client.call(t.request("mark_pull_request_ready", number)
                                                 .field_string("summary", std::move(summary))));
  return issue::print_done(t.ctx, answer, t.reference(number) + " is ready for review",
                           t.page(number));
}

// Unlike the other arms, this one gets no Target and resolves the repository and client from the
// context itself.
Status close_or_reopen(const Context& ctx, const cli::PrSelect& args, bool close) {
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  const Target t{ctx, found.repo, found.client};
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  SKIV_TRY_ASSIGN(auto answer, t.client.call(t.request(
                                   close ? "close_pull_request" : "reopen_pull_request", number)));
  return issue::print_done(ctx, answer, (close ? "Closed " : "Reopened ") + t.reference(number),
                           t.page(number));
}

}  // namespace skiv::commands::pr

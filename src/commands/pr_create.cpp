// `pr create`: a pull request from a branch (pushed first), or a draft for an issue that lives
// in a working copy of its own.
#include "commands/comments.hpp"
#include "commands/pr.hpp"
#include "commands/pr_internal.hpp"
#include "commands/repo.hpp"
#include "editor.hpp"
#include "prompt.hpp"

namespace skiv::commands::pr {

namespace {

// What commits give a new pull request: a title always, a body only when there is text for one.
struct Filled {
  std::string title;
  std::optional<std::string> body;  // nothing for an empty one
};

// The title and body the commits from the base to the head give.
Filled fill_from_commits(const std::optional<std::string>& remote, const std::string& base,
                         const std::string& head) {
  // The remote-tracking base is preferred when it exists, else the local base name. One commit
  // gives its subject and body. Several give the branch's title and a body of "- subject" lines.
  // None gives the branch's title and no body, e.g. "feat/add-login" gives "Add login".
  std::string from = base;
  // The text starts with the remote's name, so it cannot be taken for an option.
  if (remote && git::succeeds({"rev-parse", "--verify", "--quiet", *remote + "/" + base})) {
    from = *remote + "/" + base;
  }
  auto commits = git::log_messages(from, head);
  Filled filled{title_from_branch(head), std::nullopt};
  if (commits.size() == 1) {
    filled.title = commits.front().subject;
    if (!commits.front().body.empty()) filled.body = commits.front().body;
  } else if (commits.size() > 1) {
    std::string body;
    for (const auto& commit : commits) {
      if (!body.empty()) body += "\n";
      body += "- " + commit.subject;
    }
    filled.body = std::move(body);
  }
  return filled;
}

// On the base branch with --issue: a draft in a working copy of its own; nothing is pushed.
Status start_in_working_copy(const Target& t, const cli::PrCreateArgs& args,
                             std::optional<std::string> body) {
  // Only called when --issue was given, so `*args.issue` holds a value; no branch is sent, since
  // nothing was pushed.
  auto request = Request::make(t.client, "create_pull_request").repo(t.repo);
  request.field_u64("issue", *args.issue);
  if (args.title) request.field_str("title", *args.title);
  if (body) request.field_string("body", std::move(*body));
  if (args.base) request.field_str("base", *args.base);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  if (t.ctx.output.json_mode()) return output::print_json(t.ctx.output, answer);

  const JsonValue pull = pull_of(answer);
  // A missing number shows as 0, and a missing `git` member as an empty working-copy name.
  const std::uint64_t number = json::number_of(pull).value_or(0);
  const JsonValue* git_info = json::member(answer, "git");
  std::string remote(git_info != nullptr ? output::get_str(*git_info, "remote") : "");
  notice(check_mark(t.ctx) + " Started draft " + for_stderr(t.reference(number)) + " for #" +
         std::to_string(*args.issue) + ".\n");
  notice("  Its working copy: " + for_stderr(remote) + "\n");
  notice("  Push your commits there, then: skiv pr ready " + std::to_string(number) +
         " --summary '...'\n");
  // The guidance goes to stderr; only the page address reaches stdout, for scripts.
  return output::write_stdout(output::safe(t.ctx.output, t.page(number)) + "\n");
}

Status push_head(const std::string& remote, const std::string& head) {
  notice("Pushing " + for_stderr(head) + " to " + for_stderr(remote) + "...\n");
  // Pushing the checked-out branch sets its upstream; another branch is pushed by its full ref
  // name without touching its upstream, and the full names keep a same-named tag out of it.
  if (git::current_branch() == head) {
    SKIV_TRY(git::run(
        {"push", "--set-upstream", "--end-of-options", remote, "HEAD:refs/heads/" + head}));
  } else {
    SKIV_TRY(git::run(
        {"push", "--end-of-options", remote, "refs/heads/" + head + ":refs/heads/" + head}));
  }
  return {};
}

}  // namespace

Status create(const Target& t, const cli::PrCreateArgs& args) {
  SKIV_TRY_ASSIGN(std::string default_branch, repo::repo_default_branch(t.client, t.repo));
  const std::optional<std::string> head = args.head ? args.head : git::current_branch();
  // "On base" means no current branch, the default branch, or the --base branch.
  const bool on_base = !head || *head == default_branch || (args.base && *head == *args.base);
  const auto& body_args = args.body_args;
  // --body or --body-file is read first (false: no editor yet), so the working-copy draft gets it
  // too.
  SKIV_TRY_ASSIGN(auto body, editor::body_text(body_args.body, body_args.body_file, false));

  if (on_base && args.issue) return start_in_working_copy(t, args, std::move(body));
  if (on_base) {
    return usage("You are on " + head.value_or(default_branch) +
                 ". Make a branch with your changes, or pass --issue N to start a pull request "
                 "in a working copy of its own.");
  }

  const std::string base = args.base.value_or(default_branch);
  // Looked up even with --no-push, so the commit fill can compare against the remote's base.
  const std::optional<std::string> remote = remote_for_repo(t.repo);
  if (!args.no_push) {
    if (!remote) {
      return usage("No remote here is " + t.repo.fmt() +
                   ", so the branch cannot be pushed. Push it yourself and pass --no-push.");
    }
    SKIV_TRY(push_head(*remote, *head));
  }

  std::string title;
  // Commits fill in when --fill is given, or when there is no title and no way to ask; a given
  // title or body still wins over the filled ones.
  if (args.fill || (!args.title && !prompt::can_prompt())) {
    Filled filled = fill_from_commits(remote, base, *head);
    title = args.title.value_or(std::move(filled.title));
    if (!body) body = std::move(filled.body);
  } else if (args.title) {
    title = *args.title;
  } else {
    SKIV_TRY_ASSIGN(title, prompt::read_line("Title:", title_from_branch(*head)));
  }
  // The editor opens only when there is still no body, a prompt is possible and output is not
  // JSON.
  if (!body && prompt::can_prompt() && !t.ctx.output.json_mode()) {
    SKIV_TRY_ASSIGN(body, editor::body_text(std::nullopt, std::nullopt, true));
  }

  auto request = Request::make(t.client, "create_pull_request").repo(t.repo);
  request.field_str("branch", *head);
  request.field_string("title", std::move(title));
  if (body) request.field_string("body", std::move(*body));
  if (args.base) request.field_str("base", *args.base);
  if (args.issue) request.field_u64("issue", *args.issue);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  JsonValue shown = pull_of(answer);
  const std::uint64_t number = json::number_of(shown).value_or(0);
  if (args.draft) {
    // The pull request exists from here on: a failing conversion leaves it open, and says why.
    SKIV_TRY_ASSIGN(shown, t.client.call(t.request("convert_pull_request_to_draft", number)));
  }
  // After --draft, what is printed is the conversion's answer rather than the creation's.
  return issue::print_done(t.ctx, shown,
                           "Opened " + t.reference(number) + " from " + *head + " into " + base,
                           t.page(number));
}

}  // namespace skiv::commands::pr

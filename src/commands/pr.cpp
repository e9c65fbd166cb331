/*
 * Implements the pr command's shared helpers and its list and view arms. run resolves the
 * repository into a Target (context, repository, client) for most subcommands and dispatches on
 * the parsed subcommand with std::visit. Target builds page URLs, "owner/name#N" references and
 * per-number requests. Its choose falls back to number_or_current, which finds the open pull
 * request of the current branch or working-copy clone. is_branch_name and check_segment vet names
 * against what git accepts and against path separators. Comments and timelines are handled by the
 * issue command's helpers.
 */
#include "commands/pr.hpp"

#include <variant>

#include "commands/browse.hpp"
#include "commands/comments.hpp"
#include "commands/pr_internal.hpp"
#include "overloaded.hpp"
#include "terminal.hpp"
#include "textutil.hpp"

namespace skiv::commands::pr {

namespace {

using json::member_or_null;

// The open pull request that step 2 of the choice means, by its `id` or working-copy name in a
// clone of a working copy, else by its branch.
bool matches(const JsonValue& item, const std::optional<std::string>& copy_name,
             const std::optional<std::string>& branch) {
  // With a working-copy name, a pull matches by its id or its fork's name, and the branch is not
  // looked at. Without one, the pull's branch must equal the current branch, and no current branch
  // matches nothing.
  if (copy_name) {
    const std::string* id = json::text_member(item, "id");
    if (id != nullptr && *id == *copy_name) return true;
    const std::string* name = json::text_member(member_or_null(item, "fork"), "name");
    return name != nullptr && *name == *copy_name;
  }
  const std::string* head = json::text_member(item, "branch");
  return head != nullptr && branch && *head == *branch;
}

// A cell of service text painted in one colour, sanitised on a terminal.
Cell painted(const OutputSettings& out, std::string_view code, std::string_view text) {
  std::string plain = output::safe(out, text);
  std::string shown = output::paint(out, code, plain);
  return Cell::styled(std::move(plain), std::move(shown));
}

// The check looks at the text built so far, so leading empty parts add no separator. {"", "a"}
// joins to "a", while {"a", "", "b"} gives "a, , b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

// Builds the text view. It has a title line with the reference, then a line of state, author and
// age, base ← head and checks. Optional For, Reviewers and Changes lines follow, then a blank
// line, the body, the comments or a hint, and the page URL. All service text goes through safe
// before it is painted.
std::string view_text(const OutputSettings& out, const JsonValue& pull, const Target& t,
                      std::uint64_t number, bool with_comments) {
  auto dim = [&](std::string_view text) { return output::paint(out, "2", text); };
  auto safe = [&](std::string_view text) { return output::safe(out, text); };
  std::string text = output::paint(out, "1", safe(output::get_str(pull, "title"))) + " " +
                     dim(safe(t.reference(number))) + "\n";

  std::vector<std::string> parts;
  parts.push_back(output::paint_state(out, safe(output::get_str(pull, "status"))));
  parts.push_back("by " + safe(output::get_str(member_or_null(pull, "author"), "username")) + " " +
                  safe(output::relative_age(output::get_str(pull, "created_at"))));
  parts.push_back(output::paint(out, "36", safe(output::get_str(pull, "base"))) + " ← " +
                  output::paint(out, "36", safe(head_label(pull))));
  // The checks part appears only when check_status is a text.
  if (const std::string* checks = json::text_member(pull, "check_status")) {
    parts.push_back("checks " + output::paint_state(out, safe(*checks)));
  }
  text += join(parts, " · ") + "\n";

  // The For line appears only when "issue" reads as an unsigned number.
  if (auto issue = json::as_u64(member_or_null(pull, "issue"))) {
    text += dim("For:") + " #" + std::to_string(*issue) + "\n";
  }
  std::vector<std::string> reviewers;
  // Individual and team reviewers are merged into one list in that order; entries that are not
  // texts are skipped.
  for (const char* key : {"reviewers", "team_reviewers"}) {
    const JsonValue& names = member_or_null(pull, key);
    if (!names.is_array()) continue;
    for (const auto& name : names) {
      if (name.is_string()) reviewers.push_back(safe(name.get_ref<const std::string&>()));
    }
  }
  if (!reviewers.empty()) text += dim("Reviewers:") + " " + join(reviewers, ", ") + "\n";

  const JsonValue& files = member_or_null(pull, "files");
  if (files.is_array() && !files.empty()) {
    // The totals add each file's counts, with missing or unreadable counts as 0. Files with +3/-1
    // and +2 give "2 file(s), +5 -1".
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    for (const auto& file : files) {
      additions += json::as_u64(member_or_null(file, "additions")).value_or(0);
      deletions += json::as_u64(member_or_null(file, "deletions")).value_or(0);
    }
    text += dim("Changes:") + " " + std::to_string(files.size()) + " file(s), " +
            output::paint(out, "32", "+" + std::to_string(additions)) + " " +
            output::paint(out, "31", "-" + std::to_string(deletions)) + "\n";
  }
  text += "\n";

  const std::string* body = json::text_member(pull, "body");
  // A body of only whitespace counts as no description. Trailing whitespace is trimmed before
  // printing.
  if (body != nullptr && !textutil::is_blank(*body)) {
    text += safe(textutil::trim_end(*body)) + "\n";
  } else {
    text += dim("No description.") + "\n";
  }

  const JsonValue& comments = member_or_null(pull, "comments");
  std::size_t count = 0;
  if (comments.is_array()) {
    // Only timeline entries whose kind is exactly "comment" count toward the hint.
    for (const auto& entry : comments) count += output::get_str(entry, "kind") == "comment";
  }
  if (with_comments) {
    text += issue::timeline_text(out, comments);
  } else if (count != 0) {
    text += "\n" +
            dim(std::to_string(count) + " comment(s): skiv pr view " + std::to_string(number) +
                " --comments") +
            "\n";
  }
  text += "\n" + dim(safe(output::get_str(pull, "url"))) + "\n";
  return text;
}

// C0 control bytes (below 0x20) and DEL count as control; bytes from 0x80 up pass.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

}  // namespace

std::string Target::page(std::uint64_t number) const {
  return browse::pull_url(client.host().site, repo, number);
}

std::string Target::reference(std::uint64_t number) const {
  return repo.fmt() + "#" + std::to_string(number);
}

Request Target::request(std::string_view operation, std::uint64_t number) const {
  return Request::make(client, operation).repo(repo).path_param_u64("number", number);
}

Result<std::uint64_t> Target::choose(std::optional<std::uint64_t> number) const {
  return number_or_current(ctx, client, repo, number);
}

std::string check_mark(const Context& ctx) { return output::paint(ctx.output, "32", "✓"); }

Result<std::uint64_t> number_or_current(const Context& ctx, const Client& client, const Repo& repo,
                                        std::optional<std::uint64_t> number) {
  if (number) return *number;
  std::optional<std::string> copy_name;
  // When the remotes name the owner "pulls", their repository name becomes the copy name.
  // matches() then compares it to pull ids and fork names.
  if (auto named = context::repo_from_remotes(ctx); named && named->owner == "pulls") {
    copy_name = named->name;
  }
  std::optional<std::string> branch = git::current_branch();
  // With neither a copy name nor a branch (a detached HEAD), this is a usage error before any
  // request is made.
  if (!copy_name && !branch)
    return usage("Which pull request? Give its number; HEAD is not on a branch.");

  // One request fetches the open pull requests, and matches are tried in the service's order.
  SKIV_TRY_ASSIGN(
      auto answer,
      client.call(
          Request::make(client, "list_pull_requests").repo(repo).query_str("state", "open")));
  for (const auto& item : json::items_of(std::move(answer), "pulls")) {
    if (!matches(item, copy_name, branch)) continue;
    // A match without a usable number does not count: the next one may have one.
    if (auto found = json::as_u64(member_or_null(item, "number"))) return *found;
  }
  // Reached when nothing matched, or when no match carried a usable number.
  return fail("No open pull request for the branch " + branch.value_or("") +
              ". Give its number, or open one with `skiv pr create`.");
}

Result<JsonValue> get_pull_request(const Client& client, const Repo& repo, std::uint64_t number) {
  return client.call(
      Request::make(client, "get_pull_request").repo(repo).path_param_u64("number", number));
}

// Some answers wrap the pull request under "pull"; otherwise the answer itself is used. Either way
// a copy is returned, so callers may change it.
JsonValue pull_of(const JsonValue& answer) {
  if (const JsonValue* pull = json::member(answer, "pull")) return *pull;
  return answer;
}

// The branch wins. Otherwise the fork's "namespace/name" is used when both are texts, so namespace
// "team" and name "tool" give "team/tool". With neither, the label is empty.
std::string head_label(const JsonValue& pull) {
  if (const std::string* branch = json::text_member(pull, "branch")) return *branch;
  const JsonValue& fork = member_or_null(pull, "fork");
  const std::string* space = json::text_member(fork, "namespace");
  const std::string* name = json::text_member(fork, "name");
  if (space != nullptr && name != nullptr) return *space + "/" + *name;
  return "";
}

// Returns the first remote whose URL parses to the repository's owner and name, ignoring ASCII
// case. URLs that do not parse are skipped.
std::optional<std::string> remote_for_repo(std::span<const git::Remote> remotes, const Repo& repo) {
  for (const auto& remote : remotes) {
    auto named = git::parse_remote_url(remote.url);
    if (named && textutil::equals_ascii_nocase(named->owner, repo.owner) &&
        textutil::equals_ascii_nocase(named->name, repo.name)) {
      return remote.name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> remote_for_repo(const Repo& repo) {
  auto remotes = git::remotes();
  return remote_for_repo(remotes, repo);
}

// Keeps only the part after the last slash, turns "-" and "_" into spaces and raises a leading
// ASCII lowercase letter. "feature/fix-login_page" becomes "Fix login page"; a trailing slash
// leaves an empty title.
std::string title_from_branch(std::string_view branch) {
  if (auto slash = branch.rfind('/'); slash != std::string_view::npos) {
    branch.remove_prefix(slash + 1);
  }
  std::string title(branch);
  for (char& c : title) {
    if (c == '-' || c == '_') c = ' ';
  }
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z')
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
  return title;
}

bool is_branch_name(std::string_view name) {
  // Empty names and names starting with a dash are refused without running git, so no name can
  // reach git as an option.
  if (name.empty() || name.starts_with('-')) return false;
  // git prints the name it would use; anything but the name itself (an expanded "@{-1}")
  // means the text does not simply name a branch.
  auto checked = git::run({"check-ref-format", "--branch", std::string(name)});
  // If the git run fails, the name is not a branch name.
  return checked && *checked == name;
}

// For the user's own --branch, a bad name is a usage error; check_branch_name reports a failure
// instead and names the service field.
Status check_local_branch(std::string_view name) {
  if (is_branch_name(name)) return {};
  return usage("`" + terminal::sanitize(name) +
               "` is not a branch name git can use: pass another --branch.");
}

Status check_branch_name(std::string_view field, std::string_view name) {
  if (is_branch_name(name)) return {};
  return fail("The pull request's " + std::string(field) + " `" + terminal::sanitize(name) +
              "` is not a branch name git can use.");
}

// Accepts a single path segment: it must not be empty, "." or "..", and must hold no "/", "\", ":"
// or control byte. "my.repo" passes; "a/b" and ".." fail.
Status check_segment(std::string_view field, std::string_view value) {
  bool good = !value.empty() && value != "." && value != "..";
  for (char c : value) {
    good = good && c != '/' && c != '\\' && c != ':' && !is_control(static_cast<unsigned char>(c));
  }
  if (good) return {};
  return fail("The pull request's " + std::string(field) + " `" + terminal::sanitize(value) +
              "` is not a name skiv can use.");
}

Status list(const Target& t, const cli::PrListArgs& args) {
  // open asks the service for "open" and all sends no state. Both closed and merged ask for
  // "closed", and merged then keeps status "merged" locally.
  const char* state = args.state == cli::PrState::open  ? "open"
                      : args.state == cli::PrState::all ? nullptr
                                                        : "closed";
  auto request = Request::make(t.client, "list_pull_requests").repo(t.repo);
  if (state) request.query_str("state", state);
  if (args.label) request.query_str("label", *args.label);
  if (args.base) request.query_str("base", *args.base);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  auto items = json::items_of(std::move(answer), "pulls");

  // keep_status drops items whose "status" is missing, not a text, or different from the wanted
  // one.
  auto keep_status = [&](std::string_view status) {
    std::erase_if(items, [&](const JsonValue& item) {
      const std::string* s = json::text_member(item, "status");
      return s == nullptr || *s != status;
    });
  };
  if (args.state == cli::PrState::merged) keep_status("merged");
  if (args.draft) keep_status("draft");
  // The author is first resolved to a login, and a failed lookup ends the command. Items are then
  // kept by that username.
  if (args.author) {
    SKIV_TRY_ASSIGN(auto login, context::resolve_login(t.ctx, t.client, *args.author));
    json::retain_by_username(items, login);
  }
  // The limit is applied after all local filtering.
  if (items.size() > args.limit) items.resize(args.limit);

  const OutputSettings& out = t.ctx.output;
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(items)));
  if (items.empty()) {
    notice("No matching pull requests in " + for_stderr(t.repo.fmt()) + ".\n");
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : items) {
    // The number cell's paint depends on the raw status being exactly "open".
    const char* colour = output::get_str(item, "status") == "open" ? "32" : "2";
    std::string status = output::safe(out, output::get_str(item, "status"));
    std::string checks = output::safe(out, output::get_str(item, "check_status"));
    std::string age = output::relative_age(output::get_str(item, "updated_at"));
    rows.push_back(
        {painted(out, colour, "#" + json::compact(member_or_null(item, "number"))),
         Cell::make(output::get_str(item, "title")), painted(out, "36", head_label(item)),
         Cell::styled(status, output::paint_state(out, status)),
         Cell::styled(checks, output::paint_state(out, checks)), painted(out, "2", age)});
  }
  return output::print_table(out, {"NUMBER", "TITLE", "BRANCH", "STATUS", "CHECKS", "UPDATED"},
                             rows);
}

Status view(const Target& t, const cli::PrViewArgs& args) {
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  std::string url = t.page(number);
  // --web opens or prints the page before any request is made.
  if (args.web) return browse::open_or_print_url(t.ctx, url);
  SKIV_TRY_ASSIGN(auto answer, get_pull_request(t.client, t.repo, number));
  JsonValue pull = pull_of(answer);
  // Comments and the page URL are added only when the pull is an object. An answer with no
  // comments gets an empty array, so JSON output always has the key.
  if (pull.is_object()) {
    const JsonValue* comments = json::member(answer, "comments");
    pull["comments"] = comments != nullptr ? *comments : JsonValue::array();
    pull["url"] = url;
  }
  if (t.ctx.output.json_mode()) return output::print_json(t.ctx.output, pull);
  return output::write_stdout(view_text(t.ctx.output, pull, t, number, args.comments));
}

Status run(const Context& ctx, cli::PrCommand command) {
  // checks, close and reopen find their repository themselves; the others get it here.
  auto with_repo = [&](auto arm, const auto& args) -> Status {
    SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
    return arm(Target{ctx, found.repo, found.client}, args);
  };
  // comment resolves the number as view does, then posts through the issue helper with the pull
  // request's page URL.
  auto comment = [](const Target& t, const cli::CommentArgs& args) -> Status {
    SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
    return issue::comment(t.ctx, t.client, t.repo, number, args.body_args, t.page(number));
  };
  using cli::Sub;
  // Each arm returns its subcommand's Status; close and reopen share close_or_reopen, and the flag
  // tells which one.
  return std::visit(
      Overloaded{
          [&](const Sub<"list", cli::PrListArgs>& c) { return with_repo(list, c.args); },
          [&](const Sub<"view", cli::PrViewArgs>& c) { return with_repo(view, c.args); },
          [&](const Sub<"create", cli::PrCreateArgs>& c) { return with_repo(create, c.args); },
          [&](const Sub<"checkout", cli::PrCheckoutArgs>& c) {
            return with_repo(checkout, c.args);
          },
          [&](const Sub<"diff", cli::PrDiffArgs>& c) { return with_repo(diff, c.args); },
          [&](const Sub<"checks", cli::PrChecksArgs>& c) { return checks(ctx, c.args); },
          [&](const Sub<"review", cli::PrReviewArgs>& c) { return with_repo(review, c.args); },
          [&](const Sub<"merge", cli::PrMergeArgs>& c) { return with_repo(merge, c.args); },
          [&](const Sub<"ready", cli::PrReadyArgs>& c) { return with_repo(ready, c.args); },
          [&](const Sub<"comment", cli::CommentArgs>& c) { return with_repo(comment, c.args); },
          [&](const Sub<"close", cli::PrSelect>& c) { return close_or_reopen(ctx, c.args, true); },
          [&](const Sub<"reopen", cli::PrSelect>& c) {
            return close_or_reopen(ctx, c.args, false);
          },
      },
      command);
}

}  // namespace skiv::commands::pr

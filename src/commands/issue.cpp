/*
 * Runs the issue subcommands and holds the issue helpers that render and merge names. run resolves
 * the repository and client once, wraps them with the context in a Target, and dispatches on the
 * subcommand; every operation builds its requests and page addresses through Target so the issue
 * number always goes into the same path parameter. Reads go through get_issue and issue_of,
 * changes through update_issue, close_issue, reopen_issue or add_comment, and each change ends in
 * print_done. view_text renders an issue object that view has filled with comments, pull requests
 * and its address.
 */
#include "commands/issue.hpp"

#include <cstdio>
#include <variant>

#include "client.hpp"
#include "commands/browse.hpp"
#include "commands/comments.hpp"
#include "context.hpp"
#include "editor.hpp"
#include "overloaded.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::issue {

namespace {

using json::member_or_null;

std::string number_text(std::uint64_t number) { return std::to_string(number); }

// "{repo}#{number}", the reference used in every done message and the view's head line.
std::string reference(const Repo& repo, std::uint64_t number) {
  return repo.fmt() + "#" + number_text(number);
}

// The array keeps the given order; an empty vector gives an empty array, which edit sends to clear
// all labels or assignees.
JsonValue string_array(const std::vector<std::string>& names) {
  JsonValue array = JsonValue::array();
  for (const auto& name : names) array.push_back(name);
  return array;
}

// The issue of a get_issue answer: its "issue" when the answer holds one, else the answer.
JsonValue issue_of(const JsonValue& answer) {
  // A non-object answer, or one without "issue", is used as the issue itself.
  if (answer.is_object()) {
    if (auto found = answer.find("issue"); found != answer.end()) return *found;
  }
  return answer;
}

// Turns each person argument into a login ("@me" is the signed-in user), stopping at the
// first error.
Result<std::vector<std::string>> resolve_logins(const Context& ctx, const Client& client,
                                                const std::vector<std::string>& people) {
  // Logins keep the order of the arguments; the first failed lookup returns its error and no
  // partial list is kept.
  std::vector<std::string> logins;
  for (const auto& person : people) {
    SKIV_TRY_ASSIGN(auto login, context::resolve_login(ctx, client, person));
    logins.push_back(std::move(login));
  }
  return logins;
}

// Holds only references, to the context and to the repository and client that run keeps alive, so
// a Target is valid only during the one dispatch in run.
struct Target {
  const Context& ctx;
  const Repo& repo;
  const Client& client;

  std::string page(std::uint64_t number) const {
    return issue_url(client.host().site, repo, number);
  }
  Request request(std::string_view operation, std::uint64_t number) const {
    return Request::make(client, operation).repo(repo).path_param_u64("number", number);
  }
};

Status list(const Target& t, const cli::IssueListArgs& args) {
  // A state other than open or closed sends no "state" query, and the empty-list note then says
  // "matching".
  const char* state = args.state == cli::IssueState::open     ? "open"
                      : args.state == cli::IssueState::closed ? "closed"
                                                              : nullptr;
  auto request = Request::make(t.client, "list_issues").repo(t.repo);
  if (state) request.query_str("state", state);
  if (args.label) request.query_str("label", *args.label);
  if (args.milestone) request.query_u64("milestone", *args.milestone);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  auto items = json::items_of(std::move(answer), "issues");

  // The service filters by state, label and milestone; people are filtered here, before the
  // limit, so --limit counts the matching issues.
  if (args.assignee) {
    SKIV_TRY_ASSIGN(auto login, context::resolve_login(t.ctx, t.client, *args.assignee));
    // An issue is kept only if one of its assignee names equals the login, ignoring ASCII case; an
    // issue without an assignees array has no names and is dropped.
    std::erase_if(items, [&](const JsonValue& item) {
      for (const auto& name : names_of(member_or_null(item, "assignees"))) {
        if (textutil::equals_ascii_nocase(name, login)) return false;
      }
      return true;
    });
  }
  if (args.author) {
    SKIV_TRY_ASSIGN(auto login, context::resolve_login(t.ctx, t.client, *args.author));
    json::retain_by_username(items, login);
  }
  // The limit is applied after both people filters, so --limit 5 gives up to five issues that
  // passed them.
  if (items.size() > args.limit) items.resize(args.limit);

  const OutputSettings& out = t.ctx.output;
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(items)));
  if (items.empty()) {
    const char* word = state ? state : "matching";
    (void)std::fprintf(stderr, "No %s issues in %s.\n", word,
                       output::for_stderr(t.repo.fmt()).c_str());
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& item : items) {
    // The number member as compact JSON text, so 7 becomes "#7".
    std::string number = "#" + json::compact(member_or_null(item, "number"));
    // Open issues are green ("32"), all other states dim.
    const char* colour = output::get_str(item, "state") == "open" ? "32" : "2";
    std::string shown_number = output::paint(out, colour, number);
    std::string labels =
        output::safe(out, textutil::join(names_of(member_or_null(item, "labels")), ", "));
    std::string shown_labels = output::paint(out, "2", labels);
    std::string age = output::safe(out, output::relative_age(output::get_str(item, "updated_at")));
    std::string shown_age = output::paint(out, "2", age);
    // Each styled cell carries its plain text beside the painted one.
    rows.push_back({Cell::styled(std::move(number), std::move(shown_number)),
                    Cell::make(output::get_str(item, "title")),
                    Cell::styled(std::move(labels), std::move(shown_labels)),
                    Cell::styled(std::move(age), std::move(shown_age))});
  }
  return output::print_table(out, {"NUMBER", "TITLE", "LABELS", "UPDATED"}, rows);
}

Status view(const Target& t, const cli::IssueViewArgs& args) {
  // The address is built first so --web opens it without calling the service.
  std::string url = t.page(args.number);
  if (args.web) return browse::open_or_print_url(t.ctx, url);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(t.request("get_issue", args.number)));
  JsonValue issue = issue_of(answer);
  // Comments and pull requests live beside the issue in the answer; they are copied into the
  // issue, as empty arrays when absent, together with its address, so JSON output and view_text
  // read one object. A non-object issue is left as it came.
  if (issue.is_object()) {
    for (const char* key : {"comments", "pulls"}) {
      // For a non-object answer the lookup is end(), which gives an empty array.
      auto found = answer.is_object() ? answer.find(key) : answer.end();
      issue[key] = found != answer.end() ? *found : JsonValue::array();
    }
    issue["url"] = url;
  }
  if (t.ctx.output.json_mode()) return output::print_json(t.ctx.output, issue);
  return output::write_stdout(view_text(t.ctx.output, issue, t.repo, args.number, args.comments));
}

Status create(const Target& t, const cli::IssueCreateArgs& args) {
  if (args.web) {
    return browse::open_or_print_url(t.ctx, browse::new_issue_url(t.client.host().site, t.repo));
  }
  std::string title;
  // The title comes from --title, else from a prompt when one is possible, else it is a usage
  // error naming --title.
  if (args.title) {
    title = *args.title;
  } else if (prompt::can_prompt()) {
    SKIV_TRY_ASSIGN(title, prompt::read_line("Title:", std::nullopt));
  } else {
    return std::unexpected(prompt::needed("A title", "--title"));
  }
  // The blank check runs on either source, before the body is read or anything is sent.
  if (textutil::is_blank(title)) return usage("The title is empty.");

  const auto& body_args = args.body_args;
  // The editor is offered only when there is no --body-file, a prompt is possible and the output
  // is not JSON.
  bool allow_editor = !body_args.body_file && prompt::can_prompt() && !t.ctx.output.json_mode();
  SKIV_TRY_ASSIGN(auto body, editor::body_text(body_args.body, body_args.body_file, allow_editor));

  auto request = Request::make(t.client, "create_issue").repo(t.repo);
  request.field_string("title", std::move(title));
  // With no body the request carries no body field at all.
  if (body) request.field_string("body", std::move(*body));
  if (!args.label.empty()) request.field("labels", string_array(args.label));
  if (args.milestone) request.field_u64("milestone", *args.milestone);
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  // An answer without a number gives 0, which the assignment and the printed address then use.
  std::uint64_t number = json::as_u64(member_or_null(answer, "number")).value_or(0);

  if (!args.assignee.empty()) {
    // The issue exists from here on: a failing assignment leaves it made, and says why.
    SKIV_TRY_ASSIGN(auto logins, resolve_logins(t.ctx, t.client, args.assignee));
    // The update's answer replaces the create answer, so the JSON printed shows the issue with its
    // assignees.
    SKIV_TRY_ASSIGN(
        answer, t.client.call(std::move(
                    t.request("update_issue", number).field("assignees", string_array(logins)))));
  }
  return print_done(t.ctx, answer, "Opened " + reference(t.repo, number), t.page(number));
}

Status edit(const Target& t, const cli::IssueEditArgs& args) {
  const auto& body_args = args.body_args;
  // false: edit never opens the editor, so with neither --body nor --body-file there is no body
  // field.
  SKIV_TRY_ASSIGN(auto body, editor::body_text(body_args.body, body_args.body_file, false));
  auto request = t.request("update_issue", args.number);
  bool changed = false;
  if (args.title) {
    request.field_str("title", *args.title);
    changed = true;
  }
  if (body) {
    request.field_string("body", std::move(*body));
    changed = true;
  }
  bool labels = !args.add_label.empty() || !args.remove_label.empty();
  bool assignees = !args.add_assignee.empty() || !args.remove_assignee.empty();
  if (labels || assignees) {
    // The service takes whole lists: read the present ones and send them changed.
    SKIV_TRY_ASSIGN(auto answer, t.client.call(t.request("get_issue", args.number)));
    JsonValue issue = issue_of(answer);
    if (labels) {
      // Removal ignores ASCII case and additions skip names already held: current ["bug", "UI"],
      // add ["ui", "docs"], remove ["BUG"] gives ["UI", "docs"].
      auto names =
          merge_names(names_of(member_or_null(issue, "labels")), args.add_label, args.remove_label);
      request.field("labels", string_array(names));
    }
    if (assignees) {
      // Both lists are resolved to logins first, so "@me" is compared as the signed-in login.
      SKIV_TRY_ASSIGN(auto add, resolve_logins(t.ctx, t.client, args.add_assignee));
      SKIV_TRY_ASSIGN(auto remove, resolve_logins(t.ctx, t.client, args.remove_assignee));
      auto names = merge_names(names_of(member_or_null(issue, "assignees")), add, remove);
      request.field("assignees", string_array(names));
    }
    changed = true;
  }
  // --milestone takes precedence over --remove-milestone; removing sends a JSON null.
  if (args.milestone) {
    request.field_u64("milestone", *args.milestone);
    changed = true;
  } else if (args.remove_milestone) {
    request.field("milestone", nullptr);
    changed = true;
  }
  // With no field set nothing is sent and the command is a usage error.
  if (!changed) {
    return usage(
        "Nothing to change: pass --title, --body, --add-label, --add-assignee or --milestone.");
  }
  // All changes go in this one update_issue request.
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(request)));
  return print_done(t.ctx, answer, "Edited " + reference(t.repo, args.number), t.page(args.number));
}

// Close or reopen, after the comment when there is one; the comment stays if the change fails.
Status change_state(const Target& t, std::uint64_t number, Request change,
                    const std::optional<std::string>& comment, std::string_view done) {
  // A failing comment returns its error before the state change is sent.
  if (comment) {
    SKIV_TRY(t.client.call(t.request("add_comment", number).field_str("body", *comment)));
  }
  SKIV_TRY_ASSIGN(auto answer, t.client.call(std::move(change)));
  return print_done(t.ctx, answer, std::string(done) + " " + reference(t.repo, number),
                    t.page(number));
}

Status close(const Target& t, const cli::IssueCloseArgs& args) {
  // The reason is sent only when given; any reason other than completed is sent as "not_planned".
  auto request = t.request("close_issue", args.number);
  if (args.reason) {
    request.field_str("reason",
                      *args.reason == cli::CloseReason::completed ? "completed" : "not_planned");
  }
  return change_state(t, args.number, std::move(request), args.comment, "Closed");
}

Status reopen(const Target& t, const cli::ReopenArgs& args) {
  return change_state(t, args.number, t.request("reopen_issue", args.number), args.comment,
                      "Reopened");
}

Status comment_on(const Target& t, const cli::CommentArgs& args) {
  // The number is optional in the parsed arguments, so its absence is a usage error here.
  if (!args.number) return usage("Which issue? Give its number.");
  return comment(t.ctx, t.client, t.repo, *args.number, args.body_args, t.page(*args.number));
}

}  // namespace

// "{repo_url}/issues/{number}", also used for the addresses printed after each change.
std::string issue_url(std::string_view site, const Repo& repo, std::uint64_t number) {
  return browse::repo_url(site, repo) + "/issues/" + number_text(number);
}

// A plain string is the name itself; an object gives its "username" string, or failing that its
// "name" string, so {"name": "bug"} gives "bug". Neither being a string gives nullopt.
std::optional<std::string> user_name(const JsonValue& value) {
  if (value.is_string()) return value.get<std::string>();
  for (const char* key : {"username", "name"}) {
    const JsonValue& field = member_or_null(value, key);
    if (field.is_string()) return field.get<std::string>();
  }
  return std::nullopt;
}

// A non-array gives no names; elements without a usable name are skipped, not kept empty.
std::vector<std::string> names_of(const JsonValue& value) {
  std::vector<std::string> names;
  if (!value.is_array()) return names;
  for (const auto& element : value) {
    if (auto name = user_name(element)) names.push_back(std::move(*name));
  }
  return names;
}

// The current order is kept minus removed names, then additions follow in argument order, skipping
// any already held, duplicates within add included. Removal is applied before adding, so current
// ["a"], add ["a"], remove ["a"] gives ["a"].
std::vector<std::string> merge_names(const std::vector<std::string>& current,
                                     const std::vector<std::string>& add,
                                     const std::vector<std::string>& remove) {
  auto holds = [](const std::vector<std::string>& names, std::string_view name) {
    for (const auto& n : names) {
      if (textutil::equals_ascii_nocase(n, name)) return true;
    }
    return false;
  };
  std::vector<std::string> merged;
  for (const auto& name : current) {
    if (!holds(remove, name)) merged.push_back(name);
  }
  for (const auto& name : add) {
    if (!holds(merged, name)) merged.push_back(name);
  }
  return merged;
}

std::string view_text(const OutputSettings& settings, const JsonValue& issue, const Repo& repo,
                      std::uint64_t number, bool with_comments) {
  auto dim = [&](std::string_view text) { return output::paint(settings, "2", text); };
  auto safe = [&](std::string_view text) { return output::safe(settings, text); };
  std::string out;
  out += output::paint(settings, "1", safe(output::get_str(issue, "title"))) + " " +
         dim(safe(reference(repo, number))) + "\n";

  const JsonValue& comments = member_or_null(issue, "comments");
  std::size_t count = 0;
  if (comments.is_array()) {
    // Only entries of kind "comment" count, so reviews and events are left out of "N comment(s)"
    // and of the hint below.
    for (const auto& entry : comments) count += output::get_str(entry, "kind") == "comment";
  }
  std::string author = safe(output::get_str(member_or_null(issue, "author"), "username"));
  std::string age = safe(output::relative_age(output::get_str(issue, "created_at")));
  out += output::paint_state(settings, safe(output::get_str(issue, "state"))) + " · opened by " +
         author + " " + age + " · " + std::to_string(count) + " comment(s)\n";

  auto names_line = [&](std::string_view label, const std::vector<std::string>& names) {
    if (!names.empty()) out += dim(label) + " " + safe(textutil::join(names, ", ")) + "\n";
  };
  names_line("Labels:", names_of(member_or_null(issue, "labels")));
  names_line("Assignees:", names_of(member_or_null(issue, "assignees")));
  // Both lookups go through member_or_null, so a missing milestone or title adds no line.
  const JsonValue& milestone_title = member_or_null(member_or_null(issue, "milestone"), "title");
  if (milestone_title.is_string()) {
    out += dim("Milestone:") + " " + safe(milestone_title.get<std::string>()) + "\n";
  }
  const JsonValue& pulls = member_or_null(issue, "pulls");
  if (pulls.is_array() && !pulls.empty()) {
    std::vector<std::string> refs;
    for (const auto& pull : pulls) {
      // Each linked pull request shows as "#N" followed by its painted status.
      refs.push_back("#" + json::compact(member_or_null(pull, "number")) + " " +
                     output::paint_state(settings, safe(output::get_str(pull, "status"))));
    }
    out += dim("Pull requests:") + " " + textutil::join(refs, ", ") + "\n";
  }
  out += "\n";

  const JsonValue& body = member_or_null(issue, "body");
  // A missing, non-string or blank body shows "No description.".
  if (body.is_string() && !textutil::is_blank(body.get_ref<const std::string&>())) {
    out += safe(textutil::trim_end(body.get_ref<const std::string&>())) + "\n";
  } else {
    out += dim("No description.") + "\n";
  }

  // With --comments the whole timeline is printed, events included; otherwise only a hint with the
  // comment count, when that count is not zero.
  if (with_comments) {
    out += timeline_text(settings, comments);
  } else if (count != 0) {
    out += "\n" +
           dim(std::to_string(count) + " comment(s): skiv issue view " + number_text(number) +
               " --comments") +
           "\n";
  }
  // The address is the "url" that view stored in the issue.
  out += "\n" + dim(safe(output::get_str(issue, "url"))) + "\n";
  return out;
}

Status run(const Context& ctx, cli::IssueCommand command) {
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  // The bindings refer into found, which outlives the dispatch below, so Target's references stay
  // valid.
  auto& [repo, client] = found;
  const Target target{ctx, repo, client};
  return std::visit(
      Overloaded{
          [&](const cli::Sub<"list", cli::IssueListArgs>& c) { return list(target, c.args); },
          [&](const cli::Sub<"view", cli::IssueViewArgs>& c) { return view(target, c.args); },
          [&](const cli::Sub<"create", cli::IssueCreateArgs>& c) { return create(target, c.args); },
          [&](const cli::Sub<"comment", cli::CommentArgs>& c) {
            return comment_on(target, c.args);
          },
          [&](const cli::Sub<"close", cli::IssueCloseArgs>& c) { return close(target, c.args); },
          [&](const cli::Sub<"reopen", cli::ReopenArgs>& c) { return reopen(target, c.args); },
          [&](const cli::Sub<"edit", cli::IssueEditArgs>& c) { return edit(target, c.args); },
      },
      command);
}

}  // namespace skiv::commands::issue

/*
 * Gathers what needs the signed-in user's attention and prints it as sections of text or as one
 * JSON object. run starts five lookups on scoped threads that share one client: the open pull
 * requests, whose check states with_check_status then fetches in parallel; three notification
 * reasons; and the current repository's sessions and claims. It joins all five, then returns the
 * first failure among the four required lookups, taken in the order pulls, reviews, assigned, CI.
 * From the successful results it derives the failing checks (from the pulls) and the CI failures
 * (notifications of severity "error"). The repository part is optional: when there is no
 * repository, or its lookups fail, only those sections are dropped.
 */
#include "commands/status.hpp"

#include <chrono>
#include <utility>

#include "commands/work.hpp"
#include "context.hpp"
#include "request.hpp"
#include "scoped_lookup.hpp"
#include "textutil.hpp"

namespace skiv::commands::status {
namespace {

// Sent as per_page to the pull request search and to each notification list.
constexpr std::uint64_t kPageSize = 20;
// The check states are looked up this many at a time however many hits the search returns
// (a service may ignore the page size): a thread and a connection each.
constexpr std::size_t kMostChecksAtOnce = kPageSize;

// The items are taken by value, so report_json copies each list and leaves the report unchanged.
JsonValue json_array(Items items) { return JsonValue(std::move(items)); }

// Text from the service, made safe for the terminal and then painted.
std::string shown(const OutputSettings& out, std::string_view code, std::string_view text) {
  return output::paint(out, code, output::safe(out, text));
}

std::string state(const OutputSettings& out, std::string_view word) {
  return output::paint_state(out, output::safe(out, word));
}

// "{repo}#{number} {title}[ {check status}]"
std::string pull_line(const OutputSettings& out, const JsonValue& pull) {
  // Unlike notification_line, the number here is not checked to be an unsigned integer:
  // json::compact renders whatever the member holds.
  std::string reference = std::string(output::get_str(pull, "repo")) + "#" +
                          json::compact(json::member(pull, "number"));
  std::string line = shown(out, "36", reference);
  line += ' ';
  line += output::safe(out, output::get_str(pull, "title"));
  // The check state is added only when check_status is text. pull_check_status may set it to null,
  // and then the line has no state.
  if (const std::string* check = json::text_member(pull, "check_status")) {
    line += ' ';
    line += state(out, *check);
  }
  return line;
}

// "{repo}#{number} {title} {age}", the reference without "#" when there is no number.
std::string notification_line(const OutputSettings& out, const JsonValue& item) {
  std::string reference(output::get_str(item, "repo"));
  const JsonValue* number = json::member(item, "number");
  // A number that is absent or not an unsigned integer leaves only the repository name, so the
  // reference is "owner/name" instead of "owner/name#12".
  if (number != nullptr) {
    if (auto n = json::as_u64(*number)) reference += "#" + std::to_string(*n);
  }
  std::string line = shown(out, "36", reference);
  line += ' ';
  line += output::safe(out, output::get_str(item, "title"));
  line += ' ';
  line += shown(out, "2", output::relative_age(output::get_str(item, "updated_at")));
  return line;
}

// "{id} {state} {harness} {#issue branch}" without trailing white space.
std::string session_line(const OutputSettings& out, const JsonValue& session) {
  // place joins "#issue" and the branch with one space when both exist. Either one stands alone
  // when the other is missing, and neither leaves place empty.
  std::string place;
  if (const JsonValue* issue = json::member(session, "issue")) {
    if (auto n = json::as_u64(*issue)) place = "#" + std::to_string(*n);
  }
  if (const std::string* branch = json::text_member(session, "branch")) {
    if (!place.empty()) place += ' ';
    place += output::safe(out, *branch);
  }
  std::string line = output::safe(out, output::get_str(session, "id"));
  line += ' ';
  line += state(out, output::get_str(session, "state"));
  line += ' ';
  line += output::safe(out, output::get_str(session, "harness"));
  line += ' ';
  line += place;
  // trim_end removes the trailing space that an empty place leaves, so "s1 active h1 " becomes "s1
  // active h1".
  return std::string(textutil::trim_end(line));
}

// A heading, then "  {line}" for each item, or "  {empty}" dimmed when there are none.
template <class Line>
void section(std::string& text, const OutputSettings& out, std::string_view heading,
             const Items& items, Line line, std::string_view empty) {
  text += shown(out, "1", heading);
  text += '\n';
  for (const auto& item : items) {
    text += "  ";
    text += line(out, item);
    text += '\n';
  }
  // The fallback line is printed only for an empty list, so every section has at least one line
  // under its heading.
  if (items.empty()) {
    text += "  ";
    text += output::paint(out, "2", empty);
    text += '\n';
  }
}

}  // namespace

bool has_failing_checks(const JsonValue& item) {
  const std::string* status = json::text_member(item, "check_status");
  // A missing check_status, one that is not text, or any other word counts as not failing.
  return status != nullptr && (*status == "error" || *status == "failed" || *status == "failure");
}

std::optional<JsonValue> next_failing_check(std::span<const JsonValue>& rest) {
  while (!rest.empty()) {
    const JsonValue& item = rest.front();
    // rest is advanced before the test, so each call resumes after the item it returned and a
    // caller's loop visits every item once.
    rest = rest.subspan(1);
    if (has_failing_checks(item)) return item;
  }
  return std::nullopt;
}

Result<Items> delivered(std::optional<Result<Items>> joined) {
  if (!joined) return fail("A lookup failed.");
  // A delivered Result is passed on unchanged, whether it holds items or a failure.
  return std::move(*joined);
}

JsonValue pull_check_status(JsonValue hit, const Client& client) {
  const std::string* repo_text = json::text_member(hit, "repo");
  const JsonValue* number_value = json::member(hit, "number");
  // The hit is returned untouched when its repo is not text or its number is missing. The same
  // happens when the number is not an unsigned integer, or when Repo::parse rejects the repo for
  // the client's host.
  if (repo_text == nullptr || number_value == nullptr) return hit;
  auto number = json::as_u64(*number_value);
  auto repo = Repo::parse(*repo_text, client.host().name);
  if (!number || !repo) return hit;

  auto answer = client.call(Request::make(client, "get_pull_request")
                                .repo(*repo)
                                .path_param_u64("number", *number));
  // A failed call also returns the hit untouched, so one bad lookup does not fail the command.
  if (!answer) return hit;
  const JsonValue* inner = json::member(*answer, "pull");
  // The pull request may come nested under "pull" or be the answer itself.
  const JsonValue& pull = inner != nullptr ? *inner : *answer;
  for (const char* key : {"check_status", "status", "head_commit"}) {
    // All three keys are written every time. A key the pull request lacks becomes null and
    // replaces any value the hit had.
    hit[key] = json::cloned_or_null(json::member(pull, key)).value_or(JsonValue());
  }
  return hit;
}

// Each task writes only its own index, so no two tasks touch the same element, and the result
// keeps the hits' order.
Items with_check_status(const Client& client, Items hits) {
  // A lookup that throws leaves its hit as it was: the copy is what it works on.
  for_each_index(hits.size(), kMostChecksAtOnce,
                 [&](std::size_t i) { hits[i] = pull_check_status(hits[i], client); });
  return hits;
}

Result<Items> my_open_pulls(const Client& client, std::string_view login) {
  // The search text is "is:pr is:open author:" followed by the login exactly as given.
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "search")
                                               .query_string("q", "is:pr is:open author:" +
                                                                      std::string(login))
                                               .query_str("type", "pulls")
                                               .query_u64("per_page", kPageSize)));
  return with_check_status(client, json::items_of(std::move(answer), "hits"));
}

Result<Items> notifications(const Client& client, std::string_view reason) {
  // A failed call is returned to run, which then fails the whole command.
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "list_notifications")
                                               .query_str("reason", reason)
                                               .query_u64("per_page", kPageSize)));
  return json::items_of(std::move(answer), "items");
}

Items active_list(const Client& client, const Repo& repo, std::string_view login,
                  std::string_view operation, std::string_view key) {
  auto answer =
      client.call(Request::make(client, operation).repo(repo).query_str("state", "active"));
  // Unlike the other lookups, a failed call here gives an empty list rather than an error, so the
  // repository sections never stop the command.
  if (!answer) return {};
  Items items = json::items_of(std::move(*answer), key);
  // Filtering is done here, not by the service: every active item of the repository is fetched,
  // then the items of other logins are dropped.
  std::erase_if(items, [&](const JsonValue& item) {
    return !textutil::equals_ascii_nocase(json::user_login(item), login);
  });
  return items;
}

std::optional<RepoSections> repo_sections(const Context& ctx, std::string_view login) {
  auto found = context::resolve_repo(ctx);
  // Without a repository, or without a token for its client, the repository sections are left out
  // entirely and report_json shows repo as null.
  if (!found || !found->client.has_token()) return std::nullopt;
  const Repo& repo = found->repo;
  // These two lookups use a copy of the client with time-outs of 5 and 15 seconds.
  const Client client =
      found->client.with_timeouts(std::chrono::seconds(5), std::chrono::seconds(15));

  ScopedLookup<Items> sessions(
      [&] { return active_list(client, repo, login, "list_sessions", "sessions"); });
  ScopedLookup<Items> claims(
      [&] { return active_list(client, repo, login, "list_claims", "claims"); });
  RepoSections sections{repo.fmt(), {}, {}};
  // Both lookups are started before either is joined. A join that delivers nothing leaves that
  // list empty.
  sections.sessions = sessions.join().value_or(Items());
  sections.claims = claims.join().value_or(Items());
  return sections;
}

JsonValue report_json(const Report& report) {
  JsonValue out = JsonValue::object();
  out["user"] = report.user;
  out["pulls"] = json_array(report.pulls);
  out["review_requests"] = json_array(report.review_requests);
  out["assigned"] = json_array(report.assigned);
  out["failing_checks"] = json_array(report.failing_checks);
  out["ci_failures"] = json_array(report.ci_failures);
  out["repo"] = report.repo ? JsonValue(*report.repo) : JsonValue();
  out["sessions"] = json_array(report.sessions);
  out["claims"] = json_array(report.claims);
  return out;
}

std::string report_text(const OutputSettings& out, const Report& report) {
  std::string text;
  section(text, out, "Your open pull requests", report.pulls, pull_line, "None.");
  text += '\n';
  section(text, out, "Reviews asked of you", report.review_requests, notification_line, "None.");
  text += '\n';
  section(text, out, "Assigned to you", report.assigned, notification_line, "Nothing.");
  text += '\n';

  // Failing checks is built by hand because it merges two lists, the pull requests and the CI
  // notifications, under one heading. "None." is printed only when both lists are empty.
  text += shown(out, "1", "Failing checks");
  text += '\n';
  for (const auto& pull : report.failing_checks) text += "  " + pull_line(out, pull) + "\n";
  for (const auto& item : report.ci_failures) text += "  " + notification_line(out, item) + "\n";
  if (report.failing_checks.empty() && report.ci_failures.empty()) {
    text += "  " + output::paint(out, "2", "None.") + "\n";
  }

  // The repository sections, and the blank lines before them, appear only when a repository was
  // found.
  if (report.repo) {
    text += '\n';
    section(text, out, "Your sessions in " + *report.repo, report.sessions, session_line,
            "None.");
    text += '\n';
    section(
        text, out, "Your claims in " + *report.repo, report.claims,
        [](const OutputSettings& o, const JsonValue& claim) { return work::claim_line(o, claim); },
        "None.");
  }
  return text;
}

Status run(const Context& ctx) {
  // Sign-in and the login are resolved before any thread starts, so their failures end the command
  // early.
  SKIV_TRY_ASSIGN(const Client client, context::signed_in_client(ctx));
  SKIV_TRY_ASSIGN(const std::string login, context::current_user(ctx, client));

  // Every lookup reads the client, the login and the run context and nothing else; the client
  // may be used from several threads at once.
  ScopedLookup<Result<Items>> pulls([&] { return my_open_pulls(client, login); });
  ScopedLookup<Result<Items>> reviews([&] { return notifications(client, "review_requested"); });
  ScopedLookup<Result<Items>> assigned([&] { return notifications(client, "assign"); });
  ScopedLookup<Result<Items>> ci([&] { return notifications(client, "ci_activity"); });
  // This lookup yields an optional rather than a Result, so it can never fail the command.
  ScopedLookup<std::optional<RepoSections>> here([&] { return repo_sections(ctx, login); });

  // All five are joined before the first failure is reported, so no thread is left running.
  Result<Items> joined[] = {delivered(pulls.join()), delivered(reviews.join()),
                            delivered(assigned.join()), delivered(ci.join())};
  // A repository thread that delivers nothing counts the same as having no repository.
  std::optional<RepoSections> sections = here.join().value_or(std::nullopt);
  for (auto& result : joined) {
    // Only the first failure, in the order pulls, reviews, assigned, CI, is returned.
    if (!result) return std::unexpected(std::move(result).error());
  }

  Report report;
  report.user = login;
  report.pulls = std::move(*joined[0]);
  report.review_requests = std::move(*joined[1]);
  report.assigned = std::move(*joined[2]);
  // The failing checks are copies of pulls that stay in report.pulls, so a failing pull request
  // appears in both sections.
  std::span<const JsonValue> rest = report.pulls;
  while (auto pull = next_failing_check(rest)) report.failing_checks.push_back(std::move(*pull));
  // The CI notifications that report an error, in order.
  for (auto& item : *joined[3]) {
    if (output::get_str(item, "severity") == "error") report.ci_failures.push_back(std::move(item));
  }
  if (sections) {
    report.repo = std::move(sections->repo);
    report.sessions = std::move(sections->sessions);
    report.claims = std::move(sections->claims);
  }

  if (ctx.output.json_mode()) return output::print_json(ctx.output, report_json(report));
  return output::write_stdout(report_text(ctx.output, report));
}

}  // namespace skiv::commands::status

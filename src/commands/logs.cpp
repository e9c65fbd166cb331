/*
 * Implements the logs command. run picks a project through choose_project and turns --since into a
 * `from` bound. With --errors it lists grouped errors as a table; otherwise it fetches log lines
 * with list, reverses them to oldest first and prints them with print_lines. With --follow, follow
 * keeps calling list from a microsecond cursor and drops lines whose ids are already in a `seen`
 * set. Filters holds references to the Project's client and to run's parsed arguments, so it must
 * not outlive them. Print failures while following go through printed_while_following.
 */
#include "commands/logs.hpp"

#include <algorithm>
#include <limits>
#include <thread>

#include "context.hpp"
#include "request.hpp"
#include "textutil.hpp"
#include "time.hpp"

namespace skiv::commands::logs {
namespace {

// The most lines the first request asks for, and what each follow request asks for.
constexpr std::uint64_t kMaxFirst = 1000;
constexpr std::uint64_t kFollowCount = 200;
// The pause before each follow request. It is handed to the Sleep callback that follow receives,
// rather than slept directly.
constexpr std::chrono::seconds kFollowInterval{2};

// The workspace and project slug the command reads, with the client for them.
struct Project {
  // The client is moved out of the resolved repository. Filters later refers to it by reference,
  // so the Project must stay alive while Filters is used.
  Client client;
  std::string workspace;
  std::string slug;
};

// A time in microseconds when the member is an integer that fits a signed 64-bit number.
std::optional<std::int64_t> micros_of(const JsonValue& item, std::string_view key) {
  const JsonValue* value = json::member(item, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // Unsigned values above the signed maximum, such as 2^63, would change value when cast, so they
  // count as absent. Signed integers fit as they are.
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(u);
  }
  return value->get<std::int64_t>();
}

// Compares the raw, unsanitised severity exactly and with case. "WARN", or any level not listed,
// gets the last code.
std::string_view severity_colour(std::string_view severity) {
  if (severity == "warn") return "33";
  if (severity == "error" || severity == "fatal") return "31";
  if (severity == "debug" || severity == "trace") return "2";
  return "36";
}

// There are three ways to the project. "ws/slug" splits at the first slash and needs only a
// signed-in client, not a repository: "acme/api/v2" gives workspace "acme" and slug "api/v2". A
// bare slug takes the working copy's repository owner as its workspace. Without --project, the
// repository is looked up on the service and one of its projects is picked.
Result<Project> choose_project(const Context& ctx, const std::optional<std::string>& named) {
  if (named) {
    auto slash = named->find('/');
    if (slash != std::string::npos) {
      SKIV_TRY_ASSIGN(auto client, context::signed_in_client(ctx));
      return Project{std::move(client), named->substr(0, slash), named->substr(slash + 1)};
    }
    SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
    std::string owner = found.repo.owner;
    return Project{std::move(found.client), std::move(owner), *named};
  }
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  const Client& client = found.client;
  SKIV_TRY_ASSIGN(auto repo, client.call(Request::make(client, "get_repo").repo(found.repo)));
  // The service's namespace and name are used when they are texts. Otherwise the remote's owner
  // and name fill in, so the full name can mix the two sources.
  const std::string* ns = json::text_member(repo, "namespace");
  const std::string* name = json::text_member(repo, "name");
  std::string workspace = ns != nullptr ? *ns : found.repo.owner;
  std::string full_name = workspace + "/" + (name != nullptr ? *name : found.repo.name);

  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "list_projects")
                                               .path_param_str("workspace", workspace)));
  auto projects = json::items_of(std::move(answer), "projects");
  // Only projects whose "repository" matches the full name, ignoring ASCII case, remain for the
  // choice below.
  std::erase_if(projects, [&](const JsonValue& p) { return !is_repo_project(p, full_name); });
  if (projects.empty()) {
    return fail(full_name + " has no project. Name one with --project WORKSPACE/SLUG.");
  }
  // A project wins only if its "primary" is a JSON true; a non-boolean value does not count. If
  // none is flagged, the first remaining project is used.
  auto chosen = std::find_if(projects.begin(), projects.end(), [](const JsonValue& p) {
    const JsonValue* primary = json::member(p, "primary");
    return primary != nullptr && primary->is_boolean() && primary->get<bool>();
  });
  if (chosen == projects.end()) chosen = projects.begin();
  std::string slug(output::get_str(*chosen, "slug"));
  return Project{std::move(found.client), std::move(workspace), std::move(slug)};
}

// "{workspace}/{slug}" as a notice may show it: both may come from the service.
std::string project_name(const Project& project) {
  return output::for_stderr(project.workspace + "/" + project.slug);
}

// A request of one of the project's operations (list_logs, list_errors).
Request project_request(const Client& client, std::string_view operation,
                        const std::string& workspace, const std::string& slug) {
  return Request::make(client, operation)
      .path_param_str("workspace", workspace)
      .path_param_str("project", slug);
}

// The --errors arm. The state, environment, service and `from` filters go to the service, but no
// limit is sent: the answer is cut to --limit here. JSON mode prints the array even when it is
// empty; only text mode shows the "No errors" notice.
Status errors(const Context& ctx, const Project& project, const cli::LogsArgs& args,
              const std::optional<std::string>& from) {
  auto request = project_request(project.client, "list_errors", project.workspace, project.slug);
  if (args.state) request.query_str("state", *args.state);
  if (args.env) request.query_str("environment", *args.env);
  if (args.service) request.query_str("service", *args.service);
  if (from) request.query_str("from", *from);
  SKIV_TRY_ASSIGN(auto answer, project.client.call(std::move(request)));
  auto items = json::items_of(std::move(answer), "errors");
  if (items.size() > args.limit) items.resize(args.limit);

  const OutputSettings& out = ctx.output;
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(items)));
  if (items.empty()) {
    output::notice("No errors in " + project_name(project) + ".\n");
    return {};
  }
  return output::print_table(out, {"COUNT", "ERROR", "WHERE", "STATE", "LAST SEEN", "FINGERPRINT"},
                             error_rows(out, items));
}

// In follow mode a reader that went away ends the command as a failure (status 1), with no
// line: there is nobody left to read one.
Status printed_while_following(Status printed) {
  if (!printed && output::is_reader_gone(printed.error())) {
    return std::unexpected(Error::quiet_error(ErrorKind::Failed));
  }
  return printed;
}

}  // namespace

Result<std::vector<JsonValue>> list(const Filters& filters, const std::optional<std::string>& from,
                                    std::uint64_t count) {
  auto request =
      project_request(filters.client, "list_logs", filters.workspace, filters.project);
  if (filters.query) request.query_str("q", *filters.query);
  if (filters.level) request.query_str("level", *filters.level);
  if (filters.env) request.query_str("environment", *filters.env);
  if (filters.service) request.query_str("service", *filters.service);
  if (from) request.query_str("from", *from);
  // Because of the clamp, a --limit above 1000 still gets at most 1000 lines. run cuts to the
  // limit itself only when the service returns more.
  request.query_u64("limit", std::clamp<std::uint64_t>(count, 1, kMaxFirst));
  SKIV_TRY_ASSIGN(auto answer, filters.client.call(std::move(request)));
  return json::items_of(std::move(answer), "items");
}

std::string log_line(const OutputSettings& out, const JsonValue& item) {
  // A time that is missing or out of range is formatted as 0 microseconds, so the line is still
  // printed.
  const std::string time = time::format_micros(micros_of(item, "time_us").value_or(0));
  const std::string_view severity = output::get_str(item, "severity");
  const std::string_view service = output::get_str(item, "service");
  const std::string_view body = output::get_str(item, "body");
  // Off a terminal each record must stay on one tab-separated line. Body line feeds therefore
  // become the two characters backslash and n; other characters are left to safe_log.
  if (!out.is_tty) {
    std::string flat;
    for (char c : body) {
      if (c == '\n') {
        flat += "\\n";
      } else {
        flat += c;
      }
    }
    // Colour forced into a pipe is read by a terminal: the fields are sanitised then (a no-op
    // otherwise), the body as the log text it is.
    return time + "\t" + output::safe(out, severity) + "\t" + output::safe(out, service) + "\t" +
           output::safe_log(out, flat) + "\t" +
           output::safe(out, json::compact(json::member(item, "attributes"))) + "\n";
  }
  // Padding goes by the display width of the sanitised severity. "warn" (width 4) gets one space
  // and "error" none, so services line up for severities up to five wide; longer ones push the
  // rest of the line right.
  std::string shown_severity = output::safe(out, severity);
  std::size_t width = output::text_width(shown_severity);
  std::string line = output::paint(out, "2", time) + " " +
                     output::paint(out, severity_colour(severity), shown_severity);
  if (width < 5) line.append(5 - width, ' ');
  line += " " + output::paint(out, "2", output::safe(out, service)) + " " +
          output::safe_log(out, std::string(body) + "\n");
  return line;
}

// In JSON mode each item is printed as its own document, and printing stops at the first failed
// write. Text mode joins all lines into one string and writes it once; an empty batch writes
// nothing at all.
Status print_lines(const Context& ctx, const std::vector<JsonValue>& items) {
  if (ctx.output.json_mode()) {
    for (const auto& item : items) SKIV_TRY(output::print_json(ctx.output, item));
    return {};
  }
  std::string text;
  for (const auto& item : items) text += log_line(ctx.output, item);
  if (text.empty()) return {};
  return output::write_stdout(text);
}

std::vector<std::vector<Cell>> error_rows(const OutputSettings& out,
                                          const std::vector<JsonValue>& errors) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& e : errors) {
    // Every service text in a row is sanitised for the terminal before it is painted or measured.
    auto get = [&](std::string_view key) { return output::safe(out, output::get_str(e, key)); };
    std::string name = get("name");
    std::string message = get("message");
    std::string error_text = name + ": " + message;
    // Cell::styled gets the plain "name: message" and a form in which only the name is painted.
    std::string error_shown = output::paint(out, "31", name) + ": " + message;
    // A last_us that is missing or out of range shows as time 0, as in log_line.
    rows.push_back({Cell::from_string(json::compact(json::member(e, "count"))),
                    Cell::styled(std::move(error_text), std::move(error_shown)),
                    Cell::from_string(get("service") + " " + get("environment")),
                    output::state_cell(out, output::get_str(e, "state")),
                    Cell::from_string(time::format_micros(micros_of(e, "last_us").value_or(0))),
                    output::painted_cell(out, "2", output::get_str(e, "fingerprint"))});
  }
  return rows;
}

bool is_repo_project(const JsonValue& project, std::string_view full_name) {
  return textutil::equals_ascii_nocase(output::get_str(project, "repository"), full_name);
}

std::optional<std::int64_t> newest_time_us(const std::vector<JsonValue>& items) {
  std::optional<std::int64_t> newest;
  for (const auto& item : items) {
    // Items without a usable time_us are skipped. A strictly greater time is needed to replace the
    // current newest.
    if (auto t = micros_of(item, "time_us"); t && (!newest || *t > *newest)) newest = t;
  }
  return newest;
}

std::string since_suffix(const std::optional<std::string>& since) {
  return since ? " in the last " + *since : std::string();
}

void remember_ids(const std::vector<JsonValue>& items, std::unordered_set<std::string>& seen) {
  for (const auto& item : items) seen.insert(std::string(output::get_str(item, "id")));
}

Status follow(const Context& ctx, const Filters& filters, const std::vector<JsonValue>& first,
              std::int64_t now_secs, const Sleep& sleep) {
  std::unordered_set<std::string> seen;
  remember_ids(first, seen);
  // The cursor starts at the newest time of the first batch. If the first batch is empty it starts
  // at now in microseconds, so now_secs 100 gives 100000000.
  std::int64_t cursor = newest_time_us(first).value_or(now_secs * 1'000'000);
  while (true) {
    sleep(kFollowInterval);
    // The bound is sent as epoch milliseconds, and the division truncates: cursor 1234567 asks
    // from 1234. Lines in the cursor's own millisecond therefore come back again and must be
    // filtered.
    SKIV_TRY_ASSIGN(auto batch, list(filters, std::to_string(cursor / 1000), kFollowCount));
    // Drops lines already printed, judged by the ids in `seen`.
    json::dedup_by_id(batch, seen);
    // The service answers newest first; reversing prints each batch oldest first, like the first
    // batch.
    std::reverse(batch.begin(), batch.end());
    // max keeps the cursor from moving back when a batch is empty or holds only older times.
    cursor = std::max(cursor, newest_time_us(batch).value_or(cursor));
    // The loop has no other exit: only an error returned by a request or by printing ends it.
    SKIV_TRY(printed_while_following(print_lines(ctx, batch)));
  }
}

Status run(const Context& ctx, cli::LogsArgs args) {
  SKIV_TRY_ASSIGN(auto project, choose_project(ctx, args.project));
  const std::int64_t now = output::now_secs();
  std::optional<std::string> from;
  // The span is resolved against now in milliseconds (now_secs × 1000), and the result becomes the
  // `from` text.
  if (args.since) from = time::parse_span(*args.since, now * 1000);
  // --errors branches off before any log request, so --follow has no effect with it.
  if (args.errors) return errors(ctx, project, args, from);

  const Filters filters{project.client, project.workspace, project.slug,
                        args.query,     args.level,        args.env,
                        args.service};
  SKIV_TRY_ASSIGN(auto items, list(filters, from, args.limit));
  // The service returns newest first. Cutting before reversing keeps the newest `limit` lines,
  // which are then printed oldest first.
  if (items.size() > args.limit) items.resize(args.limit);
  std::reverse(items.begin(), items.end());

  if (!args.follow) {
    // Without --follow, JSON mode prints all lines as one array. print_lines, used below and when
    // following, prints one document per item.
    if (ctx.output.json_mode()) return output::print_json(ctx.output, JsonValue(std::move(items)));
    SKIV_TRY(print_lines(ctx, items));
    if (items.empty()) {
      output::notice("No log lines in " + project_name(project) +
                     output::for_stderr(since_suffix(args.since)) + ".\n");
    }
    return {};
  }
  // The first batch is printed before following starts; follow only uses it to seed the seen ids
  // and the cursor.
  SKIV_TRY(printed_while_following(print_lines(ctx, items)));
  // Real sleeping is supplied here. Because follow never returns success, run in follow mode ends
  // only through an error.
  return follow(ctx, filters, items, now,
                [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); });
}

}  // namespace skiv::commands::logs

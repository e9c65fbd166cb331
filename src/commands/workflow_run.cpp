// `workflow run` (inputs, dispatch, then a look for the run it started) and `workflow enable`
// / `disable`.
#include <unistd.h>

#include <algorithm>

#include "commands/comments.hpp"
#include "commands/run_internal.hpp"
#include "commands/workflow.hpp"
#include "context.hpp"
#include "fileio.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::workflow {

using run::detail::for_stderr;
using run::detail::member;

namespace {

// The inputs given as a JSON object on standard input (`workflow run --json`).
Result<JsonValue> inputs_from_stdin(const cli::WorkflowRunArgs& args) {
  // Passing -f or -F together with --json is refused, because the inputs come only from the JSON
  // object on stdin and the two sources are never merged.
  if (!args.raw_field.empty() || !args.field.empty()) {
    return usage("--json reads every input from stdin: leave out -f and -F.");
  }
  // If stdin is a terminal, reading it would wait for typed JSON, so the command stops with an
  // example of the expected object instead.
  if (::isatty(STDIN_FILENO)) {
    return usage(R"(--json reads the inputs from stdin, as a JSON object such as {"channel":"stable"}.)");
  }
  SKIV_TRY_ASSIGN(auto text, fileio::read_all(STDIN_FILENO));
  // The text is parsed without throwing. A parse error yields a discarded value, which is reported
  // with the same usage message as a non-object such as an array.
  JsonValue inputs = JsonValue::parse(text, nullptr, false);
  if (inputs.is_discarded() || !inputs.is_object()) {
    return usage(R"(The inputs on stdin must be a JSON object, such as {"channel":"stable"}.)");
  }
  return inputs;
}

}  // namespace

// The text is split at its first '=', so "a=b=c" gives the name "a" and the value "b=c". Only the
// name is trimmed, so " a = x" stores "a" with the value " x". A missing '=' or an empty name is a
// usage error.
Status add_input(JsonValue& inputs, std::string_view text, FileAllowed file_allowed) {
  auto equals = text.find('=');
  std::string_view name =
      equals == std::string_view::npos ? std::string_view() : textutil::trim(text.substr(0, equals));
  if (name.empty()) return usage("`" + std::string(text) + "` is not key=value.");
  std::string value(text.substr(equals + 1));
  // "@-" reads all of stdin. If that read fails, its error is passed on unchanged. If a named file
  // cannot be read, the failure becomes a usage error that names the path.
  if (file_allowed == FileAllowed::yes && value.starts_with('@')) {
    std::string source = value.substr(1);
    auto read = source == "-" ? fileio::read_all(STDIN_FILENO) : fileio::read_file(source);
    if (!read) {
      if (source == "-") return std::unexpected(read.error());
      return usage("Could not read " + source + ": " + read.error().message);
    }
    value = std::move(*read);
  }
  // A repeated name overwrites the earlier value. run_workflow adds every -f before any -F, so a
  // -F value wins over a -f value with the same name.
  inputs[std::string(name)] = std::move(value);
  return {};
}

Result<JsonValue> ask_inputs(const JsonValue& dispatch) {
  JsonValue inputs = JsonValue::object();
  // A missing or non-object dispatch means there is nothing to ask, and the result is an empty
  // object.
  if (!dispatch.is_object()) return inputs;
  for (const auto& [name, spec] : dispatch.items()) {
    std::optional<std::string> def;
    if (const JsonValue* given = json::member(spec, "default"); given && !given->is_null()) {
      def = json_display(*given);
    }
    std::vector<std::string> options;
    if (const JsonValue& listed = member(spec, "options"); listed.is_array()) {
      for (const auto& option : listed) options.push_back(json_display(option));
    }
    const std::string question = for_stderr(name + " " + input_lines(spec));
    std::string answer;
    if (!options.empty()) {
      // The default goes first: it is what an empty answer picks.
      if (def) {
        // std::rotate moves only the default to the front and keeps the other options in order.
        // For example, options [a, b, c] with default c become [c, a, b].
        if (auto found = std::find(options.begin(), options.end(), *def); found != options.end()) {
          std::rotate(options.begin(), found, found + 1);
        }
      }
      std::vector<std::string> shown;
      for (const auto& option : options) shown.push_back(for_stderr(option));
      SKIV_TRY_ASSIGN(auto index, prompt::pick_number(question, shown));
      // The index selects from the unescaped options, so the stored value is the option itself and
      // not the for_stderr form that was shown.
      answer = options[index];
    } else {
      SKIV_TRY_ASSIGN(answer, prompt::read_line(question, def));
    }
    // An empty answer adds no key, so that input is left out of the dispatch entirely instead of
    // being sent as "".
    if (!answer.empty()) inputs[name] = std::move(answer);
  }
  return inputs;
}

std::string dispatch_ref(const std::optional<std::string>& ref, const JsonValue& answer) {
  // An explicit --ref is reported as given, even when the service's answer carries a ref of its
  // own.
  if (ref) return *ref;
  if (output::get_str(answer, "ref").empty()) return "the default branch";
  return run::short_ref(answer);
}

std::optional<JsonValue> first_run_since(const std::vector<JsonValue>& runs, std::int64_t since) {
  for (const auto& candidate : runs) {
    auto created = output::parse_timestamp(output::get_str(candidate, "created_at"));
    // Runs are checked in list order and the first match is returned. A run whose created_at
    // cannot be parsed is skipped. For example, with since = 1000, a run created at 995 matches
    // and one created at 994 does not.
    if (created && *created >= since - 5) return candidate;
  }
  return std::nullopt;
}

Result<std::optional<JsonValue>> find_dispatched_run(const Client& client, const Repo& repo,
                                                     std::string_view workflow_id,
                                                     std::int64_t since, const run::Sleep& sleep) {
  constexpr int kLooks = 10;
  // The first look is immediate and each later look waits one second first, so giving up takes at
  // most 9 seconds of sleep. Asking for per_page 1 means each look inspects only the first run the
  // service lists.
  for (int look = 0; look < kLooks; ++look) {
    if (look > 0) sleep(std::chrono::seconds(1));
    SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "list_workflow_runs")
                                                 .repo(repo)
                                                 .query_str("workflow", workflow_id)
                                                 .query_str("event", "workflow_dispatch")
                                                 .query_u64("per_page", 1)));
    if (auto found = first_run_since(json::items_of(std::move(answer), "workflow_runs"), since)) {
      return found;
    }
  }
  // No matching run is not an error. The caller receives an empty optional and tells the user how
  // to find the run later.
  return std::optional<JsonValue>();
}

Status run_workflow(const Context& ctx, const cli::WorkflowRunArgs& args, const run::Sleep& sleep) {
  const OutputSettings& out = ctx.output;
  // The stdin form is --json given with no field list and no jq: the inputs are read from stdin,
  // and the result is printed as text rather than JSON.
  const bool stdin_form = out.fields && out.fields->empty() && !out.jq;
  JsonValue inputs = JsonValue::object();
  if (stdin_form) {
    SKIV_TRY_ASSIGN(inputs, inputs_from_stdin(args));
  } else {
    for (const auto& text : args.raw_field) SKIV_TRY(add_input(inputs, text, FileAllowed::no));
    for (const auto& text : args.field) SKIV_TRY(add_input(inputs, text, FileAllowed::yes));
  }
  // With --json reading the inputs, what is printed is text.
  const bool json_form = out.json_mode() && !stdin_form;

  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  const Repo& repo = found.repo;
  const Client& client = found.client;
  SKIV_TRY_ASSIGN(auto workflows, fetch_workflows(client, repo));
  SKIV_TRY_ASSIGN(auto workflow, choose(repo, workflows, args.workflow, Purpose::run));
  const JsonValue& dispatch = member(workflow, "dispatch");
  // Inputs are asked for only when none came from flags or stdin, a prompt is possible, and the
  // workflow declares at least one input. The answers then replace the empty inputs object.
  if (!stdin_form && args.raw_field.empty() && args.field.empty() && prompt::can_prompt() &&
      dispatch.is_object() && !dispatch.empty()) {
    SKIV_TRY_ASSIGN(inputs, ask_inputs(dispatch));
  }

  const std::string id(output::get_str(workflow, "id"));
  // since is taken before the dispatch call, so a run the dispatch creates has created_at at or
  // after since, give or take the 5-second slack in first_run_since.
  const std::int64_t since = output::now_secs();
  auto request = Request::make(client, "dispatch_workflow").repo(repo).path_param_str("workflow", id);
  if (args.git_ref) request.field_str("ref", *args.git_ref);
  request.field("inputs", std::move(inputs));
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  const std::string ref = dispatch_ref(args.git_ref, answer);

  std::optional<JsonValue> started;
  // If the dispatch answer itself carries a text "id", it is used as the started run and no
  // polling happens.
  if (json::text_member(answer, "id") != nullptr) {
    started = answer;
  } else {
    SKIV_TRY_ASSIGN(started, find_dispatched_run(client, repo, id, since, sleep));
  }
  const std::string check = output::paint(out, "32", "✓");
  if (!started) {
    if (json_form) {
      return output::print_json(out, JsonValue{{"run", nullptr}, {"workflow", workflow}});
    }
    run::detail::notice(check + " " +
                        for_stderr("Asked for a run of " + label(workflow) + " on " + ref +
                                   ". It has not appeared yet: `skiv run list --workflow " +
                                   file_name(workflow) + "` lists its runs.") +
                        "\n");
    return {};
  }
  JsonValue& started_run = *started;
  const std::string run_id(output::get_str(started_run, "id"));
  const std::string url = run::run_url(client.host().site, repo, run_id);
  // The URL is stored in the run object so that JSON output carries it. A non-object answer is
  // left as it is.
  if (started_run.is_object()) started_run["url"] = url;
  if (json_form) return output::print_json(out, started_run);
  std::string number;
  if (auto n = json::as_u64(member(started_run, "number"))) number = " #" + std::to_string(*n);
  run::detail::notice(check + " " + for_stderr("Started " + label(workflow) + number + " on " + ref) +
                      "\n");
  // stdout receives only the run URL, while notices go to stderr, so the URL can be captured by a
  // script.
  SKIV_TRY(output::write_stdout(output::safe(out, url) + "\n"));
  if (out.is_tty) {
    run::detail::notice(output::paint(out, "2", for_stderr("Follow it: skiv run watch " + run_id)) +
                        "\n");
  }
  return {};
}

Status set_enabled(const Context& ctx, const cli::WorkflowSelect& args, bool on) {
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  const Repo& repo = found.repo;
  const Client& client = found.client;
  SKIV_TRY_ASSIGN(auto workflows, fetch_workflows(client, repo));
  SKIV_TRY_ASSIGN(auto workflow,
                  choose(repo, workflows, args.workflow, on ? Purpose::enable : Purpose::disable));
  SKIV_TRY_ASSIGN(auto answer,
                  client.call(Request::make(client, on ? "enable_workflow" : "disable_workflow")
                                  .repo(repo)
                                  .path_param_str("workflow", output::get_str(workflow, "id"))));
  // The service's answer, a "Turned on/off" message and the workflow's page URL are passed to
  // print_done, which produces the output.
  return issue::print_done(ctx, answer,
                           std::string("Turned ") + (on ? "on " : "off ") + label(workflow),
                           workflow_url(client.host().site, repo, workflow));
}

}  // namespace skiv::commands::workflow

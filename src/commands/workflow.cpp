/*
 * Implements the `workflow` command's list and view arms and the lookup helpers the other arms
 * share. `run` dispatches each subcommand: list and view resolve the repository here and work from
 * one `fetch_workflows` answer, while run, enable and disable are handed the context to do their
 * own resolving. `find` and `choose` turn the user's text, or a prompt, into one workflow from
 * that list, and `Purpose` selects which workflows a prompt offers. The small formatters
 * (`file_name`, `label`, `events`, `input_lines`, `json_display`) shape single fields for tables,
 * prompts and the view text.
 */
#include "commands/workflow.hpp"

#include <algorithm>

#include "commands/browse.hpp"
#include "commands/run_internal.hpp"
#include "context.hpp"
#include "overloaded.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::workflow {

using run::detail::member;

namespace {

// Labels keep the order of `workflows`, so the index the prompt returns maps straight back into
// the same vector.
std::vector<std::string> labels_of(const std::vector<const JsonValue*>& workflows) {
  std::vector<std::string> labels;
  for (const JsonValue* workflow : workflows) {
    labels.push_back(run::detail::for_stderr(label(*workflow)));
  }
  return labels;
}

// The chosen workflow is returned as a copy of the element the picked index selects.
Result<JsonValue> pick(std::string_view question, const std::vector<const JsonValue*>& among) {
  SKIV_TRY_ASSIGN(auto index, prompt::pick_number(question, labels_of(among)));
  return *among[index];
}

// Turned-off workflows are counted before filtering, so an empty listing can say how many --all
// would show. Filtering is applied before the limit, so the limit counts only shown rows.
Status list(const Context& ctx, const Client& client, const Repo& repo,
            const cli::WorkflowListArgs& args) {
  SKIV_TRY_ASSIGN(auto workflows, fetch_workflows(client, repo));
  const auto turned_off = static_cast<std::size_t>(
      std::count_if(workflows.begin(), workflows.end(),
                    [](const JsonValue& workflow) { return !is_active(workflow); }));
  if (!args.all) std::erase_if(workflows, [](const JsonValue& w) { return !is_active(w); });
  if (workflows.size() > args.limit) workflows.resize(args.limit);

  const OutputSettings& out = ctx.output;
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(workflows)));
  if (workflows.empty()) {
    if (turned_off > 0) {
      run::detail::notice("No workflows are on in " + run::detail::for_stderr(repo.fmt()) +
                          "; --all lists the " + std::to_string(turned_off) + " turned off.\n");
    } else {
      run::detail::notice("No workflows in " + run::detail::for_stderr(repo.fmt()) +
                          ". They are read from .skiv/workflows on the default branch.\n");
    }
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& workflow : workflows) {
    std::string name(output::get_str(workflow, "name"));
    std::string shown_name = output::paint(out, "1", output::safe(out, name));
    // An active workflow carrying an "error" text shows the state "error"; a turned-off one keeps
    // its own state even if it has an error.
    std::string state = is_active(workflow) && json::text_member(workflow, "error")
                            ? std::string("error")
                            : std::string(output::get_str(workflow, "state"));
    std::string shown_state = output::paint_state(out, output::safe(out, state));
    std::string id(output::get_str(workflow, "id"));
    std::string shown_id = output::paint(out, "2", output::safe(out, id));
    rows.push_back({Cell::styled(std::move(name), std::move(shown_name)),
                    Cell::styled(std::move(state), std::move(shown_state)),
                    Cell::from_string(file_name(workflow)), Cell::from_string(events(workflow)),
                    Cell::styled(std::move(id), std::move(shown_id))});
  }
  return output::print_table(out, {"NAME", "STATE", "FILE", "ON", "ID"}, rows);
}

// The workflow is fetched by its id, at --ref when given. The header is written only to a
// terminal, so piped output is the file alone.
Status view_yaml(const Context& ctx, const Client& client, const Repo& repo,
                 const JsonValue& workflow, const cli::WorkflowViewArgs& args) {
  auto request = Request::make(client, "get_workflow")
                     .repo(repo)
                     .path_param_str("workflow", output::get_str(workflow, "id"));
  if (args.git_ref) request.query_str("ref", *args.git_ref);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  const OutputSettings& out = ctx.output;
  if (out.json_mode()) return output::print_json(out, answer);
  std::string text;
  if (out.is_tty) {
    text += output::paint(out, "1", output::safe(out, output::get_str(answer, "name"))) + " " +
            output::paint(out, "2",
                          output::safe(out, "· " + std::string(output::get_str(answer, "path")) +
                                                " · " + std::string(output::get_str(answer, "ref")))) +
            "\n\n";
  }
  // The file is printed as the service holds it (CRLF line ends and all); the final line end it
  // may lack is added first, so a carriage return ending it reads as a line end.
  std::string source(output::get_str(answer, "source"));
  if (!source.ends_with('\n')) source += '\n';
  text += output::safe_log(out, source);
  return output::write_stdout(text);
}

// Layout: a "name path" line, then "state · on events · id", an optional Error line, the inputs
// for running by hand, each Note, and a closing blank line.
std::string view_text(const OutputSettings& s, const JsonValue& view) {
  auto safe = [&](std::string_view text) { return output::safe(s, text); };
  std::string out = output::paint(s, "1", safe(output::get_str(view, "name"))) + " " +
                    output::paint(s, "2", safe(output::get_str(view, "path"))) + "\n";
  std::vector<std::string> parts{output::paint_state(s, safe(output::get_str(view, "state")))};
  if (std::string on = events(view); !on.empty()) parts.push_back(safe("on " + on));
  parts.push_back(output::paint(s, "2", safe(output::get_str(view, "id"))));
  out += textutil::join(parts, " · ") + "\n";
  if (const std::string* error = json::text_member(view, "error")) {
    out += output::paint(s, "31", "Error:") + " " + safe(*error) + "\n";
  }
  // A "dispatch" object marks a workflow runnable by hand; an empty object means it takes no
  // inputs, otherwise each input is listed with input_lines.
  const JsonValue& dispatch = member(view, "dispatch");
  if (dispatch.is_object()) {
    out += "\n";
    if (dispatch.empty()) {
      out += "Runs by hand, with no inputs.\n";
    } else {
      out += "Runs by hand, with inputs:\n";
      for (const auto& [name, spec] : dispatch.items()) {
        out += "  " + output::paint(s, "1", safe(name)) + " " +
               output::paint(s, "2", safe(input_lines(spec))) + "\n";
      }
    }
  }
  const JsonValue& notes = member(view, "notes");
  if (notes.is_array()) {
    for (const auto& note : notes) {
      out += output::paint(s, "33", "Note:") + " " + safe(output::get_str(note, "message")) + "\n";
    }
  }
  out += "\n";
  return out;
}

// One row of six cells per run, in the order of the STATE, RUN, BRANCH, EVENT, ID, AGE headers
// view prints. The RUN cell is "#" plus the number as compact JSON, then the title.
std::vector<std::vector<Cell>> run_rows(const OutputSettings& s, const JsonValue& runs) {
  std::vector<std::vector<Cell>> rows;
  auto styled = [&](std::string text, std::string_view code) {
    std::string shown = output::paint(s, code, output::safe(s, text));
    return Cell::styled(std::move(text), std::move(shown));
  };
  for (const auto& item : runs) {
    std::string state = run::state_of(item);
    std::string shown_state = output::paint_state(s, output::safe(s, state));
    rows.push_back({Cell::styled(std::move(state), std::move(shown_state)),
                    Cell::from_string("#" + json::compact(member(item, "number")) + " " +
                                      std::string(output::get_str(item, "title"))),
                    styled(run::short_ref(item), "36"), Cell::make(output::get_str(item, "event")),
                    styled(std::string(output::get_str(item, "id")), "2"),
                    styled(output::relative_age(output::get_str(item, "created_at")), "2")});
  }
  return rows;
}

// --web takes precedence over --yaml. Otherwise only the five latest runs are fetched; the closing
// hint points to `skiv run list` for more.
Status view(const Context& ctx, const Client& client, const Repo& repo,
            const cli::WorkflowViewArgs& args) {
  SKIV_TRY_ASSIGN(auto workflows, fetch_workflows(client, repo));
  SKIV_TRY_ASSIGN(auto workflow, choose(repo, workflows, args.workflow, Purpose::view));
  std::string url = workflow_url(client.host().site, repo, workflow);
  if (args.web) return browse::open_or_print_url(ctx, url);
  if (args.yaml) return view_yaml(ctx, client, repo, workflow, args);

  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "list_workflow_runs")
                                               .repo(repo)
                                               .query_str("workflow", output::get_str(workflow, "id"))
                                               .query_u64("per_page", 5)));
  JsonValue runs(json::items_of(std::move(answer), "workflow_runs"));
  JsonValue shown = workflow;
  // Runs and url are attached only when the workflow is an object, so a non-object value is
  // printed as it came.
  if (shown.is_object()) {
    shown["runs"] = runs;
    shown["url"] = url;
  }
  const OutputSettings& out = ctx.output;
  if (out.json_mode()) return output::print_json(out, shown);

  SKIV_TRY(output::write_stdout(view_text(out, shown)));
  if (runs.empty()) {
    SKIV_TRY(output::write_stdout("No runs yet.\n"));
  } else {
    SKIV_TRY(output::write_stdout(output::paint(out, "1", "Latest runs") + "\n"));
    SKIV_TRY(output::print_table(out, {"STATE", "RUN", "BRANCH", "EVENT", "ID", "AGE"},
                                 run_rows(out, runs)));
  }
  return output::write_stdout(
      "\n" +
      output::paint(out, "2",
                    output::safe(out, "More runs: skiv run list --workflow " + file_name(workflow))) +
      "\n" + output::paint(out, "2", output::safe(out, url)) + "\n");
}

}  // namespace

Result<std::vector<JsonValue>> fetch_workflows(const Client& client, const Repo& repo) {
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "list_workflows").repo(repo)));
  return json::items_of(std::move(answer), "workflows");
}

// Three tests run in order and the first that matches anything wins, returning all its matches:
// exact id or path, file name, then ASCII case-insensitive name. Example: ".skiv/workflows/ci.yml"
// matches by path, "ci.yml" by file name, "CI" by a name "ci".
std::vector<const JsonValue*> find(const std::vector<JsonValue>& workflows, std::string_view text) {
  const std::string_view q = textutil::trim(text);
  std::string_view p = q;
  while (p.starts_with(".skiv/workflows/")) p.remove_prefix(std::string_view(".skiv/workflows/").size());
  const std::function<bool(const JsonValue&)> tests[] = {
      [&](const JsonValue& w) {
        return output::get_str(w, "id") == q || output::get_str(w, "path") == q;
      },
      [&](const JsonValue& w) { return file_name(w) == p; },
      [&](const JsonValue& w) {
        const std::string* name = json::text_member(w, "name");
        return name != nullptr && textutil::equals_ascii_nocase(*name, q);
      },
  };
  for (const auto& test : tests) {
    std::vector<const JsonValue*> matches;
    for (const auto& workflow : workflows) {
      if (test(workflow)) matches.push_back(&workflow);
    }
    if (!matches.empty()) return matches;
  }
  return {};
}

// With text: one match is returned, none fails, and several prompt when possible or else end in a
// usage error that lists their file names. Without text a prompt is required, and it offers only
// the workflows `purpose` selects.
Result<JsonValue> choose(const Repo& repo, const std::vector<JsonValue>& workflows,
                         const std::optional<std::string>& text, Purpose purpose) {
  if (text) {
    const std::string q(textutil::trim(*text));
    auto matches = find(workflows, q);
    if (matches.size() == 1) return *matches.front();
    if (matches.empty()) {
      return fail("There is no workflow " + q + " in " + repo.fmt() +
                  ". `skiv workflow list --all` lists them.");
    }
    if (prompt::can_prompt()) return pick("More than one workflow is called " + q + ". Which?", matches);
    std::vector<std::string> files;
    for (const JsonValue* match : matches) files.push_back(file_name(*match));
    return usage("More than one workflow is called " + q + ": " +
                 run::detail::for_stderr(textutil::join(files, ", ")) + ". Name it by its file.");
  }
  if (!prompt::can_prompt()) {
    return std::unexpected(prompt::needed("The workflow", "its file name, id or name"));
  }
  struct Offer {
    bool (*test)(const JsonValue&);
    const char* word;
  };
  static constexpr Offer kOffers[] = {
      {[](const JsonValue&) { return true; }, "workflows"},
      {[](const JsonValue& w) { return can_dispatch(w); },
       "workflows that can be run by hand (`on: workflow_dispatch`)"},
      {[](const JsonValue& w) { return !is_active(w); }, "workflows turned off"},
      {[](const JsonValue& w) { return is_active(w); }, "workflows turned on"},
  };
  // The Purpose value indexes kOffers directly, so the enum's values must follow this array's
  // order: all, runnable by hand, turned off, turned on.
  const Offer& offer = kOffers[static_cast<int>(purpose)];
  std::vector<const JsonValue*> candidates;
  for (const auto& workflow : workflows) {
    if (offer.test(workflow)) candidates.push_back(&workflow);
  }
  if (candidates.empty()) return fail(repo.fmt() + " has no " + offer.word + ".");
  return pick("Which workflow?", candidates);
}

// Text after the last '/', or the whole path when it has none. Example: "a/b/ci.yml" gives
// "ci.yml".
std::string file_name(const JsonValue& workflow) {
  std::string_view path = output::get_str(workflow, "path");
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string label(const JsonValue& workflow) {
  return std::string(output::get_str(workflow, "name")) + " (" + file_name(workflow) + ")";
}

bool is_active(const JsonValue& workflow) { return output::get_str(workflow, "state") == "active"; }

// Only string items are kept, joined with ", "; a missing or non-array "events" gives an empty
// string.
std::string events(const JsonValue& workflow) {
  std::vector<std::string> names;
  const JsonValue& list = member(workflow, "events");
  if (list.is_array()) {
    for (const auto& item : list) {
      if (item.is_string()) names.push_back(item.get<std::string>());
    }
  }
  return textutil::join(names, ", ");
}

// A turned-off workflow is never runnable by hand, even with a dispatch object; an empty dispatch
// object still counts.
bool can_dispatch(const JsonValue& workflow) {
  return is_active(workflow) && member(workflow, "dispatch").is_object();
}

// Strings are shown bare, without quotes; other values as compact JSON. Example: "x" gives x, 3
// gives 3.
std::string json_display(const JsonValue& value) {
  return value.is_string() ? value.get<std::string>() : json::compact(value);
}

// Example:
// {"type":"choice","options":["a","b"],"default":"a","required":true,"description":"Pick"} gives
// "(choice: a, b; default a; required) Pick". A missing type shows as "string", and a null default
// is left out.
std::string input_lines(const JsonValue& spec) {
  const std::string* type = json::text_member(spec, "type");
  std::vector<std::string> parts{type ? *type : std::string("string")};
  const JsonValue& options = member(spec, "options");
  if (options.is_array()) {
    std::vector<std::string> shown;
    for (const auto& option : options) shown.push_back(json_display(option));
    parts.front() += ": " + textutil::join(shown, ", ");
  }
  if (const JsonValue* def = json::member(spec, "default"); def && !def->is_null()) {
    parts.push_back("default " + json_display(*def));
  }
  if (const JsonValue* required = json::member(spec, "required");
      required && required->is_boolean() && required->get<bool>()) {
    parts.push_back("required");
  }
  std::string out = "(" + textutil::join(parts, "; ") + ")";
  if (const std::string* description = json::text_member(spec, "description");
      description && !description->empty()) {
    out += " " + *description;
  }
  return out;
}

std::string workflow_url(std::string_view site, const Repo& repo, const JsonValue& workflow) {
  return browse::workflow_runs_url(site, repo, output::get_str(workflow, "id"));
}

// List and view resolve the repository here; run, enable and disable receive the context and
// resolve it themselves.
Status run(const Context& ctx, cli::WorkflowCommand command) {
  return std::visit(
      Overloaded{
          [&](cli::Sub<"list", cli::WorkflowListArgs>& c) -> Status {
            SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
            return list(ctx, found.client, found.repo, c.args);
          },
          [&](cli::Sub<"view", cli::WorkflowViewArgs>& c) -> Status {
            SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
            return view(ctx, found.client, found.repo, c.args);
          },
          [&](cli::Sub<"run", cli::WorkflowRunArgs>& c) -> Status {
            return run_workflow(ctx, c.args, run::real_sleep);
          },
          [&](cli::Sub<"enable", cli::WorkflowSelect>& c) { return set_enabled(ctx, c.args, true); },
          [&](cli::Sub<"disable", cli::WorkflowSelect>& c) {
            return set_enabled(ctx, c.args, false);
          },
      },
      command);
}

}  // namespace skiv::commands::workflow

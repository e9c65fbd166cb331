// The `workflow` command: the workflows in .skiv/workflows (list, view, run, enable, disable).
// The service reads the files from the repository; the command reads no local file. Every
// subcommand but list first chooses one workflow: by file name, id or name, or by asking.
//
//   SKIV_TRY_ASSIGN(auto workflows, commands::workflow::fetch_workflows(client, repo));
//   auto matches = commands::workflow::find(workflows, "ci.yml");
//
// list and view are in workflow.cpp; run, enable and disable in workflow_run.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/records.hpp"
#include "client.hpp"
#include "commands/run.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::workflow {

// Runs one `workflow` subcommand.
Status run(const Context& ctx, cli::WorkflowCommand command);

// The repository's workflows (list_workflows), in the service's order.
Result<std::vector<JsonValue>> fetch_workflows(const Client& client, const Repo& repo);

// The workflows a WORKFLOW text names: by id or path, else by file name (a leading
// ".skiv/workflows/" dropped), else by name with ASCII letters compared without case.
std::vector<const JsonValue*> find(const std::vector<JsonValue>& workflows, std::string_view text);

// Which workflows a subcommand offers when WORKFLOW is left out.
enum class Purpose { view, run, enable, disable };

// The workflow the subcommand works on: the one WORKFLOW names (asking between several at a
// terminal), or without WORKFLOW one picked at a terminal among the purpose's candidates.
Result<JsonValue> choose(const Repo& repo, const std::vector<JsonValue>& workflows,
                         const std::optional<std::string>& text, Purpose purpose);

// The part of "path" after its last "/".
std::string file_name(const JsonValue& workflow);
// "{name} ({file name})".
std::string label(const JsonValue& workflow);
// "state" is "active".
bool is_active(const JsonValue& workflow);
// The text items of "events", joined with ", ".
std::string events(const JsonValue& workflow);
// Active, with a "dispatch" object: it can be run by hand.
bool can_dispatch(const JsonValue& workflow);
// A text as it is; anything else as compact JSON.
std::string json_display(const JsonValue& value);

// One line about an input: "(type[: options]; default X; required) description".
std::string input_lines(const JsonValue& spec);

// "{site}/{owner}/{name}/actions?workflow={id}".
std::string workflow_url(std::string_view site, const Repo& repo, const JsonValue& workflow);

// Inputs of `workflow run`

// Sets one input from a KEY=VALUE text; with `file_allowed`, a value "@PATH" is that file's
// text and "@-" standard input's. Usage errors: "`{}` is not key=value.", "Could not read {}: {}".
enum class FileAllowed { no, yes };
Status add_input(JsonValue& inputs, std::string_view text, FileAllowed file_allowed);

// Asks for each input of the `dispatch` object in name order; empty answers are left out.
Result<JsonValue> ask_inputs(const JsonValue& dispatch);

// The ref a dispatched run is on, for messages: --ref, else the answer's "ref" shortened,
// else "the default branch".
std::string dispatch_ref(const std::optional<std::string>& ref, const JsonValue& answer);

// The first run created no earlier than 5 seconds before `since` (seconds since 1970).
std::optional<JsonValue> first_run_since(const std::vector<JsonValue>& runs, std::int64_t since);

// Looks for the run a dispatch at `since` started: up to 10 looks, 1 second apart.
Result<std::optional<JsonValue>> find_dispatched_run(const Client& client, const Repo& repo,
                                                     std::string_view workflow_id,
                                                     std::int64_t since, const run::Sleep& sleep);

// `workflow run` and `workflow enable` / `disable`.
Status run_workflow(const Context& ctx, const cli::WorkflowRunArgs& args, const run::Sleep& sleep);
Status set_enabled(const Context& ctx, const cli::WorkflowSelect& args, bool on);

}  // namespace skiv::commands::workflow

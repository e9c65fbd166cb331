// The command lines of `workflow`, `secret`, `cache`, `deploy` and `logs`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {
namespace {

// One help text is shared by the WORKFLOW positional of enable, disable, view and run, so all four
// describe the argument the same way. None of them marks it required, which fits "asked for at a
// terminal when left out".
constexpr std::string_view kWorkflowHelp =
    "Its file name (ci.yml), id (wfl_\u2026) or name; asked for at a terminal when left out";

}  // namespace

// WorkflowSelect is the whole argument record of both enable and disable in workflow_command.
void WorkflowSelect::define(Def<WorkflowSelect>& d) {
  d.positional(&WorkflowSelect::workflow, "workflow").value_name("WORKFLOW").help(kWorkflowHelp);
}

void WorkflowListArgs::define(Def<WorkflowListArgs>& d) {
  d.option(&WorkflowListArgs::all, "all")
      .short_name('a')
      .help("Include the workflows that are turned off");
  // --limit is run through parse_count, and its default comes from defaults. Every --limit option
  // across these files is declared the same way.
  d.option(&WorkflowListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_50());
}

void WorkflowViewArgs::define(Def<WorkflowViewArgs>& d) {
  d.positional(&WorkflowViewArgs::workflow, "workflow").value_name("WORKFLOW").help(kWorkflowHelp);
  d.option(&WorkflowViewArgs::yaml, "yaml").short_name('y').help("Print the workflow's file");
  // The member and id are git_ref, while long_name sets the flag the user types to --ref, with -g
  // as its short form. requires_arg ties it to --yaml, since only reading the file depends on a
  // ref.
  d.option(&WorkflowViewArgs::git_ref, "git_ref")
      .long_name("ref")
      .short_name('g')
      .value_name("REF")
      .requires_arg("yaml")
      .help("The branch or tag to read the file on, with --yaml; the default branch when left out");
  // --web conflicts with --yaml: one opens the browser and the other prints the file, so the two
  // outputs cannot be combined.
  d.option(&WorkflowViewArgs::web, "web")
      .short_name('w')
      .conflicts_with("yaml")
      .help("Open it in the browser");
}

void WorkflowRunArgs::define(Def<WorkflowRunArgs>& d) {
  d.positional(&WorkflowRunArgs::workflow, "workflow").value_name("WORKFLOW").help(kWorkflowHelp);
  // Unlike view's --ref, this one has no requires_arg and can be given on its own.
  d.option(&WorkflowRunArgs::git_ref, "git_ref")
      .long_name("ref")
      .short_name('g')
      .value_name("REF")
      .help("The branch or tag to run it on; the default branch when left out");
  // -f and -F follow the same split as api's options. Only -F expands @FILE, and @- reads the
  // value from stdin. Per the help, -f can be repeated to give more inputs.
  d.option(&WorkflowRunArgs::raw_field, "raw_field")
      .short_name('f')
      .value_name("KEY=VALUE")
      .help("An input, key=value; repeat for more");
  d.option(&WorkflowRunArgs::field, "field")
      .short_name('F')
      .value_name("KEY=VALUE")
      .help("An input, key=value, where @FILE reads the value from a file (@- from stdin)");
}

// run's after_help offers --json for passing inputs as a JSON object on stdin. WorkflowRunArgs
// declares no such option, so this is the global --json from Global, which is accepted at any
// depth.
CommandNode workflow_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(
          command<WorkflowListArgs>(
              "list", "List the workflows in .skiv/workflows, with whether each is on"),
          command<WorkflowViewArgs>("view",
                                    "Show a workflow and its latest runs; --yaml prints its file"),
          command<WorkflowRunArgs>(
              "run", "Run a workflow that has `on: workflow_dispatch`, and print its run's address")
              .after_help(
                  "Inputs are given with -f (or -F, where @FILE reads a file), or as a JSON "
                  "object on\n"
                  "stdin with --json. At a terminal, with none given, skiv asks for each "
                  "input.\n"
                  "\n"
                  "Examples:\n"
                  "  skiv workflow run release.yml\n"
                  "  skiv workflow run release.yml --ref v1.4.0 -f channel=stable -f "
                  "dry_run=true\n"
                  "  echo '{\"channel\":\"stable\"}' | skiv workflow run Release --json"),
          command<WorkflowSelect>("enable", "Turn a workflow on again"),
          command<WorkflowSelect>(
              "disable",
              "Turn a workflow off: its file stays, and nothing starts it until it is turned on")));
}

// No check or conversion is attached to NAME, so this declaration does not do the uppercasing the
// help describes.
void SecretSetArgs::define(Def<SecretSetArgs>& d) {
  d.positional(&SecretSetArgs::name, "name")
      .value_name("NAME")
      .required()
      .help("The secret's name; uppercased");
  // --body is optional. Per the help and set's one-line description, leaving it out makes the
  // value come from stdin, so the secret never appears in shell history.
  d.option(&SecretSetArgs::body, "body")
      .short_name('b')
      .value_name("BODY")
      .help("The value. Read from stdin when left out, so it stays out of your shell's history");
  // include adds the SecretScope member's arguments to set's command line. SecretScope is also the
  // whole record of `secret list`, and delete includes it too, so all three subcommands choose a
  // scope the same way.
  d.include(&SecretSetArgs::scope);
  // Per their help texts, --available-to and --brokered-host are given once for each value; for
  // example, "both" audiences take two --available-to flags.
  d.option(&SecretSetArgs::available_to, "available_to")
      .value_name("WHO")
      .help("Who can read it: workflows, deployments, or both (repeat)");
  d.option(&SecretSetArgs::brokered_host, "brokered_host")
      .value_name("HOST")
      .help(
          "Broker it: jobs get a stand-in, and skiv fills the value in only on requests to this "
          "host. Repeat for more");
  d.option(&SecretSetArgs::note, "note")
      .value_name("NOTE")
      .help("A note for whoever reads the list");
}

void SecretDeleteArgs::define(Def<SecretDeleteArgs>& d) {
  d.positional(&SecretDeleteArgs::name, "name").value_name("NAME").required();
  d.include(&SecretDeleteArgs::scope);
}

// list uses SecretScope itself as its record, so it accepts exactly the scope arguments that set
// and delete include.
CommandNode secret_command(const TopCommand& top) {
  return group(top.name, top.about,
               nodes(command<SecretScope>("list", "List secrets' names (never their values)"),
                     command<SecretSetArgs>(
                         "set", "Set a secret. The value is read from stdin when not given"),
                     command<SecretDeleteArgs>("delete", "Delete a secret")));
}

void CacheListArgs::define(Def<CacheListArgs>& d) {
  d.option(&CacheListArgs::key, "key")
      .short_name('k')
      .value_name("KEY")
      .help("Only entries whose key starts with this");
  d.option(&CacheListArgs::git_ref, "git_ref")
      .long_name("ref")
      .short_name('g')
      .value_name("REF")
      .help("Only entries saved by this ref's runs, e.g. refs/heads/main");
  // --sort and --order take their defaults from defaults but, unlike --limit, have no check. Any
  // text passes the parse.
  d.option(&CacheListArgs::sort, "sort")
      .short_name('S')
      .value_name("SORT")
      .default_value(defaults::cache_sort());
  d.option(&CacheListArgs::order, "order")
      .short_name('O')
      .value_name("ORDER")
      .default_value(defaults::cache_order());
  d.option(&CacheListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_30());
}

void CacheDeleteArgs::define(Def<CacheDeleteArgs>& d) {
  // Per its help, one positional covers two kinds of value: a number is an entry's id, and
  // anything else is a key matching every entry with exactly that key. The parse itself stores the
  // text without telling the two apart.
  d.positional(&CacheDeleteArgs::entry, "entry")
      .value_name("ENTRY")
      .required()
      .help(
          "An entry's id (a number, from `skiv cache list`), or a key: every entry with exactly "
          "that key");
  // Per its help, --ref only applies with a key. Nothing declared here rejects it when an id is
  // given.
  d.option(&CacheDeleteArgs::git_ref, "git_ref")
      .long_name("ref")
      .short_name('g')
      .value_name("REF")
      .help("With a key, only the entries this ref's runs saved");
}

// usage is built with node, not command, so it carries no argument record of its own.
CommandNode cache_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(command<CacheListArgs>("list",
                                   "List the repository's cache entries, least recently used last"),
            node("usage", "What the repository's cache entries hold, against its quota"),
            command<CacheDeleteArgs>(
                "delete", "Delete cache entries: one by its id, or every entry with a key")));
}

// --env has no help text. --state and --source list their accepted words only in help, with no
// check, so other text passes the parse.
void DeployListArgs::define(Def<DeployListArgs>& d) {
  d.option(&DeployListArgs::env, "env").short_name('e').value_name("ENV");
  d.option(&DeployListArgs::state, "state")
      .short_name('s')
      .value_name("STATE")
      .help("queued, in_progress, success, failure, error or inactive");
  d.option(&DeployListArgs::source, "source")
      .value_name("SOURCE")
      .help("api, actions or skiv_page");
  d.option(&DeployListArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20());
}

// deploy view requires the ID, and --web takes no value.
void DeployViewArgs::define(Def<DeployViewArgs>& d) {
  d.positional(&DeployViewArgs::id, "id").value_name("ID").required();
  d.option(&DeployViewArgs::web, "web").short_name('w');
}

CommandNode deploy_command(const TopCommand& top) {
  return group(top.name, top.about,
               nodes(command<DeployListArgs>("list", "List deployments, newest first"),
                     command<DeployViewArgs>("view", "Show a deployment and its statuses")));
}

// --state applies only with --errors per its help, but it has no requires_arg. By contrast,
// --follow is declared with conflicts_with on "errors".
void LogsArgs::define(Def<LogsArgs>& d) {
  d.option(&LogsArgs::project, "project")
      .short_name('p')
      .value_name("PROJECT")
      .help("The project; the current repository's when left out");
  d.option(&LogsArgs::errors, "errors").help("Grouped errors instead of log lines");
  d.option(&LogsArgs::query, "query")
      .short_name('q')
      .value_name("QUERY")
      .help("Lines holding all of these words, or a \"quoted phrase\"");
  d.option(&LogsArgs::level, "level")
      .short_name('l')
      .value_name("LEVEL")
      .help("Levels: trace, debug, info, warn, error, fatal (comma-separated)");
  d.option(&LogsArgs::env, "env").short_name('e').value_name("ENV");
  d.option(&LogsArgs::service, "service").value_name("SERVICE");
  // --since accepts either a relative span or an absolute time as plain text. No check is
  // attached, so the value is not interpreted at parse time.
  d.option(&LogsArgs::since, "since")
      .short_name('s')
      .value_name("SINCE")
      .help("How far back: 15m, 2h, 1d, or a time like 2026-10-12T09:00:00Z");
  d.option(&LogsArgs::state, "state")
      .value_name("STATE")
      .help("With --errors: open, resolved or ignored");
  d.option(&LogsArgs::follow, "follow")
      .short_name('f')
      .conflicts_with("errors")
      .help("Keep printing new lines as they come");
  d.option(&LogsArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_50());
}

// logs is a single command, not a group: the top-level node carries LogsArgs directly, with its
// name and about text taken from the root table's entry.
CommandNode logs_command(const TopCommand& top) { return command<LogsArgs>(top.name, top.about); }

}  // namespace skiv::cli

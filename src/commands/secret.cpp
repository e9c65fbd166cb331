/*
 * Implements `secret list`, `secret set` and `secret delete` for either a repository or a
 * workspace. Each command first resolves a SecretTarget, which holds the owner and its client. It
 * then builds its request through scoped_operation, which picks the workspace or the repository
 * form of each operation from the owner's variant. list fetches the entries and drops those of
 * other kinds; the list command then narrows them by environment. Deleting one environment's value
 * needs a list call first, to find that value's id. In JSON mode results go to stdout as JSON;
 * otherwise the list is a table and set or delete writes a check-marked line to stderr.
 */
#include "commands/secret.hpp"

#include <unistd.h>

#include <cstdio>

#include "context.hpp"
#include "fileio.hpp"
#include "output.hpp"
#include "overloaded.hpp"
#include "prompt.hpp"
#include "textutil.hpp"

namespace skiv::commands::secret {
namespace {

// The text items of an array member, joined by ", "; "" when there are none.
std::string joined_texts(const JsonValue& entry, std::string_view key) {
  // Items that are not strings are skipped: ["prod", 3, "dev"] gives "prod, dev".
  std::string out;
  const JsonValue* items = json::member(entry, key);
  if (items == nullptr || !items->is_array()) return out;
  for (const auto& item : *items) {
    if (!item.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += item.get_ref<const std::string&>();
  }
  return out;
}

// True when the entry's `environments` array holds `env` (ASCII case ignored).
bool lists_env(const JsonValue& entry, std::string_view env) {
  // Unlike applies_to_env, a missing or non-array "environments" means false here.
  const JsonValue* envs = json::member(entry, "environments");
  if (envs == nullptr || !envs->is_array()) return false;
  for (const auto& item : *envs) {
    if (item.is_string() && textutil::equals_ascii_nocase(item.get_ref<const std::string&>(), env)) {
      return true;
    }
  }
  return false;
}

JsonValue text_array(const std::vector<std::string>& texts) {
  JsonValue array = JsonValue::array();
  for (const auto& text : texts) array.push_back(text);
  return array;
}

std::vector<Cell> list_row(const OutputSettings& out, const JsonValue& entry) {
  std::string environments = joined_texts(entry, "environments");
  // An entry naming no environment shows "all"; an array holding only non-strings joins to "" and
  // also shows "all".
  if (environments.empty()) environments = "all";
  return {output::painted_cell(out, "1", output::get_str(entry, "name")),
          Cell::from_string(std::move(environments)),
          Cell::from_string(joined_texts(entry, "available_to")),
          Cell::from_string(joined_texts(entry, "brokered_hosts")),
          output::painted_cell(out, "2", output::relative_age(output::get_str(entry, "updated_at")))};
}

Status list_command(const Context& ctx, const cli::SecretScope& scope) {
  SKIV_TRY_ASSIGN(auto target, resolve_scope(ctx, scope));
  SKIV_TRY_ASSIGN(auto entries, list(target));
  if (scope.env) {
    // applies_to_env keeps entries with no environment list, since those hold for every
    // environment.
    std::erase_if(entries, [&](const JsonValue& entry) { return !applies_to_env(entry, *scope.env); });
  }
  const OutputSettings& out = ctx.output;
  // JSON mode is checked before emptiness, so it prints an empty array where text mode prints the
  // stderr message.
  if (out.json_mode()) return output::print_json(out, JsonValue(std::move(entries)));
  if (entries.empty()) {
    (void)std::fprintf(stderr, "No secrets in %s.\n",
                       output::for_stderr(scope_label(target)).c_str());
    return {};
  }
  std::vector<std::vector<Cell>> rows;
  for (const auto& entry : entries) rows.push_back(list_row(out, entry));
  return output::print_table(
      out, {"NAME", "ENVIRONMENTS", "AVAILABLE TO", "BROKERED FOR", "UPDATED"}, rows);
}

// --body, else all of a piped standard input, else a line typed at the terminal without echo.
Result<std::string> read_value(const std::optional<std::string>& body) {
  if (body) return *body;
  // Any standard input that is not a terminal (a pipe or a file) is read to its end, must be
  // UTF-8, and loses one final line end.
  if (::isatty(STDIN_FILENO) != 1) {
    SKIV_TRY_ASSIGN(auto input, fileio::read_all(STDIN_FILENO));
    if (!textutil::is_utf8(input)) return fail("stream did not contain valid UTF-8");
    return strip_line_end(std::move(input));
  }
  // A terminal that cannot be prompted ends the command with an error naming --body and stdin as
  // the ways to give the value.
  if (!prompt::can_prompt()) return std::unexpected(prompt::needed("The value", "--body or stdin"));
  return prompt::read_hidden("Value:");
}

// " for {env}" with --env, else "".
std::string env_suffix(const cli::SecretScope& scope) {
  return scope.env ? " for " + *scope.env : std::string();
}

// Prints a line such as "✓ Set TOKEN for prod in owner/repo." to stderr, with the whole sentence
// passed through for_stderr.
void report(const Context& ctx, std::string_view verb, const std::string& name,
            const cli::SecretScope& scope, std::string_view preposition,
            const SecretTarget& target) {
  // The name, the environment and the scope are the user's and the service's words.
  std::string done = std::string(verb) + " " + name + env_suffix(scope) + " " +
                     std::string(preposition) + " " + scope_label(target) + ".";
  (void)std::fprintf(stderr, "%s %s\n", output::paint(ctx.output, "32", "✓").c_str(),
                     output::for_stderr(done).c_str());
}

Status set_command(const Context& ctx, const cli::SecretSetArgs& args) {
  SKIV_TRY_ASSIGN(auto target, resolve_scope(ctx, args.scope));
  SKIV_TRY_ASSIGN(auto value, read_value(args.body));
  // Checked after stripping, so piped input of only "\n" becomes "" and is refused before any
  // request is made.
  if (value.empty()) return usage("The value is empty.");

  auto request = scoped_operation(target, "set_actions_secret", "set_actions_secret_for_workspace");
  // The name goes out exactly as typed: the service keeps its letter case.
  request.path_param_str("setting", args.name);
  request.field_string("value", std::move(value));
  // --env sends a one-item environments array, so the value applies to that environment only.
  if (args.scope.env) request.field("environments", text_array({*args.scope.env}));
  if (!args.available_to.empty()) request.field("available_to", text_array(args.available_to));
  if (!args.brokered_host.empty()) request.field("brokered_hosts", text_array(args.brokered_host));
  if (args.note) request.field_str("note", *args.note);
  SKIV_TRY_ASSIGN(auto answer, target.client.call(std::move(request)));

  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  report(ctx, "Set", args.name, args.scope, "in", target);
  return {};
}

Status delete_command(const Context& ctx, const cli::SecretDeleteArgs& args) {
  SKIV_TRY_ASSIGN(auto target, resolve_scope(ctx, args.scope));
  auto request =
      scoped_operation(target, "delete_actions_secret", "delete_actions_secret_for_workspace");
  request.path_param_str("setting", args.name);
  // Deleting one environment's value needs that value's id. find_value matches name and
  // environment without regard to ASCII case, and a miss fails before any delete request is sent.
  if (args.scope.env) {
    SKIV_TRY_ASSIGN(auto entries, list(target));
    auto found = find_value(entries, args.name, *args.scope.env);
    if (!found) {
      return fail(args.name + " has no value for " + *args.scope.env + " in " +
                  scope_label(target) + ".");
    }
    request.field_str("id", output::get_str(*found, "id"));
  }
  SKIV_TRY_ASSIGN(auto answer, target.client.call(std::move(request)));

  if (ctx.output.json_mode()) {
    // "deleted" is false only when the answer is the boolean false; an object, null or true all
    // report true.
    JsonValue result = {{"deleted", !(answer.is_boolean() && !answer.get<bool>())},
                        {"name", args.name}};
    return output::print_json(ctx.output, result);
  }
  report(ctx, "Deleted", args.name, args.scope, "from", target);
  return {};
}

}  // namespace

Result<SecretTarget> resolve_scope(const Context& ctx, const cli::SecretScope& scope) {
  if (scope.workspace) {
    // A workspace target only needs a signed-in client; a repository target gets both repo and
    // client from resolve_repo.
    SKIV_TRY_ASSIGN(auto client, context::signed_in_client(ctx));
    return SecretTarget{Workspace{*scope.workspace}, std::move(client)};
  }
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  return SecretTarget{std::move(found.repo), std::move(found.client)};
}

Request scoped_operation(const SecretTarget& target, std::string_view repo_operation,
                         std::string_view workspace_operation) {
  // The owner's variant alternative alone decides between the two operation names.
  if (const auto* workspace = std::get_if<Workspace>(&target.owner)) {
    return Request::make(target.client, workspace_operation)
        .path_param_str("workspace", workspace->name);
  }
  return Request::make(target.client, repo_operation).repo(std::get<Repo>(target.owner));
}

std::string scope_label(const SecretTarget& target) {
  if (const auto* workspace = std::get_if<Workspace>(&target.owner)) {
    return "the workspace " + workspace->name;
  }
  return std::get<Repo>(target.owner).fmt();
}

Result<std::vector<JsonValue>> list(const SecretTarget& target) {
  SKIV_TRY_ASSIGN(auto answer, target.client.call(scoped_operation(
                                   target, "list_actions_secrets", "list_actions_secrets_for_workspace")));
  auto entries = json::items_of(std::move(answer), "secrets");
  // Filtering happens here, so every caller of list, including delete's lookup, sees secrets only.
  keep_secrets(entries);
  return entries;
}

void keep_secrets(std::vector<JsonValue>& entries) {
  std::erase_if(entries, [](const JsonValue& entry) {
    const std::string* kind = json::text_member(entry, "kind");
    // An entry whose "kind" is missing or not text is kept; any other text than "secret" is
    // dropped.
    return kind != nullptr && *kind != "secret";
  });
}

bool applies_to_env(const JsonValue& entry, std::string_view env) {
  const JsonValue* envs = json::member(entry, "environments");
  // An entry listing no environments applies to every environment.
  if (envs == nullptr || !envs->is_array() || envs->empty()) return true;
  return lists_env(entry, env);
}

std::optional<JsonValue> find_value(const std::vector<JsonValue>& entries, std::string_view name,
                                    std::string_view env) {
  for (const auto& entry : entries) {
    // Entries without an environments array never match, so a value that covers all environments
    // is not found through a particular --env.
    if (textutil::equals_ascii_nocase(output::get_str(entry, "name"), name) &&
        lists_env(entry, env)) {
      return entry;
    }
  }
  return std::nullopt;
}

std::string strip_line_end(std::string value) {
  if (value.ends_with('\n')) {
    value.pop_back();
    if (value.ends_with('\r')) value.pop_back();
  }
  return value;
}

Status run(const Context& ctx, cli::SecretCommand command) {
  // Each subcommand alternative is handed to its command function with that alternative's parsed
  // arguments.
  return std::visit(Overloaded{
                        [&](cli::Sub<"list", cli::SecretScope>& c) {
                          return list_command(ctx, c.args);
                        },
                        [&](cli::Sub<"set", cli::SecretSetArgs>& c) {
                          return set_command(ctx, c.args);
                        },
                        [&](cli::Sub<"delete", cli::SecretDeleteArgs>& c) {
                          return delete_command(ctx, c.args);
                        },
                    },
                    command);
}

}  // namespace skiv::commands::secret

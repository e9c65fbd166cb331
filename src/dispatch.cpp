#include "dispatch.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "commands/alias.hpp"
#include "commands/api.hpp"
#include "commands/auth.hpp"
#include "commands/browse.hpp"
#include "commands/cache.hpp"
#include "commands/completion.hpp"
#include "commands/deploy.hpp"
#include "commands/issue.hpp"
#include "commands/logs.hpp"
#include "commands/pr.hpp"
#include "commands/push.hpp"
#include "commands/repo.hpp"
#include "commands/run.hpp"
#include "commands/secret.hpp"
#include "commands/session.hpp"
#include "commands/status.hpp"
#include "commands/why.hpp"
#include "commands/work.hpp"
#include "commands/workflow.hpp"
#include "context.hpp"
#include "output.hpp"
#include "overloaded.hpp"

namespace skiv::dispatch {

using namespace cli;

namespace {

// Builds the run context and lends it to the handler for the call.
template <class Handler, class Args>
Status with_context(Global global, Handler handler, Args&& args) {
  SKIV_TRY_ASSIGN(Context ctx, context::load(std::move(global)));
  return handler(ctx, std::forward<Args>(args));
}

// The status handler takes the run context alone.
template <class Handler>
Status with_context_only(Global global, Handler handler) {
  SKIV_TRY_ASSIGN(Context ctx, context::load(std::move(global)));
  return handler(ctx);
}

// The auth handler takes the run context over (it may change and save the configuration).
template <class Handler, class Args>
Status handing_context_over(Global global, Handler handler, Args args) {
  SKIV_TRY_ASSIGN(Context ctx, context::load(std::move(global)));
  return handler(std::move(ctx), std::move(args));
}

}  // namespace

Status run(Cli cli) {
  // One arm per top-level command, in help order. Wiring a handler is one line:
  //   return with_context(std::move(global), commands::issue::run, std::move(c.args));
  //   return with_context_only(std::move(global), commands::status::run);
  //   return handing_context_over(std::move(global), commands::auth::run, std::move(c.args));
  Global global = std::move(cli.global);
  return std::visit(
      Overloaded{
          [&](Sub<"auth", AuthCommand>& c) -> Status {
            return handing_context_over(std::move(global), commands::auth::run, std::move(c.args));
          },
          [&](Sub<"repo", RepoCommand>& c) -> Status {
            return with_context(std::move(global), commands::repo::run, std::move(c.args));
          },
          [&](Sub<"issue", IssueCommand>& c) -> Status {
            return with_context(std::move(global), commands::issue::run, std::move(c.args));
          },
          [&](Sub<"pr", PrCommand>& c) -> Status {
            return with_context(std::move(global), commands::pr::run, std::move(c.args));
          },
          [&](Sub<"run", RunCommand>& c) -> Status {
            return with_context(std::move(global), commands::run::run, std::move(c.args));
          },
          [&](Sub<"workflow", WorkflowCommand>& c) -> Status {
            return with_context(std::move(global), commands::workflow::run, std::move(c.args));
          },
          [&](Sub<"secret", SecretCommand>& c) -> Status {
            return with_context(std::move(global), commands::secret::run, std::move(c.args));
          },
          [&](Sub<"cache", CacheCommand>& c) -> Status {
            return with_context(std::move(global), commands::cache::run, std::move(c.args));
          },
          [&](Sub<"deploy", DeployCommand>& c) -> Status {
            return with_context(std::move(global), commands::deploy::run, std::move(c.args));
          },
          [&](Sub<"logs", LogsArgs>& c) -> Status {
            return with_context(std::move(global), commands::logs::run, std::move(c.args));
          },
          [&](Sub<"status", StatusArgs>&) -> Status {
            return with_context_only(std::move(global), commands::status::run);
          },
          [&](Sub<"session", SessionCommand>& c) -> Status {
            return with_context(std::move(global), commands::session::run, std::move(c.args));
          },
          [&](Sub<"work", WorkCommand>& c) -> Status {
            return with_context(std::move(global), commands::work::run, std::move(c.args));
          },
          [&](Sub<"why", WhyArgs>& c) -> Status {
            return with_context(std::move(global), commands::why::run, std::move(c.args));
          },
          [&](Sub<"api", ApiArgs>& c) -> Status {
            return with_context(std::move(global), commands::api::run, std::move(c.args));
          },
          [&](Sub<"browse", BrowseArgs>& c) -> Status {
            return with_context(std::move(global), commands::browse::run, std::move(c.args));
          },
          // No run context: the alias subcommands read and save the configuration themselves.
          [&](Sub<"alias", AliasCommand>& c) -> Status { return commands::alias::run(c.args); },
          // No run context and no configuration: completion works even when the file is broken.
          [&](Sub<"completion", CompletionArgs>& c) -> Status {
            CommandNode tree = Cli::command_tree();
            return commands::completion::run(c.args.shell, tree, "skiv", output::write_stdout);
          },
          // No run context: push resolves its own target (a usage error) and reads no options.
          [&](Sub<"push", PushArgs>& c) -> Status {
            SKIV_TRY_ASSIGN(auto plan, commands::push::resolve_target(c.args));
            return commands::push::run(plan);
          },
      },
      cli.command);
}

}  // namespace skiv::dispatch

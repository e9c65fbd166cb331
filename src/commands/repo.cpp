/*
 * Carries out the `repo` subcommands view, clone, create and list, which run dispatches, together
 * with helpers that build page and clone addresses, fetch a default branch, filter repositories by
 * workspace and lay out rows and text. Each subcommand first settles its host or client through
 * hosts and context, then either calls the service through a Request or hands an argument list to
 * git. list_rows and view_text share full_name and visibility, so the table and the view name a
 * repository the same way, and both pass service text through output::safe before painting it.
 */
#include "commands/repo.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "commands/browse.hpp"
#include "commands/comments.hpp"
#include "context.hpp"
#include "hosts.hpp"
#include "overloaded.hpp"
#include "prompt.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::repo {
namespace {

// The clone address is the page address with ".git" added, so it follows whatever form
// browse::repo_url gives the page.
std::string clone_address(std::string_view site, std::string_view owner, std::string_view name) {
  return page_address(site, owner, name) + ".git";
}

// Only a JSON true for is_private gives "private"; a missing member or any other value reads as
// public.
std::string visibility(const JsonValue& repo) {
  const JsonValue* is_private = json::member(repo, "is_private");
  return is_private != nullptr && *is_private == true ? "private" : "public";
}

std::string full_name(const JsonValue& repo) {
  std::string name(output::get_str(repo, "namespace"));
  name += '/';
  name += output::get_str(repo, "name");
  return name;
}

// With a repository argument, the default host is resolved first so that a short form parses
// against it, then the host the parsed repository names is resolved in its own right, since it may
// differ; --web returns before any call to the service.
Status view(const Context& ctx, const cli::RepoViewArgs& args) {
  std::optional<RepoClient> target;
  if (args.repository) {
    SKIV_TRY_ASSIGN(Host default_host, hosts::resolve(ctx.config, ctx.global.hostname));
    SKIV_TRY_ASSIGN(Repo repo, Repo::parse(*args.repository, default_host.name));
    SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, repo.host));
    target.emplace(RepoClient{std::move(repo), context::client_for_host(ctx, std::move(host))});
  } else {
    SKIV_TRY_ASSIGN(RepoClient found, context::resolve_repo(ctx));
    target.emplace(std::move(found));
  }
  const auto& [repo, client] = *target;
  const std::string page = page_address(client.host().site, repo.owner, repo.name);
  if (args.web) return browse::open_or_print_url(ctx, page);

  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "get_repo").repo(repo)));
  // In JSON mode the service's answer is printed unchanged rather than laid out by view_text.
  if (ctx.output.json_mode()) return output::print_json(ctx.output, answer);
  return output::write_stdout(view_text(ctx.output, answer, page));
}

// An argument with "/" or ":" is parsed as a full address; a bare name means a repository of the
// signed-in user on the default host, so "tools" becomes the current login's "tools" and needs a
// sign-in and a lookup first.
Status clone(const Context& ctx, const cli::RepoCloneArgs& args) {
  SKIV_TRY_ASSIGN(Host default_host, hosts::resolve(ctx.config, ctx.global.hostname));
  Repo repo;
  if (args.repository.find_first_of("/:") != std::string::npos) {
    SKIV_TRY_ASSIGN(repo, Repo::parse(args.repository, default_host.name));
  } else {
    SKIV_TRY_ASSIGN(Client client, context::signed_in_client(ctx));
    SKIV_TRY_ASSIGN(std::string login, context::current_user(ctx, client));
    repo = Repo{default_host.name, std::move(login), args.repository};
  }
  SKIV_TRY_ASSIGN(Host host, hosts::resolve(ctx.config, repo.host));

  // git's own flags go first; "--" ends them, so the address and the directory are never read
  // as options whatever they look like.
  std::vector<std::string> git_args{"clone"};
  git_args.insert(git_args.end(), args.git_flags.begin(), args.git_flags.end());
  git_args.push_back("--");
  git_args.push_back(clone_address(host.site, repo.owner, repo.name));
  if (args.directory) git_args.push_back(*args.directory);
  return git::run_attached(git_args);
}

// The name comes from the argument, else from a prompt when one is possible; an empty result,
// including an empty answer to the prompt, is refused with a usage error naming NAME.
Status create(const Context& ctx, const cli::RepoCreateArgs& args) {
  SKIV_TRY_ASSIGN(Client client, context::signed_in_client(ctx));
  std::string name;
  if (args.name) {
    name = *args.name;
  } else if (prompt::can_prompt()) {
    SKIV_TRY_ASSIGN(name, prompt::read_line("Repository name:", std::nullopt));
  }
  if (name.empty()) return std::unexpected(prompt::needed("A name", "NAME"));

  auto request = Request::make(client, "create_repo");
  // A name with a slash splits at the first one: "team/tool" sends workspace "team" and name
  // "tool".
  if (auto slash = name.find('/'); slash != std::string::npos) {
    request.field_str("workspace", std::string_view(name).substr(0, slash));
    request.field_str("name", std::string_view(name).substr(slash + 1));
  } else {
    request.field_str("name", name);
  }
  if (args.description) request.field_str("description", *args.description);
  // The repository is private unless public_ is set.
  request.field_bool("private", !args.public_);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));

  // The repository is named from the answer's namespace and name rather than from what was typed,
  // so the page and remote point at what the service actually made.
  const Repo made{client.host().name, std::string(output::get_str(answer, "namespace")),
                  std::string(output::get_str(answer, "name"))};
  const std::string page = page_address(client.host().site, made.owner, made.name);
  SKIV_TRY(issue::print_done(ctx, answer, output::safe(ctx.output, "Made " + made.fmt()), page));

  const std::string address = page + ".git";
  // --source wins over --clone: the remote is added and HEAD pushed with an upstream set, and a
  // failed remote add stops before the push.
  if (args.source) {
    SKIV_TRY(git::run({"-C", *args.source, "remote", "add", "--", args.remote, address}));
    return git::run_attached({"-C", *args.source, "push", "-u", "--", args.remote, "HEAD"});
  }
  if (args.clone) return git::run_attached({"clone", "--", address});
  return {};
}

// The workspace filter and the limit are applied locally after the call, in that order, so the
// limit counts matching repositories only: with limit 5 and 3 matches among 20 returned, 3 are
// shown.
Status list(const Context& ctx, const cli::RepoListArgs& args) {
  SKIV_TRY_ASSIGN(Client client, context::client(ctx));
  auto request = Request::make(client, "list_repos");
  if (args.query) request.query_str("q", *args.query);
  SKIV_TRY_ASSIGN(auto answer, client.call(std::move(request)));
  auto repos = json::items_of(std::move(answer), "repositories");
  if (args.workspace) retain_by_namespace(repos, *args.workspace);
  if (repos.size() > args.limit) repos.resize(args.limit);

  // JSON mode prints the filtered and trimmed array, even when it is empty; only table mode gives
  // the "No repositories." notice.
  if (ctx.output.json_mode()) return output::print_json(ctx.output, JsonValue(std::move(repos)));
  if (repos.empty()) {
    output::notice("No repositories.\n");
    return {};
  }
  return output::print_table(ctx.output, {"NAME", "DESCRIPTION", "VISIBILITY"},
                             list_rows(ctx.output, repos));
}

}  // namespace

// std::visit needs a callable for every alternative of RepoCommand, so a new subcommand does not
// compile until it gets a lambda here.
Status run(const Context& ctx, cli::RepoCommand command) {
  return std::visit(
      Overloaded{
          [&](cli::Sub<"view", cli::RepoViewArgs>& c) { return view(ctx, c.args); },
          [&](cli::Sub<"clone", cli::RepoCloneArgs>& c) { return clone(ctx, c.args); },
          [&](cli::Sub<"create", cli::RepoCreateArgs>& c) { return create(ctx, c.args); },
          [&](cli::Sub<"list", cli::RepoListArgs>& c) { return list(ctx, c.args); },
      },
      command);
}

Result<std::string> repo_default_branch(const Client& client, const Repo& repo) {
  SKIV_TRY_ASSIGN(auto answer, client.call(Request::make(client, "get_repo").repo(repo)));
  // Only a text default_branch counts; a missing or non-text member becomes a failure naming the
  // repository.
  if (const std::string* branch = json::text_member(answer, "default_branch")) return *branch;
  return fail(repo.fmt() + " has no default branch yet.");
}

// Only owner and name are filled in the Repo; the site is passed to repo_url separately.
std::string page_address(std::string_view site, std::string_view owner, std::string_view name) {
  return browse::repo_url(site,
                          Repo{.host = {}, .owner = std::string(owner), .name = std::string(name)});
}

// Workspaces are compared without regard to ASCII case, and a repository with no text namespace is
// always dropped.
void retain_by_namespace(std::vector<JsonValue>& repos, std::string_view workspace) {
  std::erase_if(repos, [&](const JsonValue& repo) {
    const std::string* owner = json::text_member(repo, "namespace");
    return owner == nullptr || !textutil::equals_ascii_nocase(*owner, workspace);
  });
}

// Name and visibility cells keep the plain text beside the painted form, bold "1" and dim "2", so
// Cell::styled has both.
std::vector<std::vector<Cell>> list_rows(const OutputSettings& settings,
                                         const std::vector<JsonValue>& repos) {
  std::vector<std::vector<Cell>> rows;
  for (const auto& repo : repos) {
    std::string name = output::safe(settings, full_name(repo));
    std::string bold = output::paint(settings, "1", name);
    std::string kind = visibility(repo);
    std::string dim = output::paint(settings, "2", kind);
    rows.push_back({Cell::styled(std::move(name), std::move(bold)),
                    Cell::make(output::get_str(repo, "description")),
                    Cell::styled(std::move(kind), std::move(dim))});
  }
  return rows;
}

// The view is a bold name, the description when it is not empty, a dim facts line such as "public
// · default branch main · archived · <website>", and the dim page address; archived shows only
// when archived_at is a text member.
std::string view_text(const OutputSettings& settings, const JsonValue& repo,
                      std::string_view page) {
  std::string text = output::paint(settings, "1", output::safe(settings, full_name(repo)));
  text += '\n';
  if (std::string_view description = output::get_str(repo, "description"); !description.empty()) {
    text += output::safe(settings, description);
    text += '\n';
  }
  std::string facts = visibility(repo);
  facts += " · default branch ";
  facts += output::get_str(repo, "default_branch");
  if (json::text_member(repo, "archived_at") != nullptr) facts += " · archived";
  if (std::string_view website = output::get_str(repo, "website"); !website.empty()) {
    facts += " · ";
    facts += website;
  }
  text += output::paint(settings, "2", output::safe(settings, facts));
  text += '\n';
  text += output::paint(settings, "2", output::safe(settings, page));
  text += '\n';
  return text;
}

}  // namespace skiv::commands::repo

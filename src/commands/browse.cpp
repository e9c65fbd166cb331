/*
 * Builds the service's web addresses for a repository and, for `browse`, picks the page from the
 * arguments and opens or prints it. run resolves the repository, asks git for the current branch
 * only when needs_current_branch says the target may be a path, and hands repo_url's base to
 * page_url. page_url takes the first of settings, issues, pulls and actions that is set, then
 * judges the target's shape: issue number, commit, or file.
 */
#include "commands/browse.hpp"

#include <cstdio>

#include "browser.hpp"
#include "context.hpp"
#include "output.hpp"
#include "request.hpp"

namespace skiv::commands::browse {

namespace {

// Empty text is not a number, so a bare "#" that is stripped to nothing falls through to file_url.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Seven to forty hex digits in either case count as a commit; digits alone are tested first, so
// "1234567" opens issue 1234567.
bool is_commit(std::string_view text) {
  if (text.size() < 7 || text.size() > 40) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Only the text after the first colon is tested: "src/a.cc:12" gives the path "src/a.cc" with
// "#L12", while "a:1:2" and "a:b" stay whole paths.
std::string file_url(const std::string& base, std::string_view target, const std::string& ref) {
  std::string_view path = target;
  std::string_view line;
  if (auto colon = target.find(':'); colon != std::string_view::npos) {
    if (all_digits(target.substr(colon + 1))) {
      path = target.substr(0, colon);
      line = target.substr(colon + 1);
    }
  }
  while (path.starts_with("./")) path.remove_prefix(2);
  while (path.starts_with('/')) path.remove_prefix(1);
  // Leading "./" and "/" were removed above, so the path always follows the ref directly.
  std::string url = base + "/blob/" + encode_path(ref) + "/" + encode_path(path);
  if (!line.empty()) url += "#L" + std::string(line);
  return url;
}

}  // namespace

std::string repo_url(std::string_view site, const Repo& repo) {
  return std::string(site) + "/" + client::encode_path_segment(repo.owner) + "/" +
         client::encode_path_segment(repo.name);
}

std::string new_issue_url(std::string_view site, const Repo& repo) {
  return repo_url(site, repo) + "/issues/new";
}

std::string pull_url(std::string_view site, const Repo& repo, std::uint64_t number) {
  return repo_url(site, repo) + "/pull/" + std::to_string(number);
}

std::string workflow_runs_url(std::string_view site, const Repo& repo, std::string_view id) {
  // The segment encoding leaves only unreserved characters, so the id cannot end the value.
  return repo_url(site, repo) + "/actions?workflow=" + client::encode_path_segment(id);
}

std::string run_url(std::string_view site, const Repo& repo, std::string_view id) {
  return repo_url(site, repo) + "/actions/runs/" + client::encode_path_segment(id);
}

std::string deployment_url(std::string_view site, const Repo& repo, std::string_view id) {
  return repo_url(site, repo) + "/deployments/" + client::encode_path_segment(id);
}

// The loop runs at least once, so "" gives one encoded empty segment and a trailing "/" leaves an
// empty last segment.
std::string encode_path(std::string_view path) {
  std::string out;
  while (true) {
    auto slash = path.find('/');
    out += client::encode_path_segment(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    out += '/';
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool needs_current_branch(const cli::BrowseArgs& args) {
  return args.target && !args.branch && args.target->find_first_of("/.") != std::string::npos;
}

std::string page_url(const std::string& base, const cli::BrowseArgs& args,
                     const std::optional<std::string>& current_branch) {
  if (args.settings) return base + "/settings";
  if (args.issues) return base + "/issues";
  if (args.pulls) return base + "/pulls";
  if (args.actions) return base + "/actions";
  if (!args.target || args.target->empty()) {
    return args.branch ? base + "/tree/" + encode_path(*args.branch) : base;
  }
  std::string_view target = *args.target;
  while (target.starts_with('#')) target.remove_prefix(1);
  if (all_digits(target)) return base + "/issues/" + std::string(target);
  if (is_commit(target)) return base + "/commit/" + std::string(target);
  // The ref is --branch, else the current branch, else "HEAD" when git gave none or was never
  // asked because the target held no "/" or ".".
  const std::string ref = args.branch ? *args.branch : current_branch.value_or("HEAD");
  return file_url(base, target, ref);
}

Status open_or_print_url(const Context& ctx, const std::string& url) {
  // Off a terminal nobody is there to look at a browser window: the address is the result.
  if (ctx.output.is_tty && browser::open(url)) {
    (void)std::fprintf(stderr, "Opening %s in your browser.\n", output::for_stderr(url).c_str());
    return {};
  }
  return output::write_stdout(output::safe(ctx.output, url) + "\n");
}

Status run(const Context& ctx, const cli::BrowseArgs& args) {
  SKIV_TRY_ASSIGN(auto found, context::resolve_repo(ctx));
  auto& [repo, client] = found;
  std::optional<std::string> branch;
  if (needs_current_branch(args)) branch = git::current_branch();
  std::string url = page_url(repo_url(client.host().site, repo), args, branch);
  // --no-browser skips the browser even on a terminal.
  if (args.no_browser) return output::write_stdout(output::safe(ctx.output, url) + "\n");
  return open_or_print_url(ctx, url);
}

}  // namespace skiv::commands::browse

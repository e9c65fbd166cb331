// `pr checkout` and `pr diff`: a pull request's head in a local branch, its changes as a diff.
#include "commands/pr.hpp"
#include "commands/pr_internal.hpp"

namespace skiv::commands::pr {

namespace {

// Asks for the full `refs/heads/` name, so only a local branch counts, not a tag or remote ref of
// the same name; with `--verify --quiet` a missing branch is just a failing exit, and succeeds
// turns that into false.
bool branch_exists(const std::string& branch) {
  return git::succeeds({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch});
}

// Wraps remote_for_repo for the arms that must talk to git: when no remote's address names the
// repository's owner and name, the caller gets a usage error naming the repository.
Result<std::string> remote_or_usage(const Target& t) {
  if (auto remote = remote_for_repo(t.repo)) return *remote;
  return usage("No remote here is " + t.repo.fmt() + ".");
}

// The one success line both checkout paths print; the local branch name is sanitised for stderr,
// and the number is the one given on the command line.
std::string on_head(const Target& t, const std::string& local, std::uint64_t number) {
  return check_mark(t.ctx) + " On " + for_stderr(local) + ", at #" + std::to_string(number) +
         "'s head.\n";
}

// A pull request with a branch in the repository: the branch is fetched into its tracking ref
// and checked out, made, fast-forwarded or (with --force) moved to it.
Status checkout_branch(const Target& t, const cli::PrCheckoutArgs& args,
                       const std::string& branch) {
  // The service's branch name is checked before it reaches any git argument; a --branch name is
  // checked only when given, since otherwise `local` is the branch already checked.
  SKIV_TRY(check_branch_name("branch", branch));
  const std::string local = args.branch.value_or(branch);
  if (args.branch) SKIV_TRY(check_local_branch(local));
  SKIV_TRY_ASSIGN(std::string remote, remote_or_usage(t));
  // The remote-tracking ref the fetch writes, e.g. remote "origin" and branch "feat/x" give
  // "refs/remotes/origin/feat/x".
  const std::string tracking = "refs/remotes/" + remote + "/" + branch;
  // The leading "+" lets the fetch move the tracking ref even when the pull request's head was
  // rewritten rather than fast-forwarded; `--end-of-options` keeps the remote name from being read
  // as an option.
  SKIV_TRY(
      git::run({"fetch", "--end-of-options", remote, "+refs/heads/" + branch + ":" + tracking}));
  if (branch_exists(local)) {
    if (args.force) {
      // Moves the branch as `reset --hard` would, but keeps uncommitted work that does not
      // conflict with the pull request's head, as the option promises.
      SKIV_TRY(git::run({"checkout", "-B", local, tracking, "--"}));
    } else {
      // Without --force an existing branch is checked out and only fast-forwarded: if it has
      // diverged, `merge --ff-only` fails, its error is returned, and the branch stays checked out
      // unchanged.
      SKIV_TRY(git::run({"checkout", local, "--"}));
      SKIV_TRY(git::run({"merge", "--ff-only", tracking}));
    }
  } else {
    // A new branch is made to track remote/branch so later pulls and pushes know its upstream; the
    // trailing "--" keeps the start point from being read as a path.
    SKIV_TRY(git::run({"checkout", "-b", local, "--track", remote + "/" + branch, "--"}));
  }
  notice(on_head(t, local, args.number));
  return {};
}

// A pull request in a working copy of its own: its head is fetched from the working copy, or
// from the repository's pull ref when the working copy cannot be reached.
Status checkout_working_copy(const Target& t, const cli::PrCheckoutArgs& args,
                             const JsonValue& pull) {
  // Without --branch the local name comes from the number, e.g. #42 gives "pr-42".
  const std::string local = args.branch.value_or("pr-" + std::to_string(args.number));
  if (args.branch) SKIV_TRY(check_local_branch(local));
  // A missing `fork`, or one that is not an object, skips the working copy and goes straight to
  // the repository's pull ref.
  const JsonValue* fork = json::member(pull, "fork");
  std::optional<std::string> address;
  if (fork != nullptr && fork->is_object()) {
    // A working copy whose address holds a "/" or ".." of the service's choosing could be any
    // repository: its names must be single path segments before git is given the address.
    std::string space(output::get_str(*fork, "namespace"));
    std::string name(output::get_str(*fork, "name"));
    SKIV_TRY(check_segment("fork.namespace", space));
    SKIV_TRY(check_segment("fork.name", name));
    std::string url = t.client.host().site + "/" + space + "/" + name + ".git";
    // A failed fetch here is not an error: `address` stays empty and the pull ref below is fetched
    // instead. It is set only after a good fetch, so FETCH_HEAD then holds the working copy's
    // HEAD.
    if (git::succeeds({"fetch", "--end-of-options", url, "HEAD"})) address = std::move(url);
  }
  if (!address) {
    std::string id(output::get_str(pull, "id"));
    // The id is checked as one segment so "refs/pull/{id}/head" can only name this pull request's
    // ref.
    SKIV_TRY(check_segment("id", id));
    SKIV_TRY_ASSIGN(std::string remote, remote_or_usage(t));
    SKIV_TRY(git::run({"fetch", "--end-of-options", remote, "refs/pull/" + id + "/head"}));
  }
  // Unlike checkout_branch, --force and a missing branch are handled alike here: both make or
  // reset the branch with `checkout -B` at FETCH_HEAD, from whichever fetch ran.
  if (branch_exists(local) && !args.force) {
    SKIV_TRY(git::run({"checkout", local, "--"}));
    SKIV_TRY(git::run({"merge", "--ff-only", "FETCH_HEAD"}));
  } else {
    SKIV_TRY(git::run({"checkout", "-B", local, "FETCH_HEAD", "--"}));
  }
  notice(on_head(t, local, args.number));
  if (address) {
    // Only when the working copy was reached: its HEAD symref gives the branch to push to. A
    // failing ls-remote leaves `listed` empty, and branch_or_main decides the name shown from
    // that.
    auto symref = git::run({"ls-remote", "--symref", "--end-of-options", *address, "HEAD"});
    std::optional<std::string> listed;
    if (symref) listed = *symref;
    std::string branch = git::branch_or_main(git::symref_branch(listed));
    notice("  Push to it with: git push " + for_stderr(*address) + " HEAD:" + for_stderr(branch) +
           "\n");
  }
  return {};
}

// The static empty array lets callers loop over a missing or non-array member without a copy;
// being static, the returned reference never dangles.
const JsonValue& array_or_empty(const JsonValue& value, std::string_view key) {
  static const JsonValue kEmpty = JsonValue::array();
  const JsonValue* found = json::member(value, key);
  return found != nullptr && found->is_array() ? *found : kEmpty;
}

// Two passes over the hunk's lines: the first builds the "@@" header, the second prints the lines.
// Each start is the first line's `old` or `new` number that is present (0 when none is). Every
// line that is not an add counts towards the old side, every one that is not a delete towards the
// new. E.g. context(old 10, new 12), delete, add, add gives "@@ -10,2 +12,3 @@".
void append_hunk(const OutputSettings& out, std::string& text, const JsonValue& lines) {
  auto paint = [&](const char* code, const std::string& piece) {
    return output::paint(out, code, piece);
  };
  std::optional<std::uint64_t> old_start;
  std::optional<std::uint64_t> new_start;
  std::uint64_t old_count = 0;
  std::uint64_t new_count = 0;
  for (const auto& line : lines) {
    std::string_view kind = output::get_str(line, "kind");
    if (!old_start) {
      if (const JsonValue* old = json::member(line, "old")) old_start = json::as_u64(*old);
    }
    if (!new_start) {
      if (const JsonValue* now = json::member(line, "new")) new_start = json::as_u64(*now);
    }
    // The comparison adds 0 or 1, so a context line counts on both sides.
    old_count += kind != "add";
    new_count += kind != "delete";
  }
  text += paint("36", "@@ -" + std::to_string(old_start.value_or(0)) + "," +
                          std::to_string(old_count) + " +" + std::to_string(new_start.value_or(0)) +
                          "," + std::to_string(new_count) + " @@") +
          "\n";
  for (const auto& line : lines) {
    std::string_view kind = output::get_str(line, "kind");
    std::string body = output::safe(out, output::get_str(line, "text"));
    if (kind == "delete") {
      text += paint("31", "-" + body) + "\n";
    } else if (kind == "add") {
      text += paint("32", "+" + body) + "\n";
    } else {
      text += " " + body + "\n";
    }
  }
}

}  // namespace

// Per file: with `name_only` just the path. Otherwise `old_path` is taken before `previous_path`,
// else the same path. A binary file gets git's "Binary files … differ" line and no hunks. A
// deleted or removed file gets "/dev/null" as its "+++" side, an added one as its "---" side. A
// true `truncated` adds a closing note.
std::string diff_text(const OutputSettings& out, const JsonValue& changes, bool name_only) {
  auto bold = [&](const std::string& piece) { return output::paint(out, "1", piece); };
  std::string text;
  for (const auto& file : array_or_empty(changes, "files")) {
    std::string path = output::safe(out, output::get_str(file, "path"));
    if (name_only) {
      text += path + "\n";
      continue;
    }
    std::string old_name = path;
    if (const std::string* old = json::text_member(file, "old_path")) {
      old_name = output::safe(out, *old);
    } else if (const std::string* previous = json::text_member(file, "previous_path")) {
      old_name = output::safe(out, *previous);
    }
    text += bold("diff --git a/" + old_name + " b/" + path) + "\n";
    const JsonValue* binary = json::member(file, "binary");
    // Only a JSON true marks a file binary; a missing or non-boolean value reads as false.
    if (binary != nullptr && binary->is_boolean() && binary->get<bool>()) {
      text += "Binary files a/" + old_name + " and b/" + path + " differ\n";
      continue;
    }
    std::string_view status = output::get_str(file, "status");
    std::string from = "a/" + old_name;
    std::string to = "b/" + path;
    if (status == "deleted" || status == "removed") to = "/dev/null";
    if (status == "added") from = "/dev/null";
    text += bold("--- " + from + "\n+++ " + to) + "\n";
    for (const auto& hunk : array_or_empty(file, "hunks")) {
      append_hunk(out, text, array_or_empty(hunk, "lines"));
    }
  }
  const JsonValue* truncated = json::member(changes, "truncated");
  if (truncated != nullptr && truncated->is_boolean() && truncated->get<bool>()) {
    text += "... the diff is longer than the API returns; see it on the site.\n";
  }
  return text;
}

// Checkout needs the number from the command line; a string `branch` chooses the repository-branch
// path, anything else the working copy.
Status checkout(const Target& t, const cli::PrCheckoutArgs& args) {
  SKIV_TRY_ASSIGN(auto answer, get_pull_request(t.client, t.repo, args.number));
  const JsonValue pull = pull_of(answer);
  if (const std::string* branch = json::text_member(pull, "branch")) {
    return checkout_branch(t, args, *branch);
  }
  return checkout_working_copy(t, args, pull);
}

// The number may be the current pull request (t.choose). JSON mode prints the service's answer as
// it came, untouched by --color. "always" and "never" change only a copy of the settings; any
// other value keeps the context's colour.
Status diff(const Target& t, const cli::PrDiffArgs& args) {
  SKIV_TRY_ASSIGN(std::uint64_t number, t.choose(args.number));
  SKIV_TRY_ASSIGN(auto changes, t.client.call(t.request("get_pull_request_changes", number)));
  const OutputSettings& out = t.ctx.output;
  if (out.json_mode()) return output::print_json(out, changes);
  OutputSettings shown = out;
  if (args.color == "always") shown.color = true;
  if (args.color == "never") shown.color = false;
  return output::write_stdout(diff_text(shown, changes, args.name_only));
}

}  // namespace skiv::commands::pr

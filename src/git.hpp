// The working copy, learnt only by running the `git` found on the search path: git run with
// its output captured, on the user's terminal or silently, and the few outputs several commands
// read (the checked-out branch, the remotes, commit messages, a remote's default branch).
// Also the repository a command works on (`Repo`) and how a remote address names one.
//
//   SKIV_TRY_ASSIGN(auto sha, git::run({"rev-parse", "--end-of-options", branch}));
//   for (auto& [subject, body] : git::log_messages(base, "HEAD")) ...
//
// Text from outside (a branch or ref from the service, a range built from one) goes after
// "--end-of-options", paths after "--", so that a value starting with "-" is never an option.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace skiv {

// The repository a command works on.
struct Repo {
  std::string host;   // lower-case host name (with a port when the address had one)
  std::string owner;  // user or workspace, as written
  std::string name;   // as written, without a trailing ".git"

  // "OWNER/NAME": the form every message uses; the host is not shown.
  std::string fmt() const { return owner + "/" + name; }

  // A remote address, OWNER/NAME (on `default_host`, unchanged) or HOST/OWNER/NAME; else the
  // usage error "`{}` does not name a repository: ..." quoting the text as written.
  static Result<Repo> parse(std::string_view text, std::string_view default_host);

  bool operator==(const Repo&) const = default;
};

namespace git {

struct Remote {
  std::string name;
  std::string url;  // its fetch address
  bool operator==(const Remote&) const = default;
};

struct CommitMessage {
  std::string subject;
  std::string body;
  bool operator==(const CommitMessage&) const = default;
};

// Runs git with stdin from /dev/null and both output streams captured. Git's stdout, decoded
// as UTF-8 (bad bytes replaced) without trailing white space; "Could not run git: {}" when it
// cannot start, "git {ARGS} failed: {first non-blank stderr line}" when it fails.
Result<std::string> run(const std::vector<std::string>& args);

// Runs git on the user's terminal (progress, prompts, pagers). A failure of git itself is a
// quiet error: git has already said what went wrong.
Status run_attached(const std::vector<std::string>& args);

// Runs git with all three streams on /dev/null: true when it exited with status 0.
bool succeeds(const std::vector<std::string>& args);

// False only when no repository can hold the current directory: GIT_DIR is not set and no
// `.git` entry exists from the current directory up to the root (or to a directory named in
// GIT_CEILING_DIRECTORIES, where git stops looking too). Where it is true, ask git; where it
// is false, a git child would only say so more slowly.
bool may_be_inside_repository();

// The branch checked out; nothing on a detached HEAD, outside a repository or without git.
std::optional<std::string> current_branch();

// The fetch address of each remote, in git's order, each name once; empty when git fails.
std::vector<Remote> remotes();

// The commits of BASE..HEAD, oldest first; empty when git fails.
std::vector<CommitMessage> log_messages(std::string_view base, std::string_view head);

// One record of `git log --format=%s%x1f%b%x1e` (the text between two 0x1E bytes): subject and
// body, trimmed; nothing when the record has no 0x1F.
std::optional<CommitMessage> split_commit_record(std::string_view record);

// The branch that `git ls-remote --symref REMOTE HEAD` output names ("main" when its
// "ref: refs/heads/" line names nothing); nothing without such a line or without output.
std::optional<std::string> symref_branch(const std::optional<std::string>& ls_remote_output);

// The branch, else "main".
std::string branch_or_main(const std::optional<std::string>& branch);

// The repository a remote address names (https://, ssh://, git://, http:// or scp-like
// [USER@]HOST:OWNER/NAME); nothing for local paths, Windows paths or other path shapes.
std::optional<Repo> parse_remote_url(std::string_view url);

}  // namespace git
}  // namespace skiv

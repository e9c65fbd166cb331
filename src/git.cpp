/*
 * Runs git as a child process through process::run in three modes (output captured, attached to
 * the terminal, or silent) and parses what it prints. Small helpers split output into lines and
 * words and turn a failure into a one-line message. The branch, remote, commit-message and
 * default-branch queries are built on run. A filesystem walk decides whether a repository is
 * possible without starting git. parse_remote_url turns a remote address into a Repo, and
 * Repo::parse extends it to OWNER/NAME and HOST/OWNER/NAME.
 */
#include "git.hpp"

#include <filesystem>
#include <system_error>

#include "env.hpp"
#include "process.hpp"
#include "textutil.hpp"

namespace skiv {
namespace {

std::vector<std::string> git_argv(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"git"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Used only in error messages; arguments are joined with single spaces and are not quoted, so
// {"log", "a b"} reads "log a b".
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (auto& a : args) {
    if (!out.empty()) out += ' ';
    out += a;
  }
  return out;
}

// Lines end at line feeds; a carriage return before one belongs to the line ending.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // A last line without a line feed is kept, but a trailing line feed adds no empty line,
    // because the loop ends once text is empty: "a\r\nb\n" gives "a" and "b".
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Applied to git's stderr. When every line is blank, the result is empty and the message ends in
// "failed: ".
std::string first_nonblank_line(std::string_view text) {
  for (auto line : lines_of(text)) {
    if (!textutil::is_blank(line)) return std::string(textutil::trim(line));
  }
  return {};
}

// Words separated by runs of white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  // Space plus the control characters from tab to carriage return (0x09 to 0x0D).
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    // Trailing white space leaves i equal to start, so no empty word is added.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// rfind keeps only what follows the last '@': "a@b@host" gives "host", and text without '@' comes
// back whole.
std::string_view after_last_at(std::string_view text) {
  auto at = text.rfind('@');
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

// Repeated suffixes all go: "name.git.git" becomes "name".
void strip_trailing_dot_git(std::string_view& text) {
  while (text.ends_with(".git")) text.remove_suffix(4);
}

}  // namespace

namespace git {

Result<std::string> run(const std::vector<std::string>& args) {
  // process::run words a failed start as "Could not run git: {reason}".
  SKIV_TRY_ASSIGN(auto outcome, process::run(git_argv(args), {.stdin_null = true}));
  // git started but did not succeed; the error names the arguments and git's first non-blank
  // stderr line.
  if (!outcome.ok()) {
    return fail("git " + joined(args) +
                " failed: " + first_nonblank_line(textutil::utf8_lossy(outcome.err)));
  }
  // Only trailing white space is trimmed, so "main\n" becomes "main" while leading spaces stay.
  return std::string(textutil::trim_end(textutil::utf8_lossy(outcome.out)));
}

Status run_attached(const std::vector<std::string>& args) {
  SKIV_TRY_ASSIGN(auto outcome, process::run(git_argv(args), {.output = process::Output::inherit}));
  if (!outcome.ok()) return std::unexpected(Error::quiet_error(ErrorKind::Failed));
  return {};
}

bool succeeds(const std::vector<std::string>& args) {
  auto outcome =
      process::run(git_argv(args), {.stdin_null = true, .output = process::Output::discard});
  // A child that could not start and one that failed both give false.
  return outcome && outcome->ok();
}

bool may_be_inside_repository() {
  namespace fs = std::filesystem;
  // With GIT_DIR set the repository may be anywhere, so the walk below could not decide.
  if (env::get("GIT_DIR")) return true;
  std::error_code error;
  fs::path dir = fs::current_path(error);
  // When the current directory cannot be read, the answer is left to git.
  if (error) return true;
  std::vector<fs::path> ceilings;
  if (auto listed = env::get("GIT_CEILING_DIRECTORIES")) {
    std::string_view rest = *listed;
    while (!rest.empty()) {
      auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // Entries are colon-separated; empty entries are skipped, and each one is normalised
      // lexically so "/srv/./repos" compares equal to "/srv/repos".
      if (!entry.empty()) ceilings.push_back(fs::path(entry).lexically_normal());
      rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
  }
  for (;;) {
    // Any kind of .git entry counts, including a dangling link; an error other than absence also
    // gives a type other than not_found, so it answers true.
    if (fs::symlink_status(dir / ".git", error).type() != fs::file_type::not_found) return true;
    fs::path parent = dir.parent_path();
    // The root is its own parent, which ends the walk.
    if (parent == dir) return false;
    for (const auto& ceiling : ceilings) {
      // A ceiling written with a trailing slash keeps it after normalising, and parent / "" adds
      // one so that both forms match. The parent that equals a ceiling is not searched: with
      // ceiling /home and current directory /home/u/p, /home/u/p and /home/u are checked but /home
      // is not.
      if (parent == ceiling || parent / "" == ceiling) return false;
    }
    dir = std::move(parent);
  }
}

std::optional<std::string> current_branch() {
  // On a detached HEAD symbolic-ref fails, so out holds an error and the result is empty.
  auto out = run({"symbolic-ref", "--quiet", "--short", "HEAD"});
  if (!out || out->empty()) return std::nullopt;
  return *out;
}

std::vector<Remote> remotes() {
  std::vector<Remote> found;
  auto out = run({"remote", "-v"});
  if (!out) return found;
  for (auto line : lines_of(*out)) {
    auto words = words_of(line);
    // `git remote -v` lists each remote twice, once with (fetch) and once with (push); only the
    // fetch line is kept.
    if (words.size() < 2 || !line.ends_with("(fetch)")) continue;
    bool seen = false;
    // A linear scan keeps the first line for each name and so preserves git's order.
    for (auto& r : found) seen = seen || r.name == words[0];
    if (!seen) found.push_back({std::string(words[0]), std::string(words[1])});
  }
  return found;
}

std::vector<CommitMessage> log_messages(std::string_view base, std::string_view head) {
  std::vector<CommitMessage> messages;
  // The range may come from the service (a default branch): after --end-of-options it can
  // only be a revision, and "--" keeps a file of the same name from being read as a path.
  std::string range = std::string(base) + ".." + std::string(head);
  // git writes 0x1F between subject and body and 0x1E after each commit, so splitting on 0x1E
  // gives one record per commit.
  auto out = run({"log", "--reverse", "--format=%s%x1f%b%x1e", "--end-of-options", range, "--"});
  if (!out) return messages;
  std::string_view text = *out;
  while (true) {
    auto end = text.find('\x1e');
    // The piece after the last 0x1E has no 0x1F and yields nothing, so it adds no empty commit.
    if (auto message = split_commit_record(text.substr(0, end))) messages.push_back(*message);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return messages;
}

std::optional<CommitMessage> split_commit_record(std::string_view record) {
  // Records after the first start with the line feed git writes between commits; it is dropped
  // before splitting.
  while (!record.empty() && (record.front() == '\n' || record.front() == '\r')) {
    record.remove_prefix(1);
  }
  auto unit = record.find('\x1f');
  if (unit == std::string_view::npos) return std::nullopt;
  return CommitMessage{std::string(textutil::trim(record.substr(0, unit))),
                       std::string(textutil::trim(record.substr(unit + 1)))};
}

std::optional<std::string> symref_branch(const std::optional<std::string>& ls_remote_output) {
  if (!ls_remote_output) return std::nullopt;
  constexpr std::string_view kPrefix = "ref: refs/heads/";
  for (auto line : lines_of(*ls_remote_output)) {
    if (!line.starts_with(kPrefix)) continue;
    auto words = words_of(line.substr(kPrefix.size()));
    // For "ref: refs/heads/dev\tHEAD" the words are "dev" and "HEAD", and the first is taken.
    return words.empty() ? std::string("main") : std::string(words.front());
  }
  return std::nullopt;
}

std::string branch_or_main(const std::optional<std::string>& branch) {
  return branch ? *branch : std::string("main");
}

std::optional<Repo> parse_remote_url(std::string_view url) {
  url = textutil::trim(url);
  std::string_view host, path;
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    auto scheme = url.substr(0, sep);
    if (scheme != "ssh" && scheme != "git" && scheme != "https" && scheme != "http") {
      return std::nullopt;
    }
    auto rest = url.substr(sep + 3);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    host = after_last_at(rest.substr(0, slash));
    path = rest.substr(slash + 1);
    // ssh takes its port apart from the host; for web addresses the port is part of the
    // host's name, as it is configured.
    if (scheme == "ssh") host = host.substr(0, host.find(':'));
  } else {
    // scp-like form. A one-letter drive prefix, a slash before the colon or a path starting with
    // "//" marks a local path rather than a host.
    auto colon = url.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto prefix = url.substr(0, colon);
    path = url.substr(colon + 1);
    bool drive_letter = prefix.size() == 1 && ((prefix[0] >= 'a' && prefix[0] <= 'z') ||
                                               (prefix[0] >= 'A' && prefix[0] <= 'Z'));
    if (drive_letter || prefix.find('/') != std::string_view::npos || path.starts_with("//")) {
      return std::nullopt;
    }
    host = after_last_at(prefix);
  }
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  strip_trailing_dot_git(path);
  auto slash = path.find('/');
  // Exactly two non-empty segments and a host are required: "o/n" passes; "o", "o/" and "a/b/c"
  // fail, and ":o/n" fails for its empty host.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size() ||
      path.find('/', slash + 1) != std::string_view::npos || host.empty()) {
    return std::nullopt;
  }
  // Only the host is lower-cased; owner and name keep their case.
  return Repo{textutil::to_lower(host), std::string(path.substr(0, slash)),
              std::string(path.substr(slash + 1))};
}

}  // namespace git

Result<Repo> Repo::parse(std::string_view text, std::string_view default_host) {
  // A full remote address is tried first, so "git@host:o/n" takes its host from the address rather
  // than from default_host.
  if (auto repo = git::parse_remote_url(text)) return *repo;
  auto rest = textutil::trim(text);
  while (rest.ends_with('/')) rest.remove_suffix(1);
  strip_trailing_dot_git(rest);
  std::vector<std::string_view> parts;
  while (true) {
    auto slash = rest.find('/');
    // Every slash splits, so "o//n" gives an empty part and is rejected below.
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  bool good = parts.size() == 2 || parts.size() == 3;
  for (auto part : parts) good = good && !part.empty() && !textutil::has_space(part);
  if (!good) {
    return usage("`" + std::string(text) +
                 "` does not name a repository: write it as OWNER/NAME or HOST/OWNER/NAME.");
  }
  if (parts.size() == 3) {
    return Repo{textutil::to_lower(parts[0]), std::string(parts[1]), std::string(parts[2])};
  }
  // The default host is used as given, without lower-casing.
  return Repo{std::string(default_host), std::string(parts[0]), std::string(parts[1])};
}

}  // namespace skiv

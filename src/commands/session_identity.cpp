/*
 * Keeps the working copy's current session id and finds the files it has touched. The id lives in
 * skiv/session inside git's own directory, but a non-blank UTF-8 SKIV_SESSION takes precedence
 * over the file. remember writes the file, and forget deletes it only while it still holds the
 * same id. Touched paths come from NUL-separated porcelain git status, without duplicates and
 * capped at kTouchedCap, and record_touched sends them to the service as file entries.
 */
#include "commands/session_identity.hpp"

#include <unistd.h>

#include <filesystem>

#include "env.hpp"
#include "fileio.hpp"
#include "request.hpp"
#include "textutil.hpp"

namespace skiv::commands::session {

std::optional<std::string> session_file() {
  auto dir = git::run({"rev-parse", "--absolute-git-dir"});
  // Outside a git repository there is no file, so remember succeeds without writing and forget
  // does nothing.
  if (!dir || dir->empty()) return std::nullopt;
  return (std::filesystem::path(*dir) / "skiv" / "session").string();
}

std::optional<std::string> id_in_file_text(std::string_view text) {
  // Only the trimmed first line counts: " abc \nold" gives "abc", and a blank first line means no
  // id.
  auto id = textutil::trim(text.substr(0, text.find('\n')));
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> remembered_id() {
  auto path = session_file();
  if (!path) return std::nullopt;
  auto text = fileio::read_file(*path);
  // A file that cannot be read or is not UTF-8 counts as holding no id.
  if (!text || !textutil::is_utf8(*text)) return std::nullopt;
  return id_in_file_text(*text);
}

std::optional<std::string> current_id() {
  // The environment wins; a blank or non-UTF-8 SKIV_SESSION falls back to the file.
  if (auto value = env::get("SKIV_SESSION"); value && textutil::is_utf8(*value)) {
    auto id = textutil::trim(*value);
    if (!id.empty()) return std::string(id);
  }
  return remembered_id();
}

Result<std::string> no_session() {
  if (auto id = current_id()) return *id;
  return usage("No session here: start one with `skiv session start`, or set SKIV_SESSION.");
}

Status remember(std::string_view id) {
  auto path = session_file();
  if (!path) return {};
  auto dir = std::filesystem::path(*path).parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("Could not make " + dir.string() + ": " + ec.message());
  return fileio::replace_file(*path, std::string(id) + "\n");
}

void forget(std::string_view id) {
  auto path = session_file();
  if (!path) return;
  auto text = fileio::read_file(*path);
  // A file holding another id, such as one written by a later start, is left alone.
  if (!text || id_in_file_text(*text) != id) return;
  ::unlink(path->c_str());  // a file that stays only means the next start overwrites it
}

std::vector<std::string> paths_in_status(std::string_view porcelain_z) {
  std::vector<std::string> paths;
  bool skip_next = false;
  // Collection stops once kTouchedCap paths are kept. Example: "R  new\0old\0 M a.c\0" gives
  // ["new", "a.c"], because the source "old" is skipped and the empty piece after the final NUL is
  // ignored.
  while (paths.size() < kTouchedCap) {
    auto nul = porcelain_z.find('\0');
    auto piece = porcelain_z.substr(0, nul);
    bool last = nul == std::string_view::npos;
    // The last piece has no NUL after it, and the loop breaks after handling it.
    if (!last) porcelain_z.remove_prefix(nul + 1);
    if (skip_next) {
      skip_next = false;  // the path a rename or copy came from
    } else if (piece.size() >= 3) {
      // A rename or copy is followed by the path it came from, whichever column says so.
      skip_next = piece[0] == 'R' || piece[0] == 'C' || piece[1] == 'R' || piece[1] == 'C';
      // Each porcelain entry is two status columns and a space, so the path starts at offset 3.
      auto path = piece.substr(3);
      bool seen = false;
      // A path already kept is not added again, so a path listed twice appears once.
      for (auto& p : paths) seen = seen || p == path;
      if (!path.empty() && !seen) paths.emplace_back(path);
    }
    if (last) break;
  }
  return paths;
}

std::vector<std::string> touched_files() {
  // SKIV_TOUCH of "0", surrounding blanks ignored, turns reporting off entirely.
  if (auto touch = env::get("SKIV_TOUCH"); touch && textutil::trim(*touch) == "0") return {};
  auto out = git::run({"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!out) return {};
  return paths_in_status(*out);
}

JsonValue file_entries(const std::vector<std::string>& paths) {
  JsonValue entries = JsonValue::array();
  for (auto& path : paths) entries.push_back({{"kind", "file"}, {"value", path}});
  return entries;
}

void record_touched(const Client& client, const Repo& repo, std::string_view id) {
  auto paths = touched_files();
  // With nothing touched no request is sent.
  if (paths.empty()) return;
  // Only a help to the service's overlap detection: whatever happens does not change the
  // caller's outcome.
  (void)client.call(Request::make(client, "record_session_entries")
                        .repo(repo)
                        .path_param("id", id)
                        .field("entries", JsonValue::array())
                        .field("touched", file_entries(paths)));
}

}  // namespace skiv::commands::session

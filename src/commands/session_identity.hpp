// The session that works in a working copy: where its id is kept (the file skiv/session in the
// git directory, so each worktree has its own), how the current id is found (SKIV_SESSION
// first, then that file), and which files the working copy has touched, for recording on the
// session. The session and work commands share it; it prints nothing.
//
//   SKIV_TRY_ASSIGN(std::string id, commands::session::no_session());
//   commands::session::record_touched(client, repo, id);
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"

namespace skiv::commands::session {

// At most this many touched files are collected.
inline constexpr std::size_t kTouchedCap = 200;

// GIT_DIR/skiv/session of the working copy; nothing outside a git repository (or without git).
std::optional<std::string> session_file();

// The id a session file's text holds: its first line, trimmed; nothing when that is empty.
std::optional<std::string> id_in_file_text(std::string_view text);

// The id in the session file, when there is one that reads as UTF-8 text and names an id.
std::optional<std::string> remembered_id();

// SKIV_SESSION when it is set and not blank (trimmed), else the session file's id.
std::optional<std::string> current_id();

// The current id, or the usage error "No session here: start one with `skiv session start`,
// or set SKIV_SESSION."
Result<std::string> no_session();

// Writes "{id}\n" to the session file, making its directory first; replaces any earlier id
// whole. Nothing to do outside a git repository.
Status remember(std::string_view id);

// Removes the session file when it names exactly `id`; quietly does nothing otherwise.
void forget(std::string_view id);

// The paths of `git status --porcelain=v1 -z` output, in order, each once, at most kTouchedCap:
// the new path of a rename or copy, untracked files one by one.
std::vector<std::string> paths_in_status(std::string_view porcelain_z);

// The files the working copy has touched, relative to its root; empty when SKIV_TOUCH is "0"
// (trimmed), outside a repository or when git fails.
std::vector<std::string> touched_files();

// {"kind": "file", "value": PATH} for each path, in order.
JsonValue file_entries(const std::vector<std::string>& paths);

// Sends the touched files to session `id` of `repo` (nothing when there are none). Never fails
// and prints nothing: the answer and any failure are dropped.
void record_touched(const Client& client, const Repo& repo, std::string_view id);

}  // namespace skiv::commands::session

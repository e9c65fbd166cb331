/*
 * edit() picks an editor command and writes `initial` to a fresh temporary file. It runs the
 * command through sh with the path passed as "$1", reads the file back, removes it and trims the
 * text. body_text takes --body first, then --body-file (stdin for "-"), then the editor, and
 * requires file and stdin text to be UTF-8.
 */
#include "editor.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "env.hpp"
#include "fileio.hpp"
#include "git.hpp"
#include "process.hpp"
#include "prompt.hpp"
#include "textutil.hpp"

namespace skiv::editor {
namespace {

std::string reason(int err) { return std::strerror(err); }

// The first of the three variables that is set, UTF-8 and not blank wins, returned as it stands;
// after them comes git's core.editor when it prints anything.
std::string editor_command() {
  for (auto name : {"SKIV_EDITOR", "VISUAL", "EDITOR"}) {
    auto value = env::get(name);
    if (value && textutil::is_utf8(*value) && !textutil::is_blank(*value)) return *value;
  }
  if (auto configured = git::run({"config", "core.editor"}); configured && !configured->empty()) {
    return *configured;
  }
  return "vi";
}

std::string temp_dir() {
  auto dir = env::get("TMPDIR");
  return dir && !dir->empty() ? *dir : std::string("/tmp");
}

// Write may take only part of the text, so the loop resumes after the bytes written and retries a
// call cut short by EINTR.
Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(reason(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

constexpr std::string_view kNotText = "it is not UTF-8 text";

}  // namespace

Result<std::string> edit(const std::string& initial) {
  std::string command = editor_command();

  // A fresh private file (0600, unique name) rather than a guessable one in a shared folder.
  std::string path = temp_dir() + "/skiv-XXXXXX.md";
  // mkstemps fills in the six Xs and keeps the last 3 characters, ".md", as a suffix, rewriting
  // `path` in place.
  int fd = ::mkstemps(path.data(), 3);
  if (fd < 0) return fail(reason(errno));
  auto written = write_all(fd, initial);
  // A close error counts only when the write succeeded, so the first error wins; either way the
  // file is unlinked.
  if (::close(fd) != 0 && written) written = fail(reason(errno));
  if (!written) {
    ::unlink(path.c_str());
    return std::unexpected(written.error());
  }

  // The path reaches the shell as "$1", never inside the command text, so it is never code;
  // the editor command itself is the user's own and may carry options ("code --wait").
  auto outcome = process::run(
      {"sh", "-c", command + " \"$1\"", "skiv", path},
      {.output = process::Output::inherit, .env = process::environment_without_token()});
  auto text = fileio::read_file(path);
  ::unlink(path.c_str());
  if (!outcome) {
    std::string why = outcome.error().message;
    constexpr std::string_view kPrefix = "Could not run sh: ";
    // Strips the sh prefix so the message names the user's editor command instead.
    if (why.starts_with(kPrefix)) why.erase(0, kPrefix.size());
    return fail("Could not open " + command + ": " + why);
  }
  if (!outcome->ok()) return fail(command + " did not finish.");
  // An unreadable or non-UTF-8 file gives an empty text, not an error.
  if (!text || !textutil::is_utf8(*text)) return std::string();
  return std::string(textutil::trim(*text));
}

Result<std::optional<std::string>> body_text(const std::optional<std::string>& body,
                                             const std::optional<std::string>& body_file,
                                             bool allow_editor) {
  if (body) return body;
  if (body_file) {
    if (*body_file == "-") {
      SKIV_TRY_ASSIGN(auto text, fileio::read_all(STDIN_FILENO));
      if (!textutil::is_utf8(text))
        return fail("Could not read standard input: " + std::string(kNotText));
      return std::optional<std::string>(std::move(text));
    }
    auto text = fileio::read_file(*body_file);
    if (!text) return fail("Could not read " + *body_file + ": " + text.error().message);
    if (!textutil::is_utf8(*text))
      return fail("Could not read " + *body_file + ": " + std::string(kNotText));
    return std::optional<std::string>(std::move(*text));
  }
  // The editor opens only when allowed and prompting is possible; an empty edit means no body.
  if (allow_editor && prompt::can_prompt()) {
    SKIV_TRY_ASSIGN(auto text, edit(""));
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
  }
  return std::optional<std::string>();
}

}  // namespace skiv::editor

// Long texts (issue bodies, comments): from --body, --body-file or the user's editor.
//
//   SKIV_TRY_ASSIGN(auto body, editor::body_text(args.body, args.body_file, true));
//   if (!body) return std::unexpected(prompt::needed("A body", "--body"));
#pragma once

#include <optional>
#include <string>

#include "error.hpp"

namespace skiv::editor {

// Opens the user's editor (SKIV_EDITOR, VISUAL, EDITOR, git's core.editor, else vi) on a
// private temporary file holding `initial`; returns the text saved, trimmed. The file is
// removed whatever the editor did. An editor that fails gives "{EDITOR} did not finish.".
Result<std::string> edit(const std::string& initial);

// `body` unchanged when given; else the file `body_file` ("-": all of stdin) unchanged; else,
// when `allow_editor` and prompting is possible, the editor's text (nothing when it is empty);
// else nothing.
Result<std::optional<std::string>> body_text(const std::optional<std::string>& body,
                                             const std::optional<std::string>& body_file,
                                             bool allow_editor);

}  // namespace skiv::editor

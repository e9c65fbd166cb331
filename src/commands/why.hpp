// The `why` command: asks the service why a file, or one line of it, is as it is, and shows its
// commit, the pull request and issue it came with, the decisions about it and the sessions that
// worked on it. The path typed (relative to the current directory) is turned into a path from
// the repository's root before anything is asked.
//
//   return commands::why::run(ctx, std::move(why_args));
//   auto target = commands::why::split_target("src/main.cpp:12");   // path, line 12
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "error.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::why {

Status run(const Context& ctx, cli::WhyArgs args);

struct Target {
  std::string path;
  std::optional<std::uint64_t> line;
  bool operator==(const Target&) const = default;
};

// PATH:LINE when the text after the last ":" is a decimal number (one "+" allowed) that fits in
// 64 bits and the ":" is not the first character; otherwise the whole text is the path.
Target split_target(std::string_view target);

// The path from the repository's root: `prefix` (the current directory from the root, as git's
// --show-prefix gives it) and then `path` (backslashes read as "/"; one starting with "/" is
// taken from the root), "." and empty components dropped and ".." taken back. Usage errors:
// "{path} is outside the repository." and "Name a file: skiv why PATH[:LINE].".
Result<std::string> repository_path(std::string_view prefix, std::string_view path);

// "  {label} #{number} {title} {state}\n" for an object with a non-negative integer "number"
// or for such a number alone; "" for anything else.
std::string item_line(const OutputSettings& settings, std::string_view label,
                      const JsonValue& item);

// What `why` prints for a person: the heading (the path, with ":{line}" when there is one),
// the commit, the pull request and the issue, the decisions and the sessions.
std::string answer_text(const OutputSettings& settings, std::string_view heading,
                        const JsonValue& answer);

}  // namespace skiv::commands::why

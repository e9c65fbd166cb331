// What issues and pull requests share: adding a comment, printing a timeline of comments,
// reviews and events, and reporting a finished change (the answer as JSON with --json/--jq;
// otherwise a green "✓" and the message on stderr and the page's address on stdout).
//
//   SKIV_TRY_ASSIGN(auto answer, client.call(std::move(close_request)));
//   return commands::issue::print_done(ctx, answer, "Closed " + repo.fmt() + "#7", url);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "client.hpp"
#include "error.hpp"
#include "git.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
struct Context;
}

namespace skiv::commands::issue {

// Adds a comment to issue or pull request `number`: the text of --body or --body-file, or
// written in the editor when nobody gave one. A missing or blank text is the usage error
// "The comment is needed: pass --body or --body-file." and sends nothing. Reports
// "Commented on {repo}#{number}" with the address "{page_url}#{comment id}".
Status comment(const Context& ctx, const Client& client, const Repo& repo, std::uint64_t number,
               const cli::BodyArgs& body, const std::string& page_url);

// The timeline entries of an issue or pull request, one after another; anything but an array
// prints nothing. Events are one dim line each; comments and reviews a blank line, a head
// line (who, verdict, file and line, age) and the body indented by two spaces.
void print_timeline(const OutputSettings& settings, const JsonValue& timeline);
std::string timeline_text(const OutputSettings& settings, const JsonValue& timeline);

// Reports a finished change: with --json or --jq the answer through print_json; otherwise
// "✓ {message}" on stderr and the page's address on stdout, each sanitised for a terminal
// that reads it (the message names repositories, runs and branches from outside).
Status print_done(const Context& ctx, const JsonValue& answer, std::string_view message,
                  std::string_view url);

}  // namespace skiv::commands::issue

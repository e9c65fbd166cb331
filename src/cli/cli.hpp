// The root of the command tree and the parsed command line: `Cli` holds the global options and
// the chosen top-level command, each command's payload a sub-command choice or an argument
// record (cli/records.hpp).
//
//   cli::CommandNode tree = cli::Cli::command_tree(args);
//   SKIV_TRY_ASSIGN(cli::Matches matches, ...parse...);
//   auto parsed = cli::Cli::read(matches);   // std::expected<Cli, ParseError>
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/define.hpp"
#include "cli/record.hpp"
#include "cli/records.hpp"

namespace skiv::cli {

inline constexpr std::string_view kVersion = SKIV_VERSION;

// The global options, accepted at any depth. `json` is "" when --json is given bare.
struct Global {
  static constexpr std::string_view name = "Global";
  std::optional<std::string> repo;
  std::optional<std::string> hostname;
  std::optional<std::string> json;
  std::optional<std::string> jq;

  static void define(Def<Global>& d);
};

// One alternative for each top-level command, in help order.
using Command = std::variant<Sub<"auth", AuthCommand>,
                             Sub<"repo", RepoCommand>,
                             Sub<"issue", IssueCommand>,
                             Sub<"pr", PrCommand>,
                             Sub<"run", RunCommand>,
                             Sub<"workflow", WorkflowCommand>,
                             Sub<"secret", SecretCommand>,
                             Sub<"cache", CacheCommand>,
                             Sub<"deploy", DeployCommand>,
                             Sub<"logs", LogsArgs>,
                             Sub<"status", StatusArgs>,
                             Sub<"session", SessionCommand>,
                             Sub<"work", WorkCommand>,
                             Sub<"why", WhyArgs>,
                             Sub<"api", ApiArgs>,
                             Sub<"browse", BrowseArgs>,
                             Sub<"alias", AliasCommand>,
                             Sub<"completion", CompletionArgs>,
                             Sub<"push", PushArgs>>;

struct Cli {
  Global global;
  Command command;

  // The whole tree, built afresh (and finished) on every call.
  static CommandNode command_tree();
  // The tree as far as a parse of `words` can reach: the top-level commands that no word names
  // are there with their names and one-line help only. It parses `words` exactly as the whole
  // tree does, and shows the same root help.
  static CommandNode command_tree(std::span<const std::string> words);
  // Reads a parse into the record; the matches are left as they were.
  static std::expected<Cli, ParseError> read(const Matches& matches);
};

}  // namespace skiv::cli

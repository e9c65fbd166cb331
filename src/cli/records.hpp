// Stand-in until the command definitions land: the sub-command choice of every group and the
// argument record of every single command, without arguments yet. The file that lands with the
// definitions replaces this one whole (and src/cli/commands_pending.cpp goes with it).
//
//   auto cmd = cli::read_choice<cli::IssueCommand>(matches);
#pragma once

#include <string_view>
#include <variant>

#include "cli/record.hpp"

namespace skiv::cli {

// A group whose subcommands are not defined yet: no subcommand name is accepted.
using PendingChoice = std::variant<Sub<"">>;

using AuthCommand = PendingChoice;
using RepoCommand = PendingChoice;
using IssueCommand = PendingChoice;
using PrCommand = PendingChoice;
using RunCommand = PendingChoice;
using WorkflowCommand = PendingChoice;
using SecretCommand = PendingChoice;
using CacheCommand = PendingChoice;
using DeployCommand = PendingChoice;
using SessionCommand = PendingChoice;
using WorkCommand = PendingChoice;
using AliasCommand = PendingChoice;

#define SKIV_PENDING_RECORD(R)                         \
  struct R {                                           \
    static constexpr std::string_view name = #R;       \
    static void define(Def<R>&) {}                     \
  }
SKIV_PENDING_RECORD(LogsArgs);
SKIV_PENDING_RECORD(StatusArgs);
SKIV_PENDING_RECORD(WhyArgs);
SKIV_PENDING_RECORD(ApiArgs);
SKIV_PENDING_RECORD(BrowseArgs);
SKIV_PENDING_RECORD(CompletionArgs);
SKIV_PENDING_RECORD(PushArgs);
#undef SKIV_PENDING_RECORD

}  // namespace skiv::cli

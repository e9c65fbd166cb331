// The command line of `work`.
#include "cli/commands.hpp"
#include "cli/commands_nodes.hpp"
#include "cli/records.hpp"

namespace skiv::cli {
// Used by `work context`: one required issue number and nothing else.
void WorkNumber::define(Def<WorkNumber>& d) {
  d.positional(&WorkNumber::number, "number")
      .value_name("NUMBER")
      .required()
      .help("The issue's number");
}

// NUMBER is not marked required because --title may stand in for it; the which group at the end
// requires exactly one of the two.
void WorkClaimArgs::define(Def<WorkClaimArgs>& d) {
  d.positional(&WorkClaimArgs::number, "number").value_name("NUMBER").help("The issue's number");
  // --title is also declared to conflict with NUMBER, so both cannot be given even apart from the
  // group.
  d.option(&WorkClaimArgs::title, "title")
      .value_name("TITLE")
      .conflicts_with("number")
      .help(
          "Open a new issue with this title and claim it; the current session is attached to "
          "it");
  // --body requires --title: it is only the description of a newly opened issue.
  d.option(&WorkClaimArgs::body, "body")
      .value_name("BODY")
      .requires_arg("title")
      .help("The new issue's description");
  d.option(&WorkClaimArgs::note, "note")
      .short_name('n')
      .value_name("NOTE")
      .help("What you are doing about it");
  // parse_claim_ttl checks the duration; the help gives 30m or 2h, with 4h at most. No default is
  // set here.
  d.option(&WorkClaimArgs::ttl, "ttl")
      .value_name("DURATION")
      .check(parse_claim_ttl)
      .help("How long the claim lasts unless renewed: 30m, 2h (at most 4h)");
  // Exactly one of an issue's number and a new issue's title.
  d.group("which", {"number", "title"}, Pick::exactly_one);
}

void WorkReleaseArgs::define(Def<WorkReleaseArgs>& d) {
  // NUMBER is required; --reason is a free word such as done or blocked.
  d.positional(&WorkReleaseArgs::number, "number").value_name("NUMBER").required();
  d.option(&WorkReleaseArgs::reason, "reason")
      .short_name('r')
      .value_name("REASON")
      .help("Why: done, blocked, abandoned...");
}

void WorkHandoffArgs::define(Def<WorkHandoffArgs>& d) {
  // NUMBER and --note are both required, so a handoff always says where the work stands; --to left
  // out means anyone may take it.
  d.positional(&WorkHandoffArgs::number, "number").value_name("NUMBER").required();
  d.option(&WorkHandoffArgs::to, "to")
      .value_name("LOGIN")
      .help("Who takes it over; anyone when left out");
  d.option(&WorkHandoffArgs::note, "note")
      .short_name('n')
      .value_name("NOTE")
      .required()
      .help("Where it stands and what is left, for whoever takes it");
}

// Both the waiting issue and --by are required; --by repeats for several blockers. unblock uses
// the same record.
void WorkBlockArgs::define(Def<WorkBlockArgs>& d) {
  d.positional(&WorkBlockArgs::number, "number")
      .value_name("NUMBER")
      .required()
      .help("The issue that waits");
  d.option(&WorkBlockArgs::by, "by")
      .value_name("NUMBER")
      .required()
      .help("The issue it waits on; repeat for more");
}

void WorkEventsArgs::define(Def<WorkEventsArgs>& d) {
  // --follow keeps printing until stopped; --after lets a stopped follow resume from a given event
  // id.
  d.option(&WorkEventsArgs::follow, "follow")
      .short_name('f')
      .help("Keep printing events as they happen, until stopped");
  // The field types is spelled --type on the command line, and issues is spelled --issue; both
  // repeat to widen the filter.
  d.option(&WorkEventsArgs::types, "types")
      .long_name("type")
      .short_name('t')
      .value_name("TYPE")
      .help("Only events of this type; repeat for more");
  // --issue also takes pull request numbers, per its help.
  d.option(&WorkEventsArgs::issues, "issues")
      .long_name("issue")
      .short_name('i')
      .value_name("NUMBER")
      .help("Only events about this issue or pull request; repeat for more");
  // SINCE takes a relative span such as 15m, 2h or 1d, or an absolute time; no parse check is
  // attached here.
  d.option(&WorkEventsArgs::since, "since")
      .short_name('s')
      .value_name("SINCE")
      .help("Only events since then: 15m, 2h, 1d, or a time like 2026-10-12T09:00:00Z");
  d.option(&WorkEventsArgs::after, "after")
      .value_name("EVENT_ID")
      .help("Start after this event id, as a follow that stopped would resume");
  // LIMIT caps the past events shown first, before any --follow output; it is checked by
  // parse_count and defaults to defaults::limit_20().
  d.option(&WorkEventsArgs::limit, "limit")
      .short_name('L')
      .value_name("LIMIT")
      .check(parse_count)
      .default_value(defaults::limit_20())
      .help("How many past events to show first");
}

// Same choice as claim: an issue NUMBER or a --title for a new one, with --body needing --title
// and the which group requiring exactly one.
void WorkDispatchArgs::define(Def<WorkDispatchArgs>& d) {
  d.positional(&WorkDispatchArgs::number, "number").value_name("NUMBER").help("The issue's number");
  d.option(&WorkDispatchArgs::title, "title")
      .value_name("TITLE")
      .conflicts_with("number")
      .help("Open a new issue with this title and work on it");
  d.option(&WorkDispatchArgs::body, "body")
      .value_name("BODY")
      .requires_arg("title")
      .help("The new issue's description");
  // --instruction adds to what the issue itself says rather than replacing it.
  d.option(&WorkDispatchArgs::instruction, "instruction")
      .short_name('i')
      .value_name("INSTRUCTION")
      .help("What to do beyond what the issue says");
  // --mode has no default here; the after-help shows plan as one value.
  d.option(&WorkDispatchArgs::mode, "mode")
      .short_name('m')
      .value_name("MODE")
      .help("What kind of work");
  // --handoff conflicts with --managed: one prints a claude command and starts nothing, the other
  // starts on the workspace's Anthropic account or fails.
  d.option(&WorkDispatchArgs::handoff, "handoff")
      .conflicts_with("managed")
      .help("Print the Claude Code command to run yourself; start nothing");
  d.option(&WorkDispatchArgs::managed, "managed")
      .help("Start it on the workspace's Anthropic account, or fail");
  // Exactly one of an issue's number and a new issue's title.
  d.group("which", {"number", "title"}, Pick::exactly_one);
}

// list is a bare node; block and unblock share WorkBlockArgs, and the after-help texts carry
// worked examples of claim, events and dispatch.
CommandNode work_command(const TopCommand& top) {
  return group(
      top.name, top.about,
      nodes(
          command<WorkNumber>("context",
                              "Everything about an issue's work: claims, sessions, pull requests, "
                              "dependencies, decisions"),
          command<WorkClaimArgs>(
              "claim", "Claim an issue: say you are working on it. Others are told, never stopped")
              .after_help("\n"
                          "With --title instead of a number, a new issue is opened and claimed in "
                          "one step, and the\n"
                          "current session is attached to it: for work that became a change others "
                          "should know about.\n"
                          "Examples:\n"
                          "  skiv work claim 12 --note \"Rewriting the retry loop\"\n"
                          "  skiv work claim --title \"Preview builds time out on large "
                          "repositories\""),
          command<WorkReleaseArgs>("release", "Release your claim on an issue"),
          command<WorkHandoffArgs>("handoff", "Hand an issue over to someone else, or to anyone"),
          node("list", "Active claims and sessions in the repository"),
          command<WorkBlockArgs>("block", "Say an issue waits on others: it is blocked by them"),
          command<WorkBlockArgs>("unblock", "Say an issue no longer waits on others"),
          command<WorkEventsArgs>("events",
                                  "The repository's events; --follow keeps printing them as they "
                                  "happen")
              .after_help("Examples:\n"
                          "  skiv work events --follow --issue 12\n"
                          "  skiv work events --follow --type integration.failed --type "
                          "overlap.detected --json\n"
                          "With --json, each event is one JSON object on a line of its own."),
          command<WorkDispatchArgs>("dispatch",
                                    "Start work on an issue in a session on your own Claude, or "
                                    "print the Claude Code command for it")
              .after_help(
                  "\n"
                  "With the workspace's Anthropic connection, a Claude Managed Agents "
                  "session starts on that\n"
                  "account and is recorded on skiv; otherwise (or with --handoff) this "
                  "prints a `claude` command\n"
                  "to run with skiv's plugin, whose session attaches to the issue as it "
                  "starts.\n"
                  "Examples:\n"
                  "  skiv work dispatch 12\n"
                  "  skiv work dispatch 12 --mode plan --instruction \"Keep the old flag\"\n"
                  "  skiv work dispatch --title \"Add a healthcheck\" --handoff")));
}

}  // namespace skiv::cli

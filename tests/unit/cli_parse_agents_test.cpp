// Command lines of session and work against the real tree: what each parses to, and what the
// parser refuses (status 2).
#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "cli/cli.hpp"
#include "cli/parser.hpp"
#include "support/cli_cases.hpp"

namespace skiv::cli_test {
namespace {

// Builds an acknowledge command line with the given number of ids, upd_0 upward, followed by the
// required --note.
std::vector<std::string> acknowledge(std::size_t ids) {
  std::vector<std::string> args{"session", "acknowledge"};
  for (std::size_t i = 0; i < ids; ++i) args.push_back("upd_" + std::to_string(i));
  args.insert(args.end(), {"--note", "n"});
  return args;
}

TEST(CommandLines, Session) {
  // Each row pairs a command line with its parsed fields in declaration order, or with the error
  // kind. Enum values print with underscores whatever spelling was accepted, and the names are
  // case-sensitive, so Codex is refused. Defaults such as harness=other and limit=20 show without
  // being given. A lone "-" is taken as a value, and touch has a --branch but no -b.
  check({
      {"session start", "harness=other"},
      {"session start --harness claude-code", "harness=claude_code"},
      {"session start --harness claude_code", "harness=claude_code"},
      {"session start --harness Codex", "error: invalid_value"},
      {"session start -i 3 -p 4 --harness codex --harness-session-id h1 -t T -b b --parent ses_1 "
       "--agent-type Explore --task t --prompt p --model m --no-remember",
       "issue=3 pull=4 harness=codex harness_session_id=h1 title=T branch=b parent=ses_1 "
       "agent_type=Explore task=t prompt=p model=m no_remember"},
      {"session heartbeat", ""},
      {"session heartbeat now", "error: unexpected_value"},
      {"session log hi", "text=hi kind=note"},
      {"session log -", "text=- kind=note"},
      {"session log x -k tool-call --tool Bash --key k1", "text=x kind=tool_call tool=Bash key=k1"},
      {"session log x --kind skill", "text=x kind=skill"},
      {"session log x --kind tool-Call", "error: invalid_value"},
      {"session log --kind note", "error: missing_argument"},
      {"session attach", "error: missing_argument"},
      {"session attach --title t", "title=t"},
      {"session attach --issue 3 --branch b", "issue=3 branch=b"},
      {"session attach -i 1 -p 2 -b b --head-commit abc -t t",
       "issue=1 pull=2 branch=b head_commit=abc title=t"},
      {"session end", ""},
      {"session end -r done --result -", "reason=done result=-"},
      {"session list", "limit=20"},
      {"session list -s idle -i 1 -p 2 -L 3 --path src/ --subagents",
       "state=idle issue=1 pull=2 limit=3 path=src/ subagents"},
      {"session list -s done", "error: invalid_value"},
      {"session view", ""},
      {"session view ses_1", "id=ses_1"},
      {"session updates", ""},
      {"session updates ses_2", "id=ses_2"},
      {"session acknowledge a b c --note n", "updates=a,b,c note=n"},
      {"session acknowledge a --note n --session ses_1", "updates=a note=n session=ses_1"},
      {"session acknowledge --note n", "error: missing_argument"},
      {"session acknowledge a", "error: missing_argument"},
      {"session touch --file a --file b --pull 4", "file=a,b pull=4"},
      {"session touch --commit c --branch b --issue 1 --issue 2", "commit=c branch=b issue=1,2"},
      {"session touch", "error: missing_argument"},
      {"session touch -b x", "error: unknown_argument"},
  });
}

TEST(CommandLines, AcknowledgeTakesAtMostAHundredIds) {
  // A hundred ids parse, and only the head of the long list is compared.
  EXPECT_EQ(parsed(acknowledge(100)).substr(0, 20), "updates=upd_0,upd_1,");
  // The 101st id is refused by count alone.
  EXPECT_EQ(parsed(acknowledge(101)), "error: too_many_values");
}

TEST(CommandLines, Work) {
  // For claim, a number conflicts with --title, and --body without --title is a missing argument.
  // A ttl is written in minutes or hours and stored in minutes (2h gives 120), from 1 minute to 4
  // hours. Blanks around it are trimmed, and an uppercase M is refused. Handoff needs a note,
  // block and unblock need --by, and dispatch's --handoff conflicts with --managed.
  check({
      {"work context 12", "number=12"},
      {"work context", "error: missing_argument"},
      {"work claim 12", "number=12"},
      {"work claim --title T --body B", "title=T body=B"},
      {"work claim 12 --body B", "error: missing_argument"},
      {"work claim 12 --title T", "error: conflict"},
      {"work claim", "error: missing_argument"},
      {"work claim 12 --ttl 2h -n 'On it'", "number=12 note=On it ttl=120"},
      {"work claim 12 --ttl ' 30m '", "number=12 ttl=30"},
      {"work claim 12 --ttl 5h", "error: validation"},
      {"work claim 12 --ttl 30M", "error: validation"},
      {"work release 3 -r done", "number=3 reason=done"},
      {"work release", "error: missing_argument"},
      {"work handoff 12", "error: missing_argument"},
      {"work handoff 12 -n 'Half done'", "number=12 note=Half done"},
      {"work handoff 12 --to bob --note x", "number=12 to=bob note=x"},
      {"work list", ""},
      {"work list x", "error: unexpected_value"},
      {"work block 7 --by 3 --by 4", "number=7 by=3,4"},
      {"work block 7", "error: missing_argument"},
      {"work unblock 7", "error: missing_argument"},
      {"work unblock 7 --by 3", "number=7 by=3"},
      {"work block 7 --by x", "error: validation"},
      {"work events", "limit=20"},
      {"work events -t integration.failed -t overlap.detected -i 12 -f",
       "follow types=integration.failed,overlap.detected issues=12 limit=20"},
      {"work events --type a --issue 1 --issue 2 -s 2h --after evt_9 -L 0",
       "types=a issues=1,2 since=2h after=evt_9 limit=0"},
      {"work events -i x", "error: validation"},
      {"work dispatch 12", "number=12"},
      {"work dispatch 12 --handoff --managed", "error: conflict"},
      {"work dispatch --title T --handoff", "title=T handoff"},
      {"work dispatch 12 --mode plan -i 'Keep the old flag'",
       "number=12 instruction=Keep the old flag mode=plan"},
      {"work dispatch 12 --mode Plan", "error: invalid_value"},
      {"work dispatch 12 --title T", "error: conflict"},
      {"work dispatch", "error: missing_argument"},
      {"work dispatch 12 --body B", "error: missing_argument"},
  });
}

TEST(CommandLines, ClaimDurationRefusalsSayWhy) {
  // A refusal's text carries the reason from the argument's own check, or the list of possible
  // values.
  check_refusals({
      {"work claim 1 --ttl 5h", "a claim lasts from 1 minute to 4 hours"},
      {"work claim 1 --ttl '30 m'", "`30 m` is not a duration: write it as 30m or 2h"},
      {"work dispatch 1 --mode x", "[possible values: plan, implement, review]"},
  });
  // An alias is accepted but never offered.
  std::string kinds = refusal({"session", "log", "x", "--kind", "tool"});
  // The offered values use canonical names; "tool" isn't one of them, so it is refused.
  EXPECT_NE(kinds.find("[possible values: note, prompt, message, tool_call, skill]"),
            std::string::npos)
      << kinds;
  EXPECT_EQ(kinds.find("tool-call"), std::string::npos) << kinds;
}

TEST(CommandRecords, WorkAndSessionRecords) {
  using Work = cli::Sub<"work", cli::WorkCommand>;
  // command_of returns the parsed Command variant. Each level is a Sub tagged by its name and is
  // unwrapped with std::get, which throws bad_variant_access if the parse took another branch.
  auto claim = std::get<cli::Sub<"claim", cli::WorkClaimArgs>>(
                   std::get<Work>(command_of("work claim 3 --ttl 4h")).args)
                   .args;
  EXPECT_EQ(claim.number, 3u);
  // 4h is stored as 240 minutes.
  EXPECT_EQ(claim.ttl, 240u);
  EXPECT_FALSE(claim.title.has_value());
  auto block = std::get<cli::Sub<"unblock", cli::WorkBlockArgs>>(
                   std::get<Work>(command_of("work unblock 7 --by 4 --by 3")).args)
                   .args;
  // Repeated --by values keep their command-line order.
  EXPECT_EQ(block.by, (std::vector<std::uint64_t>{4, 3}));
  // A subcommand without a record parses to a bare Sub holding only its name.
  EXPECT_TRUE(
      (std::holds_alternative<cli::Sub<"list">>(std::get<Work>(command_of("work list")).args)));
  auto dispatch = std::get<cli::Sub<"dispatch", cli::WorkDispatchArgs>>(
                      std::get<Work>(command_of("work dispatch --title T --handoff")).args)
                      .args;
  // mode stays unset when it isn't given.
  EXPECT_FALSE(dispatch.mode.has_value());
  EXPECT_TRUE(dispatch.handoff);

  using Session = cli::Sub<"session", cli::SessionCommand>;
  auto start = std::get<cli::Sub<"start", cli::SessionStartArgs>>(
                   std::get<Session>(command_of("session start")).args)
                   .args;
  // harness falls back to other, while the optional ids stay empty.
  EXPECT_EQ(start.harness, cli::Harness::other);
  EXPECT_FALSE(start.issue.has_value());
  EXPECT_FALSE(start.no_remember);
  auto list = std::get<cli::Sub<"list", cli::SessionListArgs>>(
                  std::get<Session>(command_of("session list")).args)
                  .args;
  EXPECT_FALSE(list.state.has_value());
  EXPECT_EQ(list.limit, 20u);
  auto touch = std::get<cli::Sub<"touch", cli::SessionTouchArgs>>(
                   std::get<Session>(command_of("session touch --pull 4 --pull 2")).args)
                   .args;
  EXPECT_EQ(touch.pull, (std::vector<std::uint64_t>{4, 2}));
  EXPECT_TRUE(touch.file.empty());
  // updates parses into the same record type as view, SessionViewArgs.
  EXPECT_TRUE((std::holds_alternative<cli::Sub<"updates", cli::SessionViewArgs>>(
      std::get<Session>(command_of("session updates")).args)));
}

}  // namespace
}  // namespace skiv::cli_test

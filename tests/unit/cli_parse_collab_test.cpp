// Command lines of auth, api, repo, status, why, browse, issue and pr against the real tree:
// what each parses to, and what the parser refuses (always with status 2).
#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "cli/cli.hpp"
#include "cli/parser.hpp"
#include "support/cli_cases.hpp"

namespace skiv::cli_test {
namespace {

// Boolean flags refuse an attached value (`--git=yes`). A short letter may exist on one subcommand
// but not on another: `-u` is unknown to `auth login` yet means user for logout. `git-credential`
// takes exactly one operation word and does not check it against a list.
TEST(CommandLines, AuthAndApi) {
  // A bare `--list` records an empty value, shown as `list=`, while a following word becomes its
  // value. Raw fields are kept whole even with several equals signs (labels[]=a=b), and a header
  // keeps its inner space. `--slurp` needs `--paginate`. `-X` and `--method` name one option, so
  // giving both is too_many_values.
  check({
      {"auth login", ""},
      {"auth login --with-token --git", "with_token git"},
      {"auth login --insecure-storage --no-browser", "insecure_storage no_browser"},
      {"auth login --git=yes", "error: unexpected_value"},
      {"auth login -u x", "error: unknown_argument"},
      {"auth logout -u alice", "user=alice"},
      {"auth token --user bob", "user=bob"},
      {"auth switch", ""},
      {"auth status --show-token", "show_token"},
      {"auth setup-git --dry-run", "dry_run"},
      {"auth git-credential get", "operation=get"},
      {"auth git-credential anything", "operation=anything"},
      {"auth git-credential", "error: missing_argument"},
      {"auth git-credential get store", "error: unexpected_value"},
      {"api", ""},
      {"api --list", "list="},
      {"api --list issue", "list=issue"},
      {"api list_issues -f state=closed -f labels[]=a=b",
       "endpoint=list_issues "
       "raw_field=state=closed,labels[]=a=b"},
      {"api /user -F n=1 -H 'Accept: text/plain' -H X:y -X PUT --input -",
       "endpoint=/user method=PUT field=n=1 header=Accept: text/plain,X:y input=-"},
      {"api create_issue --slurp", "error: missing_argument"},
      {"api create_issue --slurp --paginate", "endpoint=create_issue paginate slurp"},
      {"api x -i --silent", "endpoint=x include silent"},
      {"api x -X GET --method POST", "error: too_many_values"},
      {"api x y", "error: unexpected_value"},
  });
}

// Words after `--` go to git_flags, so `repo clone -- o/n` leaves the repository missing.
// `--public` and `--private` conflict in either order, and remote defaults to origin. A list limit
// may be zero or written with a plus. The workspace is a positional, so `--workspace` is unknown.
TEST(CommandLines, RepoStatusWhyBrowse) {
  // `status --json` is accepted but shows nothing in the description, and `why` knows only the
  // long `--ref`.
  check({
      {"repo view", ""},
      {"repo view o/n -w", "repository=o/n web"},
      {"repo view a b", "error: unexpected_value"},
      {"repo clone o/n", "repository=o/n"},
      {"repo clone o/n dir -- --depth 1", "repository=o/n directory=dir git_flags=--depth,1"},
      {"repo clone o/n -- -b main", "repository=o/n git_flags=-b,main"},
      {"repo clone -- o/n", "error: missing_argument"},
      {"repo clone o/n dir extra", "error: unexpected_value"},
      {"repo clone", "error: missing_argument"},
      {"repo create foo", "name=foo remote=origin"},
      {"repo create --private", "private remote=origin"},
      {"repo create --private --public", "error: conflict"},
      {"repo create --public --private", "error: conflict"},
      {"repo create ws/foo -d 'A thing' -c --source . --remote up",
       "name=ws/foo description=A thing clone source=. remote=up"},
      {"repo create --remote up", "remote=up"},
      {"repo list", "limit=20"},
      {"repo list -L 5", "limit=5"},
      {"repo list acme -q api --limit +7", "workspace=acme query=api limit=7"},
      {"repo list -L 0", "limit=0"},
      {"repo list -L five", "error: validation"},
      {"repo list --workspace acme", "error: unknown_argument"},
      {"status", ""},
      {"status --json", ""},
      {"status --limit 3", "error: unknown_argument"},
      {"status x", "error: unexpected_value"},
      {"why src/a.c:12 --ref v1.2", "target=src/a.c:12 reference=v1.2"},
      {"why README.md", "target=README.md"},
      {"why", "error: missing_argument"},
      {"why a -r x", "error: unknown_argument"},
      {"browse", ""},
      {"browse 12 --no-browser", "target=12 no_browser"},
      {"browse -s", "settings"},
      {"browse 12 --settings --issues --pulls --actions -b dev -n",
       "target=12 branch=dev settings issues pulls actions no_browser"},
      {"browse a b", "error: unexpected_value"},
  });
}

// State values must match exactly: a different letter case or a leading space fails. A label given
// twice is too_many_values for `issue list`, but `issue create` gathers repeats, duplicates kept.
// Numbers drop leading zeros and may reach 18446744073709551615, the largest 64-bit unsigned
// value; one more is refused.
TEST(CommandLines, Issue) {
  // The description lists fields in record order, not command-line order: `-F - -t T -b B` shows
  // title, body, then body_file. `not-planned` is written with a hyphen yet shown as not_planned,
  // and `--milestone` conflicts with `--remove-milestone`.
  check({
      {"issue list", "state=open limit=20"},
      {"issue list -s closed -l bug -m 3 -a @me -A bob -L +5",
       "state=closed label=bug milestone=3 assignee=@me author=bob limit=5"},
      {"issue list --state all", "state=all limit=20"},
      {"issue list -s merged", "error: invalid_value"},
      {"issue list -s Open", "error: invalid_value"},
      {"issue list -s ' open'", "error: invalid_value"},
      {"issue list -l a -l b", "error: too_many_values"},
      {"issue list -m x", "error: validation"},
      {"issue list -L=-1", "error: validation"},
      {"issue view 1 -c -w", "number=1 comments web"},
      {"issue view 0", "number=0"},
      {"issue view 007", "number=7"},
      {"issue view 18446744073709551615", "number=18446744073709551615"},
      {"issue view 18446744073709551616", "error: validation"},
      {"issue view x", "error: validation"},
      {"issue view", "error: missing_argument"},
      {"issue create", ""},
      {"issue create -l docs -l ui -a alice", "label=docs,ui assignee=alice"},
      {"issue create -l x -l x", "label=x,x"},
      {"issue create -F - -t T -b B -m 2 -w", "title=T body=B body_file=- milestone=2 web"},
      {"issue create --body ''", "body="},
      {"issue comment", ""},
      {"issue comment 4 -b hi", "number=4 body=hi"},
      {"issue comment 4 --body-file notes.md", "number=4 body_file=notes.md"},
      {"issue close 3", "number=3"},
      {"issue close 3 -r not-planned -c done", "number=3 reason=not_planned comment=done"},
      {"issue close 3 --reason completed", "number=3 reason=completed"},
      {"issue close 3 -r later", "error: invalid_value"},
      {"issue close", "error: missing_argument"},
      {"issue reopen 2 -c back", "number=2 comment=back"},
      {"issue reopen", "error: missing_argument"},
      {"issue edit 5 --add-label docs --remove-label docs",
       "number=5 add_label=docs "
       "remove_label=docs"},
      {"issue edit 5 --add-assignee a --add-assignee b --remove-assignee c -t T",
       "number=5 title=T add_assignee=a,b remove_assignee=c"},
      {"issue edit 5 --remove-milestone", "number=5 remove_milestone"},
      {"issue edit 5 -m 2", "number=5 milestone=2"},
      {"issue edit 5 --milestone 2 --remove-milestone", "error: conflict"},
      {"issue edit", "error: missing_argument"},
  });
}

// Short letters change meaning by subcommand. `-d` is draft for list and create but delete_branch
// for merge, and `-i` is issue for create but interval for checks. `--fail-fast` requires
// `--watch`, and `--color` takes any word, as `sometimes` shows.
TEST(CommandLines, Pr) {
  // `pr review` needs exactly one of approve, request-changes and comment. A body alone leaves
  // that choice missing, and giving two or three of them is a conflict.
  check({
      {"pr list", "state=open limit=20"},
      {"pr list -s merged -d -B main -l x -A @me",
       "state=merged base=main label=x author=@me "
       "draft limit=20"},
      {"pr list -s draft", "error: invalid_value"},
      {"pr view", ""},
      {"pr view 9 -c -w", "number=9 comments web"},
      {"pr create --fill --draft", "fill draft"},
      {"pr create -f -d --no-push -i 4 -H topic -B main -t T -b B",
       "title=T body=B base=main head=topic issue=4 fill draft no_push"},
      {"pr create -i x", "error: validation"},
      {"pr checkout 3", "number=3"},
      {"pr checkout 3 -f -b mine", "number=3 branch=mine force"},
      {"pr checkout", "error: missing_argument"},
      {"pr diff", "color=auto"},
      {"pr diff 2 --name-only --color sometimes", "number=2 name_only color=sometimes"},
      {"pr checks", "interval=10"},
      {"pr checks --watch --fail-fast", "watch fail_fast interval=10"},
      {"pr checks --fail-fast", "error: missing_argument"},
      {"pr checks -i 0", "interval=0"},
      {"pr checks 4 -w --interval 30", "number=4 watch interval=30"},
      {"pr review --approve", "approve"},
      {"pr review 3 -r -b 'Please split it'", "number=3 request_changes body=Please split it"},
      {"pr review --comment --body-file -", "comment body_file=-"},
      {"pr review --approve --comment", "error: conflict"},
      {"pr review -a -r -c", "error: conflict"},
      {"pr review --body x", "error: missing_argument"},
      {"pr review", "error: missing_argument"},
      {"pr merge -d", "delete_branch"},
      {"pr merge 5 --keep-issue-open --admin", "number=5 keep_issue_open admin"},
      {"pr ready --undo -s x", "summary=x undo"},
      {"pr comment 3 -b hi", "number=3 body=hi"},
      {"pr close", ""},
      {"pr reopen 7", "number=7"},
      {"pr close 7 8", "error: unexpected_value"},
  });
}

// Each refusal's message must contain the given text: the allowed values, the integer reader's
// reason, or the other argument involved. After `--`, `-1` reaches the number reader and fails on
// its minus sign.
TEST(CommandLines, RefusalsNameWhatIsWrong) {
  check_refusals({
      {"issue list -s merged", "[possible values: open, closed, all]"},
      {"pr list -s x", "[possible values: open, closed, merged, all]"},
      {"issue close 1 -r x", "[possible values: completed, not_planned]"},
      {"issue view -- -1", "invalid digit found in string"},
      {"issue view ''", "cannot parse integer from empty string"},
      {"repo list -L 99999999999999999999", "number too large to fit in target type"},
      {"repo create --public --private", "--private"},
      {"api x --slurp", "--paginate"},
      {"pr review", "<--approve|--request-changes|--comment>"},
  });
}

// The typed reading: shared records are one type, told apart by their alternative.
TEST(CommandRecords, SharedRecordsAndEmbeddedOnes) {
  using PrCmd = cli::Sub<"pr", cli::PrCommand>;
  using Close = cli::Sub<"close", cli::PrSelect>;
  using Reopen = cli::Sub<"reopen", cli::PrSelect>;
  // close and reopen share the PrSelect record but are different alternatives, so std::get by the
  // Close or Reopen alias tells which subcommand ran.
  auto close = std::get<PrCmd>(command_of("pr close 7")).args;
  auto reopen = std::get<PrCmd>(command_of("pr reopen 7")).args;
  EXPECT_EQ(std::get<Close>(close).args.number, 7u);
  EXPECT_EQ(std::get<Reopen>(reopen).args.number, 7u);
  // Without a number, the optional stays empty rather than holding zero.
  auto bare = std::get<PrCmd>(command_of("pr close")).args;
  EXPECT_FALSE(std::get<Close>(bare).args.number.has_value());

  using IssueCmd = cli::Sub<"issue", cli::IssueCommand>;
  // `-F f.md` lands in the embedded body_args record, alongside the issue's own fields.
  auto edit = std::get<cli::Sub<"edit", cli::IssueEditArgs>>(
                  std::get<IssueCmd>(command_of("issue edit 5 --remove-milestone -F f.md")).args)
                  .args;
  EXPECT_EQ(edit.number, 5u);
  // `--remove-milestone` sets only its own flag; milestone stays unset.
  EXPECT_FALSE(edit.milestone.has_value());
  EXPECT_TRUE(edit.remove_milestone);
  EXPECT_EQ(edit.body_args.body_file, "f.md");
  EXPECT_FALSE(edit.body_args.body.has_value());

  auto comment = std::get<cli::Sub<"comment", cli::CommentArgs>>(
                     std::get<IssueCmd>(command_of("issue comment 0 -b ''")).args)
                     .args;
  EXPECT_EQ(comment.number, 0u);  // present, unlike an absent number
  // An empty `-b ''` is a present empty string, not an absent body.
  EXPECT_EQ(comment.body_args.body, "");

  auto list = std::get<cli::Sub<"list", cli::IssueListArgs>>(
                  std::get<IssueCmd>(command_of("issue list -s closed")).args)
                  .args;
  EXPECT_EQ(list.state, cli::IssueState::closed);
  // limit keeps its default of 20 when only the state is given.
  EXPECT_EQ(list.limit, 20u);

  // `status` has its own StatusArgs alternative even though no options were typed.
  EXPECT_TRUE((std::holds_alternative<cli::Sub<"status", cli::StatusArgs>>(command_of("status"))));
  auto clone =
      std::get<cli::Sub<"clone", cli::RepoCloneArgs>>(
          std::get<cli::Sub<"repo", cli::RepoCommand>>(command_of("repo clone o/n -- -q")).args)
          .args;
  // Words after `--` become git flags even when they look like options, and the directory stays
  // absent.
  EXPECT_EQ(clone.git_flags, std::vector<std::string>{"-q"});
  EXPECT_FALSE(clone.directory.has_value());
}

}  // namespace
}  // namespace skiv::cli_test

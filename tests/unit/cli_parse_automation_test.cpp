// Command lines of run, workflow, secret, cache, deploy, logs, push, alias and completion
// against the real tree: what each parses to, and what the parser refuses (status 2).
#include <gtest/gtest.h>

#include <string_view>
#include <variant>

#include "cli/cli.hpp"
#include "cli/parser.hpp"
#include "support/cli_cases.hpp"

namespace skiv::cli_test {
namespace {

// Defaults appear in the description even when they are not typed (limit=20, interval=3, tail=60).
// A value with a leading plus is read as that number, so `--tail +5` gives tail=5, while a
// negative one is refused as a validation error.
TEST(CommandLines, Run) {
  // One short letter can mean different things in different subcommands: `-f` is failed for `run
  // logs` but unknown for `run rerun`, where `-j` and `--failed` also conflict. `run cancel` takes
  // at most one run.
  check({
      {"run list", "limit=20"},
      {"run list -w ci.yml -b main -e push -c abc --pr 3 -L 2",
       "workflow=ci.yml branch=main event=push commit=abc pr=3 limit=2"},
      {"run list --pr x", "error: validation"},
      {"run view", ""},
      {"run view 12 -j build --log --log-failed -w --exit-status",
       "run=12 job=build log log_failed web exit_status"},
      {"run watch", "interval=3"},
      {"run watch run_1 -i 0", "run=run_1 interval=0"},
      {"run logs", "tail=60"},
      {"run logs -f", "failed tail=60"},
      {"run logs 9 -j lint -n 0", "run=9 job=lint tail=0"},
      {"run logs --tail +5", "tail=5"},
      {"run logs --tail=-5", "error: validation"},
      {"run rerun -j 1 -d", "job=1 debug"},
      {"run rerun --failed -d", "failed debug"},
      {"run rerun -j 1 --failed", "error: conflict"},
      {"run rerun -f", "error: unknown_argument"},
      {"run cancel 42", "run=42"},
      {"run cancel", ""},
      {"run cancel 1 2", "error: unexpected_value"},
  });
}

// `--ref` on its own is refused as missing_argument, yet it parses next to `--yaml`, and `--web`
// conflicts with `--yaml`. Repeated `-f` and `-F` gather into separate lists, joined by commas in
// the order given.
TEST(CommandLines, WorkflowSecretCacheDeployLogs) {
  // Cache sort names must match exactly in their hyphenated form, so size_in_bytes is refused,
  // while deploy's `--source` and `-s` accept any word. In the last logs line the single quotes
  // keep a "b c" as one word, inner double quotes included.
  check({
      {"workflow list", "limit=50"},
      {"workflow list -a -L 3", "all limit=3"},
      {"workflow view ci.yml", "workflow=ci.yml"},
      {"workflow view --yaml --ref main", "yaml git_ref=main"},
      {"workflow view -y -g v1", "yaml git_ref=v1"},
      {"workflow view --ref main", "error: missing_argument"},
      {"workflow view --web --yaml", "error: conflict"},
      {"workflow view -w", "web"},
      {"workflow run release.yml --ref v1.4.0 -f channel=stable -f dry_run=true -F notes=@n.md",
       "workflow=release.yml git_ref=v1.4.0 raw_field=channel=stable,dry_run=true "
       "field=notes=@n.md"},
      {"workflow enable", ""},
      {"workflow disable ci.yml", "workflow=ci.yml"},
      {"secret list", ""},
      {"secret list -w acme -e prod", "workspace=acme env=prod"},
      {"secret set TOKEN -w acme --available-to workflows --available-to deployments --note n",
       "name=TOKEN workspace=acme available_to=workflows,deployments note=n"},
      {"secret set token -b v -e preview --brokered-host a.io --brokered-host b.io",
       "name=token body=v env=preview brokered_host=a.io,b.io"},
      {"secret set", "error: missing_argument"},
      {"secret set X --body-file f", "error: unknown_argument"},
      {"secret delete", "error: missing_argument"},
      {"secret delete X -e prod", "name=X env=prod"},
      {"cache list", "sort=last-accessed-at order=desc limit=30"},
      {"cache list --sort size-in-bytes --order asc", "sort=size-in-bytes order=asc limit=30"},
      {"cache list -k npm- -g refs/heads/main -S created-at -O desc -L 1",
       "key=npm- git_ref=refs/heads/main sort=created-at order=desc limit=1"},
      {"cache list --order up", "error: invalid_value"},
      {"cache list --sort size_in_bytes", "error: invalid_value"},
      {"cache usage", ""},
      {"cache usage --limit 3", "error: unknown_argument"},
      {"cache delete", "error: missing_argument"},
      {"cache delete npm-cache -g refs/heads/main", "entry=npm-cache git_ref=refs/heads/main"},
      {"deploy list", "limit=20"},
      {"deploy list --source anything -s odd -e prod",
       "env=prod state=odd source=anything "
       "limit=20"},
      {"deploy view", "error: missing_argument"},
      {"deploy view dep_1 -w", "id=dep_1 web"},
      {"logs", "limit=50"},
      {"logs -f", "follow limit=50"},
      {"logs --errors --state open", "errors state=open limit=50"},
      {"logs --state open", "state=open limit=50"},
      {"logs --errors --follow", "error: conflict"},
      {"logs -p acme/site -q 'a \"b c\"' -l error,fatal -e prod --service api -s 2h -L 5",
       "project=acme/site query=a \"b c\" level=error,fatal env=prod service=api since=2h "
       "limit=5"},
  });
}

// Chunk sizes are bytes with binary multipliers, and spaces are trimmed. 10240k is 10240 × 1024 =
// 10485760, ' 5 M ' is 5 × 1048576 = 5242880 (the floor), and 95MB is 95 × 1048576 = 99614720 (the
// ceiling). The default 94371840 is 90 × 1048576.
TEST(CommandLines, PushAliasCompletion) {
  // An image name and `--archive` conflict, and `--token-stdin` takes no value. `--` lets an alias
  // expansion start with a dash, and shell names are matched case-sensitively.
  check({
      {"push", "chunk_size=94371840"},
      {"push app:1 --as reg.io/a/app", "image=app:1 target=reg.io/a/app chunk_size=94371840"},
      {"push --archive app.tar --token-stdin", "chunk_size=94371840 token_stdin archive=app.tar"},
      {"push app --archive app.tar", "error: conflict"},
      {"push --chunk-size 10240k", "chunk_size=10485760"},
      {"push --chunk-size ' 5 M '", "chunk_size=5242880"},
      {"push --chunk-size 95MB", "chunk_size=99614720"},
      {"push --chunk-size 0.5g", "error: validation"},
      {"push --chunk-size 4MB", "error: validation"},
      {"push --chunk-size lots", "error: validation"},
      {"push --token-stdin=yes", "error: unexpected_value"},
      {"push -a x", "error: unknown_argument"},
      {"alias set co 'pr checkout'", "name=co expansion=pr checkout"},
      {"alias set x -- -v", "name=x expansion=-v"},
      {"alias set x -v", "error: unknown_argument"},
      {"alias set co", "error: missing_argument"},
      {"alias list", ""},
      {"alias list x", "error: unexpected_value"},
      {"alias delete co", "name=co"},
      {"alias delete", "error: missing_argument"},
      {"completion zsh", "shell=zsh"},
      {"completion powershell", "shell=powershell"},
      {"completion PowerShell", "error: invalid_value"},
      {"completion tcsh", "error: invalid_value"},
      {"completion", "error: missing_argument"},
  });
}

// Each refusal names its reason. 0.5g comes to 0.5 × 1073741824 = 536870912 bytes, which is over
// the 99614720 ceiling and so draws the at-most message. A bare 90 counts as 90 bytes and falls
// under the 5242880 floor.
TEST(CommandLines, ChunkSizeAndShellRefusalsSayWhy) {
  // A closed set of values is listed in its own order, so cache sort names are not alphabetical.
  check_refusals({
      {"push --chunk-size 0.5g",
       "A chunk may be at most 95MiB (99614720 bytes), to stay under the 100 MB a request may "
       "carry."},
      {"push --chunk-size 90", "A chunk must be at least 5MiB (5242880 bytes)."},
      {"push --chunk-size 1.2.3MB", "`1.2.3MB` is not a size, like 90MB"},
      {"completion tcsh", "[possible values: bash, elvish, fish, powershell, zsh]"},
      {"cache list --order up", "[possible values: asc, desc]"},
      {"cache list --sort x", "[possible values: last-accessed-at, created-at, size-in-bytes]"},
  });
  // Bytes that are not UTF-8 never reach the size reader.
  EXPECT_EQ(parsed({"push", "--chunk-size",
                    "9\xff"
                    "0MB"}),
            "error: invalid_utf8");
}

TEST(CommandRecords, PushAndPayloadlessSubcommands) {
  // std::get throws if the line parsed to another alternative, so a wrong dispatch fails the test
  // instead of reading the wrong record.
  auto push =
      std::get<cli::Sub<"push", cli::PushArgs>>(command_of("push --archive 'a b.tar'")).args;
  // The quoted archive name reaches the record as one path with its space kept.
  EXPECT_EQ(push.archive, std::filesystem::path("a b.tar"));
  // The chunk size was not typed, yet the typed record still holds its default, not only the
  // description.
  EXPECT_EQ(push.chunk_size, 94371840u);
  EXPECT_FALSE(push.image.has_value());
  EXPECT_FALSE(push.token_stdin);

  // A subcommand without arguments is a bare Sub carrying only a name, so its presence is all the
  // variant records.
  auto cache = std::get<cli::Sub<"cache", cli::CacheCommand>>(command_of("cache usage")).args;
  EXPECT_TRUE((std::holds_alternative<cli::Sub<"usage">>(cache)));
  auto alias = std::get<cli::Sub<"alias", cli::AliasCommand>>(command_of("alias list")).args;
  EXPECT_TRUE((std::holds_alternative<cli::Sub<"list">>(alias)));
  // This takes two levels of std::get: first the cache command, then its list alternative.
  auto sorted = std::get<cli::Sub<"list", cli::CacheListArgs>>(
                    std::get<cli::Sub<"cache", cli::CacheCommand>>(command_of("cache list")).args)
                    .args;
  // Defaults arrive as enum values that match the text forms last-accessed-at and desc.
  EXPECT_EQ(sorted.sort, cli::CacheSort::last_accessed_at);
  EXPECT_EQ(sorted.order, cli::Order::desc);
  auto shell =
      std::get<cli::Sub<"completion", cli::CompletionArgs>>(command_of("completion fish")).args;
  EXPECT_EQ(shell.shell, cli::Shell::fish);
}

}  // namespace
}  // namespace skiv::cli_test

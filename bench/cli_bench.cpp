// Start-up work of every run: building the command tree, parsing the arguments and reading
// them into records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "cli/cli.hpp"
#include "cli/parser.hpp"
#include "cli/record.hpp"

namespace {

using namespace skiv::cli;

// Each iteration builds the whole tree with no argument line to steer it; DoNotOptimize keeps the
// result alive so the construction cannot be dropped.
void BM_BuildTree(benchmark::State& state) {
  for (auto _ : state) {
    CommandNode tree = Cli::command_tree();
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_BuildTree);

// What a run builds: the root, and the one top-level command its line names.
void BM_BuildTreeForALine(benchmark::State& state) {
  // Only "issue" is a top-level command here; "list" and the option after it belong to it.
  std::vector<std::string> args{"skiv", "issue", "list", "--label", "bug"};
  for (auto _ : state) {
    CommandNode tree = Cli::command_tree(args);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_BuildTreeForALine);

// The tree is built once outside the loop, so only parse and Cli::read are timed.
void BM_ParseAndReadRoot(benchmark::State& state) {
  CommandNode tree = Cli::command_tree();
  // Every word before "status" is a root option with its value, so parsing covers the root's
  // options and then one command with nothing after it.
  std::vector<std::string> args{"skiv", "-R", "octo/cat", "--hostname", "skiv.dev",
                                "--json", "number,title", "--jq", ".[]", "status"};
  for (auto _ : state) {
    auto matches = parse(tree, args);
    auto cli = Cli::read(*matches);
    benchmark::DoNotOptimize(cli);
  }
}
BENCHMARK(BM_ParseAndReadRoot);

// A command of the shape of `issue edit`, given a long line: every repeatable option many
// times, clustered short flags and values after "--".
struct EditArgs {
  static constexpr std::string_view name = "EditArgs";
  std::uint64_t number = 0;
  std::vector<std::string> add_label;
  std::vector<std::uint64_t> by;
  std::optional<IssueState> state;
  bool web = false;
  bool comments = false;
  std::vector<std::string> rest;
  // Fields register by member pointer. number is a required positional; the vector fields take a
  // value at each use; -c and -w can be clustered as "-cw"; rest is marked last so the words after
  // "--" go there.
  static void define(Def<EditArgs>& d) {
    d.positional(&EditArgs::number, "number").required();
    d.option(&EditArgs::add_label, "add_label").short_name('l');
    d.option(&EditArgs::by, "by");
    d.option(&EditArgs::state, "state").short_name('s');
    d.option(&EditArgs::web, "web").short_name('w');
    d.option(&EditArgs::comments, "comments").short_name('c');
    d.positional(&EditArgs::rest, "rest").last();
  }
};

void BM_ParseLongLine(benchmark::State& state) {
  CommandNode tree = Cli::command_tree();
  // The tree is marked finished and so are its subcommands; all the flags are cleared so that
  // finish, called once edit is appended, runs over the whole tree again.
  tree.finished = false;
  tree.subcommands.push_back(command<EditArgs>("edit", "Edit"));
  for (auto& sub : tree.subcommands) sub.finished = false;
  finish(tree);
  std::vector<std::string> args{"skiv", "--json", "-R", "octo/cat", "edit", "42", "-cw", "-s", "closed"};
  // Range N adds 3N words: an attached value and a separate one. With the 9 base words, "--" and N
  // trailing words, Arg(10) gives 50 words and Arg(100) gives 410.
  for (int i = 0; i < state.range(0); ++i) {
    args.push_back("--add-label=label-" + std::to_string(i));
    args.push_back("--by");
    args.push_back(std::to_string(1000 + i));
  }
  args.push_back("--");
  // The words start with "--" but come after the "--" separator, so they must reach rest as
  // positionals, not be parsed as options.
  for (int i = 0; i < state.range(0); ++i) args.push_back("--word-" + std::to_string(i));
  for (auto _ : state) {
    auto matches = parse(tree, args);
    if (!matches) state.SkipWithError(matches.error().text.c_str());
    // The matches are moved into a local Matches so read_choice gets a modifiable object; each
    // iteration parses afresh.
    Matches copy = std::move(*matches);
    // A variant of one alternative, so the choice has to resolve to "edit".
    auto record = read_choice<std::variant<Sub<"edit", EditArgs>>>(copy);
    benchmark::DoNotOptimize(record);
  }
  // Items are words on the line, so the reported rate is words per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(args.size()));
}
BENCHMARK(BM_ParseLongLine)->Arg(10)->Arg(100);

}  // namespace

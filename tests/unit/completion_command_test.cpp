// The `completion` command's operation: the tree renamed and finished, the script written,
// and a failed write reported.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli.hpp"
#include "cli/completion_script.hpp"
#include "cli/parser.hpp"
#include "commands/completion.hpp"

namespace skiv {
namespace {

using cli::Shell;

// For each shell, run gets the full command tree renamed as a program file might be, the name
// "skiv", and a writer that collects text. The output must register completion under "skiv", hold
// nothing of the file name, and equal the script made from a tree finished under its usual name.
// So run renames the tree and finishes it before writing.
TEST(CompletionCommand, WritesTheScriptOfTheFinishedTreeUnderTheGivenName) {
  const struct {
    Shell shell;
    std::string registers;
  } kCases[] = {
      {Shell::bash, "complete -F _skiv 'skiv'\n"},
      {Shell::elvish, "set edit:completion:arg-completer['skiv'] = {|@words|"},
      {Shell::fish, "complete -c skiv -f -a '(__fish_skiv_complete)'\n"},
      {Shell::powershell, "Register-ArgumentCompleter -Native -CommandName 'skiv' -ScriptBlock {"},
      {Shell::zsh, "    compdef _skiv 'skiv'\n"},
  };
  for (const auto& c : kCases) {
    auto tree = cli::Cli::command_tree();
    tree.name = "skiv-0.3.3-linux";  // the name of the program's file
    std::string written;
    auto status = commands::completion::run(c.shell, tree, "skiv", [&](std::string_view text) {
      written += text;
      // An empty Status is success, so run goes on writing.
      return Status{};
    });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_NE(written.find(c.registers), std::string::npos) << written.substr(0, 300);
    // The file name must not leak anywhere into the script.
    EXPECT_EQ(written.find("skiv-0.3.3-linux"), std::string::npos);

    auto expected_tree = cli::Cli::command_tree();
    cli::finish(expected_tree);
    std::string expected =
        c.shell == Shell::bash     ? cli::completion::bash_script(expected_tree)
        : c.shell == Shell::elvish ? cli::completion::elvish_script(expected_tree)
        : c.shell == Shell::fish   ? cli::completion::fish_script(expected_tree)
        : c.shell == Shell::zsh    ? cli::completion::zsh_script(expected_tree)
                                   : cli::completion::powershell_script(expected_tree);
    EXPECT_EQ(written, expected);
  }
}

// A bare, unfinished group tree with one subcommand. After run it is marked finished and named
// "skiv". The script holds the help and version options, the subcommand under the new name, and
// the help subcommand that finishing adds to groups.
TEST(CompletionCommand, FinishesTheTreeItIsGiven) {
  cli::CommandNode tree;
  tree.name = "other";
  tree.group = true;
  tree.subcommands.push_back(cli::CommandNode{.name = "sub", .about = "A subcommand"});
  std::string written;
  auto status = commands::completion::run(Shell::bash, tree, "skiv", [&](std::string_view text) {
    written += text;
    return Status{};
  });
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(tree.finished);
  EXPECT_EQ(tree.name, "skiv");
  for (const auto* word : {"'--help'", "'-V'", "'skiv sub'", "'skiv help'"}) {
    EXPECT_NE(written.find(word), std::string::npos) << word;
  }
}

// A writer error is wrapped as "Could not write the completion script: " plus its message, keeps
// kind Failed, and stays loud.
TEST(CompletionCommand, AFailedWriteIsAFailure) {
  auto tree = cli::Cli::command_tree();
  auto status = commands::completion::run(Shell::zsh, tree, "skiv", [](std::string_view) -> Status {
    return std::unexpected(Error::failed("No space left on device"));
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().kind, ErrorKind::Failed);
  EXPECT_FALSE(status.error().quiet);
  EXPECT_EQ(status.error().message, "Could not write the completion script: No space left on device");
}

// A quiet error from the writer, as for a closed pipe, comes back unchanged: not wrapped and not
// made loud.
TEST(CompletionCommand, AReaderThatWentAwayComesBackAsTheWriterSaidIt) {
  auto tree = cli::Cli::command_tree();
  const Error gone{"Broken pipe", true, ErrorKind::Failed};
  auto status = commands::completion::run(Shell::fish, tree, "skiv", [&](std::string_view) -> Status {
    return std::unexpected(gone);
  });
  ASSERT_FALSE(status.has_value());
  EXPECT_TRUE(status.error().quiet);
  EXPECT_EQ(status.error().message, "Broken pipe");
}

}  // namespace
}  // namespace skiv

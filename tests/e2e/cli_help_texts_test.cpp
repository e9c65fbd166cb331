// The help of sample commands exactly as a user reads it: texts, value names, defaults,
// possible values (never an alias), included options at their rows, after-help texts, the
// hidden credential helper, and the width cap on a wide terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace skiv::test::cli_help_texts_e2e {
namespace {

// The tail shared by every command's help: the global options, then the Output group. SKIV_REPO
// shows an empty value because the sandbox leaves it unset. SKIV_DEFAULT_HOST and
// SKIV_EXAMPLE_HOST are joined in as adjacent string literals.
const std::string kGlobals =
    "  -R, --repo <[HOST/]OWNER/NAME>  The repository, as [HOST/]OWNER/NAME, instead of the "
    "current\n"
    "                                  directory's [env: SKIV_REPO=]\n"
    "      --hostname <HOST>           The skiv host, such as " SKIV_DEFAULT_HOST
    " or " SKIV_EXAMPLE_HOST
    "\n"
    "  -h, --help                      Print help\n"
    "  -V, --version                   Print version\n"
    "\n"
    "Output:\n"
    "      --json [<FIELDS>]           Print JSON: every field, or only the comma-separated "
    "FIELDS\n"
    "      --jq <EXPRESSION>           Run a jq expression over the JSON and print what it gives\n";

// Runs the command with --help appended, in a fresh Sandbox; a successful help must leave stderr
// empty.
std::string help_of(const std::vector<std::string>& command) {
  Sandbox box;
  std::vector<std::string> args = command;
  args.push_back("--help");
  auto r = box.run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(CommandHelp, IssueList) {
  // An option with no help text shows only its bracketed notes, at the help column. The line
  // breaks inside string literals only split the source, not the output.
  EXPECT_EQ(help_of({"issue", "list"}),
            "List issues\n"
            "\n"
            "Usage: skiv issue list [OPTIONS]\n"
            "\n"
            "Options:\n"
            "  -s, --state <STATE>             [default: open] [possible values: open, closed, "
            "all]\n"
            "  -l, --label <LABEL>             Only issues with this label\n"
            "  -m, --milestone <MILESTONE>     Only issues in the milestone of this number\n"
            "  -a, --assignee <ASSIGNEE>       Only issues assigned to this person (@me for you)\n"
            "  -A, --author <AUTHOR>           Only issues opened by this person (@me for you)\n"
            "  -L, --limit <LIMIT>             [default: 20]\n" +
                kGlobals);
}

TEST(CommandHelp, SharedOptionsStandAtTheirRow) {
  // --approve and --request-changes have no help text, so their rows end right after the names;
  // the included body options still sit in their declared places.
  EXPECT_EQ(help_of({"pr", "review"}),
            "Approve a pull request, or ask for changes\n"
            "\n"
            "Usage: skiv pr review [OPTIONS] [NUMBER]\n"
            "\n"
            "Arguments:\n"
            "  [NUMBER]\n"
            "\n"
            "Options:\n"
            "  -a, --approve\n"
            "  -r, --request-changes\n"
            "  -c, --comment                   Comment without approving or asking for changes\n"
            "  -b, --body <BODY>               The text. Markdown\n"
            "  -F, --body-file <FILE>          Read the text from a file, or - for stdin\n" +
                kGlobals);
}

TEST(CommandHelp, AfterHelpTexts) {
  // Long help lines wrap before 100 columns, and each continuation is indented to the help column;
  // the wrap can split "[default: 90MB]" across lines. The after-help text follows kGlobals after
  // an empty line.
  EXPECT_EQ(help_of({"push"}),
            "Push a local container image to skiv's registry, in chunks\n"
            "\n"
            "Usage: skiv push [OPTIONS] [IMAGE]\n"
            "\n"
            "Arguments:\n"
            "  [IMAGE]                         The local image, [REGISTRY/]NAME[:TAG]\n"
            "\n"
            "Options:\n"
            "      --as <ADDRESS>              Where to push, when the image's own name is not "
            "an address on\n"
            "                                  " SKIV_DEFAULT_HOST
            ". The tag defaults to latest\n"
            "      --chunk-size <SIZE>         How much of a layer each request carries: 5MB to "
            "95MB [default:\n"
            "                                  90MB]\n"
            "      --token-stdin               Read the skiv token from stdin\n"
            "      --archive <FILE>            Push a tarball `docker save` wrote, instead of "
            "asking docker for\n"
            "                                  the image\n" +
                kGlobals +
                "\n"
                "The token is the first of: --token-stdin, SKIV_TOKEN, the account `skiv auth "
                "login`\n"
                "signed in for the registry's host, or what `docker login " SKIV_DEFAULT_HOST
                "` stored.\n");
  // An empty line, then the text: after the option list that makes two.
  std::string claim = help_of({"work", "claim"});
  // Only the end of the work claim help is pinned, from the last line of kGlobals through the
  // examples.
  EXPECT_TRUE(claim.ends_with(
      "print what it gives\n"
      "\n"
      "\n"
      "With --title instead of a number, a new issue is opened and claimed in one step, and the\n"
      "current session is attached to it: for work that became a change others should know "
      "about.\n"
      "Examples:\n"
      "  skiv work claim 12 --note \"Rewriting the retry loop\"\n"
      "  skiv work claim --title \"Preview builds time out on large repositories\"\n"))
      << claim;
  // The usage line carries the trailing "[-- <GIT_FLAGS>...]" for flags passed on to git clone.
  EXPECT_NE(help_of({"repo", "clone"})
                .find("Usage: skiv repo clone [OPTIONS] <REPOSITORY> [DIRECTORY] [-- "
                      "<GIT_FLAGS>...]\n"),
            std::string::npos);
}

TEST(CommandHelp, TheCredentialHelperIsLeftOutOfTheList) {
  // The hidden git-credential subcommand is absent from Commands, and the generated help
  // subcommand is listed last.
  EXPECT_EQ(help_of({"auth"}),
            "Sign in, sign out, and set git up to use skiv's credentials\n"
            "\n"
            "Usage: skiv auth [OPTIONS] <COMMAND>\n"
            "\n"
            "Commands:\n"
            "  login      Sign in to a skiv host\n"
            "  logout     Sign out of an account on a host\n"
            "  status     Show which accounts are signed in, and whether their tokens work\n"
            "  token      Print the token in use, for another program\n"
            "  switch     Make another signed-in account on a host the active one\n"
            "  setup-git  Make git use skiv's credentials for pushing and fetching over HTTPS\n"
            "  help       Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n" +
                kGlobals);
  // It still has its own help, as any command.
  EXPECT_TRUE(help_of({"auth", "git-credential"})
                  .starts_with("The git credential helper `setup-git` installs. Git runs it\n"));
}

TEST(CommandHelp, EnumValuesWithHelpAreListedWithoutTheirAliases) {
  // Because a value of this enum has help, the long form is used: the default on its own line,
  // then each value on its own line, with skill's help after a colon.
  std::string log = help_of({"session", "log"});
  EXPECT_NE(log.find("  -k, --kind <KIND>\n"
                     "          [default: note]\n"
                     "\n"
                     "          Possible values:\n"
                     "          - note\n"
                     "          - prompt\n"
                     "          - message\n"
                     "          - tool_call\n"
                     "          - skill: A skill the session used: give its name\n"),
            std::string::npos)
      << log;
  // The alias tool-call of tool_call must not show up anywhere in the help.
  EXPECT_EQ(log.find("tool-call"), std::string::npos);
  std::string close = help_of({"issue", "close"});
  // issue close's values have no help, so they stay inline in brackets, again without the
  // not-planned alias.
  EXPECT_NE(close.find("[possible values: completed, not_planned]"), std::string::npos) << close;
  EXPECT_EQ(close.find("not-planned"), std::string::npos);
}

TEST(CommandHelp, AWideTerminalStillGetsAHundredColumns) {
  Sandbox box;
  // Commands with long help texts, run at a width of 200: each line must still fit in 100 columns.
  for (std::vector<std::string> args : {std::vector<std::string>{"pr", "create", "--help"},
                                        {"session", "start", "--help"},
                                        {"work", "dispatch", "--help"}}) {
    auto r = box.run(args, {{"COLUMNS", "200"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      // A last line without a newline is measured too.
      if (end == std::string::npos) end = r.out.size();
      std::string line = r.out.substr(start, end - start);
      // Columns are characters; "…" is three bytes and one column.
      std::size_t columns = 0;
      // A byte whose top two bits are 10 continues a UTF-8 character, so only the other bytes are
      // counted, one per character.
      for (unsigned char c : line) columns += (c & 0xC0) != 0x80;
      EXPECT_LE(columns, 100u) << args[0] << " " << args[1] << ": " << line;
      start = end + 1;
    }
  }
}

}  // namespace
}  // namespace skiv::test::cli_help_texts_e2e

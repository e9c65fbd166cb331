// The whole finished command tree: invariants every command must keep, the order of the parsed
// choices against the help order, and the help texts as a user reads them.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cli/cli.hpp"
#include "cli/help.hpp"
#include "support/cli_cases.hpp"
#include "textutil.hpp"

namespace skiv::cli_test {
namespace {

using cli::Arg;
using cli::CommandNode;
using Path = std::vector<const CommandNode*>;

// Joins the node names of a path with single blanks, as in "skiv auth git-credential", to label
// failures.
std::string path_name(const Path& path) {
  std::string out;
  for (auto* node : path) out += (out.empty() ? "" : " ") + node->name;
  return out;
}

// Every command of the tree, the root first, without the parser's `help` subcommands.
std::vector<Path> all_commands() {
  std::vector<Path> out;
  // walk takes its path by value and extends a copy for each child, so sibling branches never
  // share nodes. Declaring it as a std::function lets the lambda call itself, and a node is
  // recorded before its children.
  std::function<void(Path)> walk = [&](Path path) {
    out.push_back(path);
    for (auto& sub : path.back()->subcommands) {
      // Help subcommands are neither recorded nor descended into.
      if (sub.help_command) continue;
      Path deeper = path;
      deeper.push_back(&sub);
      walk(deeper);
    }
  };
  walk({&tree()});
  return out;
}

bool ends_in_full_stop(const std::string& text) {
  // A trailing ellipsis doesn't count as a full stop, so "Wait..." passes where "Done." fails.
  return text.ends_with('.') && !text.ends_with("...");
}

TEST(CommandTreeInvariants, NamesAreUniqueWithinEachCommand) {
  for (auto& path : all_commands()) {
    const CommandNode& node = *path.back();
    // The sets are rebuilt for each command, so a name may repeat across commands but not within
    // one; insert's second is false on a duplicate.
    std::set<std::string> ids, longs;
    std::set<char> shorts;
    for (const Arg& arg : node.args) {
      EXPECT_TRUE(ids.insert(arg.id).second) << path_name(path) << ": id " << arg.id;
      if (!arg.long_name.empty()) {
        EXPECT_TRUE(longs.insert(arg.long_name).second)
            << path_name(path) << ": --" << arg.long_name;
      }
      // A short_name of 0 means the argument has no short form.
      if (arg.short_name != 0) {
        EXPECT_TRUE(shorts.insert(arg.short_name).second)
            << path_name(path) << ": -" << arg.short_name;
      }
    }
    // The parser's help and version options, and the global ones, are there under their names.
    for (auto name : {"help", "version", "repo", "hostname", "json", "jq"}) {
      // These names must be present on every command, the root included, so they also take part in
      // the uniqueness check above.
      EXPECT_TRUE(longs.contains(name)) << path_name(path) << ": --" << name;
    }
    for (char c : {'h', 'V', 'R'}) EXPECT_TRUE(shorts.contains(c)) << path_name(path) << ": -" << c;
  }
}

TEST(CommandTreeInvariants, DefaultsPassTheirOwnChecks) {
  std::size_t defaults = 0;
  for (auto& path : all_commands()) {
    for (const Arg& arg : path.back()->args) {
      if (!arg.default_value) continue;
      ++defaults;
      const std::string& text = *arg.default_value;
      if (arg.parse) {
        // The argument's own parse function runs on its default text, just as it would on a typed
        // value.
        EXPECT_TRUE(arg.parse(text).has_value()) << path_name(path) << " " << arg.id << "=" << text;
      }
      if (!arg.possible.empty()) {
        // An enum's default is written by the value's name, never an alias.
        bool named = false;
        for (auto& v : arg.possible) named = named || v.name == text;
        EXPECT_TRUE(named) << path_name(path) << " " << arg.id << "=" << text;
      }
    }
  }
  // 7 x limit 20, 2 x limit 50, limit 30, tail, two intervals, two states, order, sort,
  // harness, kind, remote, color, chunk size.
  EXPECT_EQ(defaults, 22u);
}

TEST(CommandTreeInvariants, ConstraintsNameArgumentsOfTheSameCommand) {
  for (auto& path : all_commands()) {
    const CommandNode& node = *path.back();
    auto known = [&](const std::string& id) {
      const Arg* arg = node.find_arg(id);
      // A constraint may only name a plain argument declared on this same command, neither a
      // builtin nor one propagated from a parent.
      return arg != nullptr && arg->builtin == Arg::Builtin::none && !arg->propagated;
    };
    for (const Arg& arg : node.args) {
      for (auto& id : arg.conflicts) EXPECT_TRUE(known(id)) << path_name(path) << ": " << id;
      for (auto& id : arg.requires_) EXPECT_TRUE(known(id)) << path_name(path) << ": " << id;
      // A required argument may not also carry a default.
      EXPECT_FALSE(arg.required && arg.default_value) << path_name(path) << ": " << arg.id;
    }
    for (auto& group : node.groups) {
      for (auto& id : group.members) {
        EXPECT_TRUE(known(id)) << path_name(path) << ": group " << group.id << " " << id;
      }
    }
  }
}

TEST(CommandTreeInvariants, TextsFollowTheHouseStyle) {
  for (auto& path : all_commands()) {
    const CommandNode& node = *path.back();
    EXPECT_FALSE(node.about.empty()) << path_name(path);
    // An about text is a single non-empty line.
    EXPECT_EQ(node.about.find('\n'), std::string::npos) << path_name(path);
    // Only the root's about text is a sentence with a full stop.
    EXPECT_EQ(ends_in_full_stop(node.about), path.size() == 1) << path_name(path);
    EXPECT_FALSE(node.after_help.ends_with('\n')) << path_name(path);
    for (const Arg& arg : node.args) {
      // Argument help is one line with no closing full stop.
      EXPECT_FALSE(ends_in_full_stop(arg.help)) << path_name(path) << ": " << arg.id;
      EXPECT_EQ(arg.help.find('\n'), std::string::npos) << path_name(path) << ": " << arg.id;
      // A value name of a value-taking argument has no lowercase ASCII letter, as in NUMBER or
      // [HOST/]OWNER/NAME.
      if (arg.takes_value()) {
        for (char c : arg.value_name) {
          EXPECT_FALSE(c >= 'a' && c <= 'z') << path_name(path) << ": " << arg.value_name;
        }
      }
    }
  }
}

TEST(CommandTreeInvariants, OnlyTheCredentialHelperIsHidden) {
  std::vector<std::string> hidden;
  for (auto& path : all_commands()) {
    if (path.back()->hidden) hidden.push_back(path_name(path));
    // Groups at the top only: no subcommand has subcommands of its own.
    if (path.size() == 3) {
      // A path of three is root, group and subcommand, so nothing is nested deeper.
      EXPECT_TRUE(path.back()->subcommands.empty()) << path_name(path);
    }
    // The group flag is set exactly when a node has subcommands.
    EXPECT_EQ(path.back()->group, !path.back()->subcommands.empty()) << path_name(path);
  }
  // Exactly one command is hidden, compared by its full path.
  EXPECT_EQ(hidden, std::vector<std::string>{"skiv auth git-credential"});
}

// Lists the name member of each alternative of variant V in order. It expands an index sequence
// over variant_size_v inside an immediately invoked template lambda.
template <class V>
std::vector<std::string> alternatives() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<std::string>{std::string(std::variant_alternative_t<I, V>::name)...};
  }
  (std::make_index_sequence<std::variant_size_v<V>>{});
}

// An empty group stands for the root, and an unknown group gives an empty list, which then fails
// against its expected names.
std::vector<std::string> subcommands(std::string_view group) {
  const CommandNode* node = group.empty() ? &tree() : tree().find_subcommand(group);
  std::vector<std::string> out;
  if (node == nullptr) return out;
  for (auto& sub : node->subcommands) {
    if (!sub.help_command) out.push_back(sub.name);
  }
  return out;
}

TEST(CommandTreeInvariants, ChoicesFollowTheHelpOrder) {
  // The alternatives of each variant must come in the same order as that node's subcommands, so
  // parsed choices line up with the help listing.
  const std::pair<std::string_view, std::vector<std::string>> kChoices[] = {
      {"", alternatives<cli::Command>()},
      {"auth", alternatives<cli::AuthCommand>()},
      {"repo", alternatives<cli::RepoCommand>()},
      {"issue", alternatives<cli::IssueCommand>()},
      {"pr", alternatives<cli::PrCommand>()},
      {"run", alternatives<cli::RunCommand>()},
      {"workflow", alternatives<cli::WorkflowCommand>()},
      {"secret", alternatives<cli::SecretCommand>()},
      {"cache", alternatives<cli::CacheCommand>()},
      {"deploy", alternatives<cli::DeployCommand>()},
      {"session", alternatives<cli::SessionCommand>()},
      {"work", alternatives<cli::WorkCommand>()},
      {"alias", alternatives<cli::AliasCommand>()},
  };
  std::size_t groups = 0;
  for (auto& [group, names] : kChoices) {
    EXPECT_EQ(subcommands(group), names) << "skiv " << group;
    if (!group.empty()) ++groups;
  }
  // Every group of the tree has its choice above.
  std::size_t tree_groups = 0;
  // Counting the root's group children catches a group added to the tree without a row above.
  for (auto& sub : tree().subcommands) tree_groups += sub.group ? 1 : 0;
  EXPECT_EQ(groups, tree_groups);
  // The root has 19 visible subcommands, groups and plain commands together.
  EXPECT_EQ(subcommands("").size(), 19u);
}

TEST(CommandTreeInvariants, RecordsNameTheirGroups) {
  auto groups_of = [](std::string_view line) {
    const CommandNode* node = &tree();
    // Every word must name an existing subcommand of the node reached so far, because the node
    // found is used without a null check.
    for (auto& w : words(std::string(line))) node = node->find_subcommand(w);
    std::string out;
    for (auto& g : node->groups) {
      // Each group is rendered as its id, then "!" if required and "*" if multiple, then its
      // members in braces.
      out +=
          (out.empty() ? "" : " ") + g.id + (g.required ? "!" : "") + (g.multiple ? "*" : "") + "{";
      for (std::size_t i = 0; i < g.members.size(); ++i) out += (i ? "," : "") + g.members[i];
      out += "}";
    }
    return out;
  };
  // A record's own group names its own arguments and constrains nothing ("*": several may be
  // given); a record that includes another has an empty one.
  EXPECT_EQ(groups_of("issue list"), "IssueListArgs*{state,label,milestone,assignee,author,limit}");
  EXPECT_EQ(groups_of("issue create"), "BodyArgs*{body,body_file} IssueCreateArgs*{}");
  EXPECT_EQ(groups_of("pr comment"), "BodyArgs*{body,body_file} CommentArgs*{}");
  EXPECT_EQ(groups_of("secret delete"), "SecretScope*{workspace,env} SecretDeleteArgs*{}");
  EXPECT_EQ(groups_of("alias set"), "AliasSetArgs*{name,expansion}");
  // "!": required; without "*": only one member.
  EXPECT_NE(groups_of("pr review").find("verdict!{approve,request_changes,comment}"),
            std::string::npos);
  EXPECT_NE(groups_of("work claim").find("which!{number,title}"), std::string::npos);
  EXPECT_NE(groups_of("session touch").find("what!*{file,commit,branch,pull,issue}"),
            std::string::npos);
}

TEST(CommandHelp, NoLineIsWiderThanAHundredColumnsAndNoAliasIsListed) {
  for (auto& path : all_commands()) {
    // At width 200, the 100-column limit tested below comes from the help layout, not the terminal
    // width.
    std::string text = cli::help_text(path, 200);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      // The last line may have no line feed after it.
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + start, end - start);
      EXPECT_LE(textutil::char_count(line), 100u) << path_name(path) << ": " << line;
      start = end + 1;
    }
    for (const Arg& arg : path.back()->args) {
      for (auto& value : arg.possible) {
        for (auto& alias : value.aliases) {
          // A plain substring search: an alias may not appear anywhere in the text.
          EXPECT_EQ(text.find(alias), std::string::npos) << path_name(path) << ": " << alias;
        }
      }
    }
  }
}

}  // namespace
}  // namespace skiv::cli_test

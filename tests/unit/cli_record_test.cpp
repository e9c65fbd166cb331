// Records bound to argument nodes: the field's type decides the value check, and the reader
// moves the parsed values back into the record.
#include <gtest/gtest.h>

#include "cli/record.hpp"

namespace skiv::cli {
namespace {

// A record with a single optional string field. Sample includes it, so its argument sits in
// Sample's node but is listed under Body's own group.
struct Body {
  static constexpr std::string_view name = "Body";
  std::optional<std::string> body;
  // A record's define registers each field through Def. The field pointer ties the parsed value
  // back to the member, and the string becomes the argument id.
  static void define(Def<Body>& d) { d.option(&Body::body, "body").short_name('b'); }
};

// Each field is a different kind the binding must handle: a required positional, an optional
// number, an enum with a default, an optional enum, repeatable strings and numbers, a flag, a
// path, a number with its own check, a renamed long option and an included record.
struct Sample {
  static constexpr std::string_view name = "Sample";
  std::uint64_t number = 0;
  std::optional<std::uint64_t> milestone;
  IssueState state = IssueState::all;
  std::optional<CloseReason> reason;
  std::vector<std::string> label;
  std::vector<std::uint64_t> by;
  bool web = false;
  std::optional<std::filesystem::path> archive;
  std::optional<std::uint64_t> ttl;
  std::string git_ref;
  Body body_args;

  // The order of these calls is the order of node.args that kWant walks. include comes last, so
  // the included body argument is args[10].
  static void define(Def<Sample>& d) {
    d.positional(&Sample::number, "number").value_name("NUMBER").required();
    d.option(&Sample::milestone, "milestone").short_name('m');
    d.option(&Sample::state, "state").default_value(defaults::issue_state());
    d.option(&Sample::reason, "reason");
    d.option(&Sample::label, "label");
    d.option(&Sample::by, "by");
    d.option(&Sample::web, "web").short_name('w');
    d.option(&Sample::archive, "archive");
    // check replaces the parser the field's type would give. args[8] therefore reads "2h" through
    // parse_claim_ttl and gets 120.
    d.option(&Sample::ttl, "ttl").check(parse_claim_ttl);
    // long_name changes only the flag spelling. The id stays git_ref, which is the key Matches and
    // read_record use, while its value name GIT_REF is still made from the id.
    d.option(&Sample::git_ref, "git_ref").long_name("ref").default_value("origin");
    d.include(&Sample::body_args);
  }
};

TEST(RecordDefinition, FieldTypesDecideTheArguments) {
  auto node = CommandNode(command<Sample>("sample", "A sample"));
  // Ten own fields plus the one that include brings in from Body.
  ASSERT_EQ(node.args.size(), 11u);
  // checked means a parse function is set. By the table, plain strings, bools and paths have none,
  // while numbers and enums do. possible counts the enum values offered, and value_name is the id
  // upper-cased unless value_name() set it.
  const struct {
    std::string_view id, long_name, value_name;
    Action action;
    bool checked, path;
    std::size_t possible;
  } kWant[] = {
      {"number", "", "NUMBER", Action::one, true, false, 0},
      {"milestone", "milestone", "MILESTONE", Action::one, true, false, 0},
      {"state", "state", "STATE", Action::one, true, false, 3},
      {"reason", "reason", "REASON", Action::one, true, false, 2},
      {"label", "label", "LABEL", Action::repeatable, false, false, 0},
      {"by", "by", "BY", Action::repeatable, true, false, 0},
      {"web", "web", "WEB", Action::flag, false, false, 0},
      {"archive", "archive", "ARCHIVE", Action::one, false, true, 0},
      {"ttl", "ttl", "TTL", Action::one, true, false, 0},
      {"git_ref", "ref", "GIT_REF", Action::one, false, false, 0},
      {"body", "body", "BODY", Action::one, false, false, 0},
  };
  for (std::size_t i = 0; i < node.args.size(); ++i) {
    auto& a = node.args[i];
    EXPECT_EQ(a.id, kWant[i].id);
    EXPECT_EQ(a.long_name, kWant[i].long_name) << a.id;
    EXPECT_EQ(a.value_name, kWant[i].value_name) << a.id;
    EXPECT_EQ(a.action, kWant[i].action) << a.id;
    EXPECT_EQ(static_cast<bool>(a.parse), kWant[i].checked) << a.id;
    EXPECT_EQ(a.is_path, kWant[i].path) << a.id;
    EXPECT_EQ(a.possible.size(), kWant[i].possible) << a.id;
  }
  // The second CloseReason value accepts "not-planned" as an alias, the same spelling
  // parse_value<CloseReason> takes.
  EXPECT_EQ(node.args[3].possible[1].aliases, std::vector<std::string>{"not-planned"});
  EXPECT_TRUE(node.args[0].positional());
  EXPECT_EQ(node.args[1].short_name, 'm');
  // "2h" is 2 × 60 = 120 minutes, stored as a uint64 Value.
  EXPECT_EQ(node.args[8].parse("2h").value(), Value{std::uint64_t{120}});
  // The group of a record that includes another is empty; the included one names its own.
  ASSERT_EQ(node.groups.size(), 2u);
  // Body's group comes first and holds its own member. Sample's group is second and, as the
  // including record, stays empty.
  EXPECT_EQ(node.groups[0].id, "Body");
  EXPECT_EQ(node.groups[0].members, std::vector<std::string>{"body"});
  EXPECT_EQ(node.groups[1].id, "Sample");
  EXPECT_TRUE(node.groups[1].members.empty());
}

TEST(RecordReading, MovesValuesIntoFields) {
  // values maps each argument id to the list of parsed Values. Ids with no entry leave their field
  // at its initial or empty state.
  Matches m;
  m.values = {{"number", {std::uint64_t{0}}},
              {"state", {std::uint64_t{1}}},
              {"label", {std::string("docs"), std::string("docs")}},
              {"by", {std::uint64_t{4}, std::uint64_t{2}}},
              {"web", {true}},
              {"archive", {std::string("a.tar")}},
              {"git_ref", {std::string("origin")}},
              {"body", {std::string("")}}};
  auto r = read_record<Sample>(m);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->number, 0u);
  EXPECT_FALSE(r->milestone.has_value());
  EXPECT_EQ(r->state, IssueState::closed);
  EXPECT_FALSE(r->reason.has_value());
  EXPECT_EQ(r->label, (std::vector<std::string>{"docs", "docs"}));
  EXPECT_EQ(r->by, (std::vector<std::uint64_t>{4, 2}));
  EXPECT_TRUE(r->web);
  EXPECT_EQ(r->archive, std::filesystem::path("a.tar"));
  EXPECT_EQ(r->git_ref, "origin");
  EXPECT_EQ(r->body_args.body, "");
}

TEST(RecordReading, MissingRequiredFieldNamesItsId) {
  Matches m;
  // state and web are present but number is not. number is the only field marked required, so the
  // error names it by id.
  m.values = {{"state", {std::uint64_t{0}}}, {"web", {false}}};
  auto r = read_record<Sample>(m);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ParseError::Kind::missing_argument);
  EXPECT_EQ(r.error().text, "error: the following required argument was not provided: number\n");
}

using Choice =
    std::variant<Sub<"one", Body>, Sub<"two">, Sub<"nested", std::variant<Sub<"x", Body>>>>;

// read_choice picks the alternative whose Sub name equals m.subcommand and reads its record from
// m.sub[0]. For a nested variant it repeats this one level down, so each level needs its own sub
// entry.
TEST(ChoiceReading, PicksTheAlternativeByName) {
  Matches m;
  m.subcommand = "nested";
  m.sub.emplace_back();
  m.sub[0].subcommand = "x";
  m.sub[0].sub.emplace_back();
  m.sub[0].sub[0].values = {{"body", {std::string("hi")}}};
  auto r = read_choice<Choice>(m);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->index(), 2u);
  // std::get<2> is the nested alternative. Its args is the inner variant, whose alternative 0 is
  // Sub<"x", Body>, carrying a Body in args.
  EXPECT_EQ(std::get<0>(std::get<2>(*r).args).args.body, "hi");

  Matches two;
  // "two" has no record, so nothing in sub is read and it still succeeds as index 1.
  two.subcommand = "two";
  auto r2 = read_choice<Choice>(two);
  ASSERT_TRUE(r2.has_value());
  EXPECT_EQ(r2->index(), 1u);
}

TEST(ChoiceReading, FixedErrorsForMissingAndUnknownSubcommands) {
  Matches none;
  // An empty subcommand gives missing_subcommand. A name matching no alternative gives
  // invalid_subcommand quoting that name.
  auto r = read_choice<Choice>(none);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ParseError::Kind::missing_subcommand);
  EXPECT_EQ(r.error().text, "error: a subcommand is required but one was not provided\n");

  Matches unknown;
  unknown.subcommand = "three";
  r = read_choice<Choice>(unknown);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ParseError::Kind::invalid_subcommand);
  EXPECT_EQ(r.error().text, "error: the subcommand 'three' wasn't recognized\n");
}

}  // namespace
}  // namespace skiv::cli

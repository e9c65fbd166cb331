/*
 * Checks small helpers in the json namespace and two selectors from the status and run commands.
 * The helpers read loosely shaped API answers. When a value is not the shape a helper expects, it
 * falls back to an empty list, null, empty text or nullopt, and these cases pin down each
 * fallback. next_failing_check and next_selected_job take a span and narrow it past each match
 * they return. A loop that calls them until nullopt therefore visits each match once, in order.
 */
#include <gtest/gtest.h>

#include "commands/run.hpp"
#include "commands/status.hpp"
#include "json.hpp"
#include "output.hpp"

namespace skiv {
namespace {

JsonValue parse(std::string_view text) { return JsonValue::parse(text); }

// Wrapping the items in one array lets a whole list be compared as a single compact string.
std::string dump_all(const std::vector<JsonValue>& items) {
  return JsonValue(items).dump();
}

// items_of returns the answer itself if it is an array. Otherwise it returns the array under the
// named key, or else the array under "items". Anything else, null fields included, gives an empty
// list.
TEST(ItemsOf, TakesTheListOutOfAnAnswer) {
  const struct {
    std::string_view answer, want;
  } kCases[] = {
      {R"([1,2])", "[1,2]"},
      {R"({"issues":[1],"items":[2]})", "[1]"},
      {R"({"issues":{"a":1},"items":[2]})", "[2]"},  // the named field is not an array
      {R"({"items":[3]})", "[3]"},
      {R"({"issues":null,"items":null})", "[]"},
      {R"({})", "[]"},
      {R"("text")", "[]"},
      {"7", "[]"},
      {"null", "[]"},
  };
  for (auto [answer, want] : kCases) {
    EXPECT_EQ(dump_all(json::items_of(parse(answer), "issues")), want) << answer;
  }
}

// Only an object under the key is unwrapped. An array under the key, or an answer that is not an
// object, comes back unchanged.
TEST(InnerObject, UnwrapsAnEnvelopeObjectOnly) {
  EXPECT_EQ(json::inner_object(parse(R"({"claim":{"a":1},"b":2})"), "claim").dump(), R"({"a":1})");
  EXPECT_EQ(json::inner_object(parse(R"({"claim":[1]})"), "claim").dump(), R"({"claim":[1]})");
  EXPECT_EQ(json::inner_object(parse(R"([1])"), "claim").dump(), "[1]");
}

// actor, user and author are tried in that order. A string is used as it is. For an object, its
// username is used when that is a string, and login only when the username is not a string. So an
// empty username moves on to the next field without reading login. Any other shape gives "".
TEST(UserLogin, TakesTheFirstNonEmptyPerson) {
  const struct {
    std::string_view item, want;
  } kCases[] = {
      {R"({"actor":"ann","user":"bob"})", "ann"},
      {R"({"actor":"","author":{"login":"cy"}})", "cy"},
      {R"({"user":{"username":"dee","login":"x"}})", "dee"},
      {R"({"user":{"username":"","login":"x"},"author":"eve"})", "eve"},  // login not consulted
      {R"({"user":{"username":"","login":"x"}})", ""},
      {R"({"actor":{"username":5,"login":"fay"}})", "fay"},
      {R"({"actor":7,"user":null,"author":["x"]})", ""},
      {R"("ann")", ""},
  };
  for (auto [item, want] : kCases) EXPECT_EQ(json::user_login(parse(item)), want) << item;
}

// The member when the value is an object holding it, null otherwise, so a further lookup such as
// text_member can follow without checks.
TEST(MemberOrNull, IsTheMemberOrANullToReadOnFrom) {
  const struct {
    std::string_view value, key, want;
  } kCases[] = {
      {R"({"author":{"username":"ann"}})", "author", R"({"username":"ann"})"},
      {R"({"author":null})", "author", "null"},
      {R"({"author":"ann"})", "user", "null"},
      {R"([{"author":"ann"}])", "author", "null"},
      {R"("author")", "author", "null"},
  };
  for (auto [value, key, want] : kCases) {
    EXPECT_EQ(json::member_or_null(parse(value), key).dump(), want) << value;
  }
  // What is missing reads on as missing.
  const JsonValue pull = parse(R"({"title":"t"})");
  EXPECT_EQ(json::text_member(json::member_or_null(pull, "author"), "username"), nullptr);
}

// A pointer to a value gives a copy of it, and a null pointer gives nullopt.
TEST(ClonedOrNull, CopiesAPresentValue) {
  const JsonValue v = parse(R"({"a":[1]})");
  EXPECT_EQ(json::cloned_or_null(&v), v);
  EXPECT_EQ(json::cloned_or_null(nullptr), std::nullopt);
}

// Only items whose author is an object with a username equal to "ann", ignoring ASCII case, are
// kept, in their order. A string author, a login-only author or a missing author is dropped.
TEST(RetainByUsername, KeepsItemsByTheAuthorsUsernameIgnoringAsciiCase) {
  std::vector<JsonValue> items = json::items_of(parse(R"([
      {"n":1,"author":{"username":"Ann"}},
      {"n":2,"author":"ann"},
      {"n":3,"author":{"username":"bob"}},
      {"n":4,"author":{"login":"ann"}},
      {"n":5,"author":{"username":"ANN"}},
      {"n":6}])"), "");
  json::retain_by_username(items, "ann");
  EXPECT_EQ(dump_all(items), R"([{"author":{"username":"Ann"},"n":1},{"author":{"username":"ANN"},"n":5}])");
}

// A missing id and a non-string id both count as the empty id, which is deduplicated like any
// other. So {"x":1} records "", {"id":5} is then dropped, and in the second call {"y":1} is
// dropped too. seen carries over, so "b" is dropped again.
TEST(DedupById, RemovesIdsSeenInThisOrEarlierCalls) {
  std::unordered_set<std::string> seen;
  auto first = json::items_of(parse(R"([{"id":"a"},{"id":"b"},{"id":"a"},{"x":1},{"id":5}])"), "");
  json::dedup_by_id(first, seen);
  EXPECT_EQ(dump_all(first), R"([{"id":"a"},{"id":"b"},{"x":1}])");  // id 5 counts as ""
  auto second = json::items_of(parse(R"([{"id":"b"},{"id":"c"},{"y":1}])"), "");
  json::dedup_by_id(second, seen);
  EXPECT_EQ(dump_all(second), R"([{"id":"c"}])");
}

// Only integers read as non-negative are accepted, up to 2^64-1, or an object whose number member
// is one. Strings, negatives and numbers written with a fraction or exponent are refused, even
// when whole.
TEST(NumberOf, TakesANonNegativeIntegerOrAnObjectsNumber) {
  const struct {
    std::string_view value, want;
  } kCases[] = {
      {"7", "7"},
      {R"({"number":7})", "7"},
      {"18446744073709551615", "18446744073709551615"},
      {R"("7")", "none"},
      {"-7", "none"},
      {"7.0", "none"},
      {"7e0", "none"},
      {R"({"number":"7"})", "none"},
      {R"({"number":-1})", "none"},
      {"null", "none"},
  };
  for (auto [value, want] : kCases) {
    auto n = json::number_of(parse(value));
    EXPECT_EQ(n ? std::to_string(*n) : "none", want) << value;
  }
  // Values built as signed integers are read too, but only when non-negative.
  EXPECT_EQ(json::as_u64(JsonValue(std::int64_t{3})), 3u);  // built, not parsed
  EXPECT_EQ(json::as_u64(JsonValue(std::int64_t{-3})), std::nullopt);
}

// login_of takes a text or a string username. person_name tries a text, then a string username,
// then name.
TEST(LoginAndPersonName, ReadATextOrAnObjectsName) {
  const struct {
    std::string_view value;
    std::optional<std::string> login, person;
  } kCases[] = {
      {R"("ann")", "ann", "ann"},
      {R"({"username":"bob","name":"Bob B"})", "bob", "bob"},
      {R"({"name":"Cy"})", std::nullopt, "Cy"},
      {R"({"username":1,"name":"Cy"})", std::nullopt, "Cy"},
      {"3", std::nullopt, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(json::login_of(parse(c.value)), c.login) << c.value;
    EXPECT_EQ(json::person_name(parse(c.value)), c.person) << c.value;
  }
}

// Only objects are looked at, and a null member counts as present. An empty list has the field
// missing from all.
TEST(MissingFromAll, TrueWhenNoObjectHasTheField) {
  const auto objects = json::items_of(parse(R"([{"a":null},{"b":1},3])"), "");
  EXPECT_FALSE(json::missing_from_all(objects, "a"));  // null counts as present
  EXPECT_FALSE(json::missing_from_all(objects, "b"));
  EXPECT_TRUE(json::missing_from_all(objects, "c"));
  EXPECT_TRUE(json::missing_from_all({}, "a"));
}

// The state must be exactly "closed" or "merged", as a string on an object. Any other case, type
// or shape counts as open.
TEST(IsOpen, FalseOnlyForClosedOrMergedStates) {
  const struct {
    std::string_view value;
    bool want;
  } kCases[] = {{R"({"state":"closed"})", false}, {R"({"state":"merged"})", false},
                {R"({"state":"open"})", true},    {R"({"state":"Closed"})", true},
                {R"({})", true},                  {R"({"state":1})", true},
                {R"("closed")", true}};
  for (auto [value, want] : kCases) EXPECT_EQ(json::is_open(parse(value)), want) << value;
}

// A pull fails when its check_status is exactly "failure", "error" or "failed". Other case,
// arrays, non-objects and missing fields are passed over.
TEST(FailingChecks, ArePullRequestsWithAFailedCheckStatus) {
  const auto pulls = json::items_of(parse(R"([
      {"n":1,"check_status":"failure"},
      {"n":2,"check_status":"success"},
      {"n":3,"check_status":"error"},
      {"n":4},
      {"n":5,"check_status":["failed"]},
      "failed",
      {"n":6,"check_status":"failed"},
      {"n":7,"check_status":"Failure"}])"), "");
  std::span<const JsonValue> rest = pulls;
  std::vector<JsonValue> failing;
  while (auto pull = commands::status::next_failing_check(rest)) failing.push_back(*pull);
  EXPECT_EQ(dump_all(failing),
            R"([{"check_status":"failure","n":1},{"check_status":"error","n":3},)"
            R"({"check_status":"failed","n":6}])");
  EXPECT_TRUE(rest.empty());
}

// The conclusion is used when status is "completed" or not a string. Otherwise status is used, and
// a completed run without a conclusion reads "completed". A value that is not an object gives "".
TEST(RunState, IsTheStatusUntilCompletedThenTheConclusion) {
  const struct {
    std::string_view item, want;
  } kCases[] = {
      {R"({"status":"completed","conclusion":"success"})", "success"},
      {R"({"status":"completed"})", "completed"},
      {R"({"status":"queued","conclusion":"failure"})", "queued"},
      {R"({"conclusion":"failure"})", "failure"},
      {R"({"status":5,"conclusion":"skipped"})", "skipped"},
      {R"({})", ""},
      {R"("completed")", ""},
  };
  for (auto [item, want] : kCases) EXPECT_EQ(commands::run::state_of(parse(item)), want) << item;
}

// A job matches when its id, key or name equals the wanted text as a whole, ignoring case. A key
// that is not a string is skipped, but job_4's name BUILD still matches. failed picks completed
// jobs with a failing conclusion. job_4 says failure but is still in progress, so it is left out.
TEST(JobSelection, MatchesByIdKeyOrNameAndByFailure) {
  const auto jobs = json::items_of(parse(R"([
      {"id":"job_1","key":"build","name":"Build it","status":"completed","conclusion":"success"},
      {"id":"job_2","key":"test","name":"Test","status":"completed","conclusion":"failure"},
      {"id":"job_3","key":"lint","name":"Lint","status":"completed","conclusion":"timed_out"},
      {"id":"job_4","key":7,"name":"BUILD","status":"in_progress","conclusion":"failure"},
      "build"])"), "");
  const auto ids = [&](commands::run::JobSelection selection) {
    std::span<const JsonValue> rest = jobs;
    std::string out;
    while (auto job = commands::run::next_selected_job(rest, selection)) {
      out += std::string(output::get_str(*job, "id")) + " ";
    }
    return out;
  };
  // The final double space comes from the bare string item, which matches with no criteria and has
  // an empty id.
  EXPECT_EQ(ids({}), "job_1 job_2 job_3 job_4  ");
  EXPECT_EQ(ids({.job = "build"}), "job_1 job_4 ");
  EXPECT_EQ(ids({.job = "BUILD IT"}), "job_1 ");
  EXPECT_EQ(ids({.job = "JOB_2"}), "job_2 ");
  EXPECT_EQ(ids({.job = "buil"}), "");
  EXPECT_EQ(ids({.failed = true}), "job_2 job_3 ");
  EXPECT_EQ(ids({.job = "test", .failed = true}), "job_2 ");
  EXPECT_EQ(ids({.job = "build", .failed = true}), "");
  // An empty span gives nullopt at once.
  std::span<const JsonValue> none;
  EXPECT_EQ(commands::run::next_selected_job(none, {}), std::nullopt);
}

}  // namespace
}  // namespace skiv

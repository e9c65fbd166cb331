// `skiv logs`: choosing the project, log lines and grouped errors with their filters, and
// following new lines, against a stub service.
#include <gtest/gtest.h>

#include <chrono>

#include "support/service_test.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::logs_e2e {
namespace {

// With `-p acme/web` the workspace is `acme` and the project slug is `web`, so each lines request
// goes to this path and each `--errors` request to the next one.
const std::string kLogs = "/workspaces/acme/projects/web/observability/logs";
const std::string kErrors = "/workspaces/acme/projects/web/observability/errors";

class LogsTest : public ServiceTest {
 protected:
  // Each `skiv(...)` call in these tests runs as `--repo octo/tools logs` plus its own arguments,
  // so a test that names no project falls back to the octo/tools repository.
  LogsTest() : ServiceTest({"--repo", "octo/tools", "logs"}) {}
};

// Listed newest first, as the service does.
const char* kLines = R"({"items": [
  {"id": "l3", "time_us": 1600000002000000, "severity": "error", "service": "api",
   "body": "boom\nstack", "attributes": {"code": 500}},
  {"id": "l2", "time_us": 1600000001000000, "severity": "WARN", "service": "api", "body": "slow"},
  {"id": "l1", "time_us": 1600000000000000, "severity": "info", "service": "web", "body": "up"}
]})";

// `time_us` is in microseconds: 1600000000000000 µs is 1600000000 s, printed in UTC as 2020-09-13
// 12:26:40. Off a terminal each line holds time, severity, service, body with its newline written
// as `\n`, and the attributes as compact JSON or `null`.
TEST_F(LogsTest, LinesAreOldestFirstAndTabSeparatedOffATerminal) {
  stub.on("GET", kLogs, {200, kLines});
  auto r = skiv({"-p", "acme/web"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "2020-09-13 12:26:40\tinfo\tweb\tup\tnull\n"
            "2020-09-13 12:26:41\tWARN\tapi\tslow\tnull\n"
            "2020-09-13 12:26:42\terror\tapi\tboom\\nstack\t{\"code\":500}\n");
  EXPECT_EQ(r.err, "");
  // With no `-L` the request asks for 50 lines.
  EXPECT_EQ(targets(), std::vector<std::string>{"GET " + kLogs + "?limit=50"});

  // With --limit the service's first lines are kept, then turned oldest first.
  r = skiv({"-p", "acme/web", "-L", "2", "--json", "id"});
  EXPECT_EQ(r.out, R"([{"id":"l2"},{"id":"l3"}])"
                   "\n");
}

TEST_F(LogsTest, LinesOnAColourTerminalArePaintedPaddedAndSanitised) {
  // A `time_us` of 1.5 µs prints as the epoch second, and sorting oldest first puts `a` before
  // `b`.
  stub.on("GET", kLogs, {200, R"({"items": [
    {"id": "b", "time_us": 1600000001000000, "severity": "debug", "service": "web",
     "body": "x\u001b[2Jy"},
    {"id": "a", "time_us": 1.5, "severity": "WARN", "service": "api", "body": "w"}]})"});
  auto r = on_terminal({"-p", "acme/web"}, {{"NO_COLOR", ""}});
  EXPECT_EQ(r.status, 0) << r.err;
  // Severity is padded to five columns: `WARN` gets two spaces and `debug` one. WARN is cyan while
  // debug, times and services are dim, and the escape in the body prints as the text `\x1b`.
  EXPECT_EQ(r.out,
            "\x1b[2m1970-01-01 00:00:00\x1b[0m \x1b[36mWARN\x1b[0m  \x1b[2mapi\x1b[0m w\n"
            "\x1b[2m2020-09-13 12:26:41\x1b[0m \x1b[2mdebug\x1b[0m \x1b[2mweb\x1b[0m "
            "x\\x1b[2Jy\n");
}

TEST_F(LogsTest, FiltersAndTheTimeBoundAreSentInOrder) {
  // A bare `[]` answer is read as an empty list of lines.
  stub.on("GET", kLogs, {200, "[]"});
  const struct {
    std::vector<std::string> args;
    std::string query;
  } kCases[] = {
      {{"-q", "\"disk full\" db", "-l", "warn,error", "-e", "prod", "--service", "api"},
       "q=%22disk+full%22+db&level=warn%2Cerror&environment=prod&service=api&limit=50"},
      {{"--since", " 2026-10-12T09:00:00Z "}, "from=2026-10-12T09%3A00%3A00Z&limit=50"},
      {{"-s", "15"}, "from=15&limit=50"},
      {{"-s", "m"}, "from=m&limit=50"},
      {{"-s", "1.5h"}, "from=1.5h&limit=50"},
      {{"-L", "0"}, "limit=1"},
      {{"-L", "5000"}, "limit=1000"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"-p", "acme/web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(targets().back(), "GET " + kLogs + "?" + c.query);
  }
}

TEST_F(LogsTest, ASpanIsSentAsEpochMilliseconds) {
  stub.on("GET", kLogs, {200, "[]"});
  auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // `before` is rounded down to a whole second because the sent bound is a whole second. `15m` is
  // 900000 ms, so `from` must lie between `before - 900000` and `after - 900000`.
  const long long before = now_ms() / 1000 * 1000;
  auto r = skiv({"-p", "acme/web", "--since", "15m"});
  const long long after = now_ms();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string target = stub.requests().back().target;
  // `from` is the last parameter the program writes before `limit`, so `stoll` stops at the
  // following `&`.
  const auto from = std::stoll(target.substr(target.find("from=") + 5));
  EXPECT_GE(from, before - 900000);
  EXPECT_LE(from, after - 900000);
  EXPECT_EQ(from % 1000, 0);
}

// An empty answer is a notice on stderr with exit status 0 and nothing on stdout. `-L 0` is
// clamped to 1, so its notice reads the same as the plain one, and a `--since` value is repeated
// in the notice.
TEST_F(LogsTest, EmptyResultsAreNoticesAndSucceed) {
  stub.on("GET", kLogs, {200, R"({"items": []})"});
  stub.on("GET", kErrors, {200, R"({"errors": []})"});
  const struct {
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {{}, "No log lines in acme/web.\n"},
      {{"--since", "2h"}, "No log lines in acme/web in the last 2h.\n"},
      {{"-L", "0"}, "No log lines in acme/web.\n"},
      {{"--errors"}, "No errors in acme/web.\n"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"-p", "acme/web"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = skiv(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Under `--json` an empty answer prints `[]` and gives no notice.
  auto r = skiv({"-p", "acme/web", "--json"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(LogsTest, NoticesOnATerminalShowTheServicesControlCharactersAsEscapes) {
  // The project here is resolved from the repository, so its slug comes from the service. Both
  // that slug and the user's `--since` value go through the same escaping before the notice
  // reaches the terminal.
  stub.on("GET", "/repos/octo/tools", {200, R"({"namespace": "octo", "name": "tools"})"});
  stub.on("GET", "/workspaces/octo/projects",
          {200, R"({"projects": [{"repository": "octo/tools", "slug": "we\u001b[2Jb"}]})"});
  // Lines requests and errors requests take different answer shapes, so one handler serves both
  // kinds of request.
  stub.otherwise([](const Recorded& r) -> Reply {
    if (r.path.ends_with("/errors")) return {200, R"({"errors": []})"};
    return {200, R"({"items": []})"};
  });
  const struct {
    std::vector<std::string> rest;
    std::string notice;
  } kCases[] = {
      {{}, "No log lines in octo/we\\x1b[2Jb."},
      {{"--since", "1\x07h"}, "No log lines in octo/we\\x1b[2Jb in the last 1\\x07h."},
      {{"--errors"}, "No errors in octo/we\\x1b[2Jb."},
  };
  for (const auto& c : kCases) {
    auto r = run_at_terminal(box, args(c.rest), env(), "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.notice), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  }
}

TEST_F(LogsTest, TheProjectComesFromTheOptionOrTheRepository) {
  // The stub's route for `acme/web/api` is written with a literal slash, while the request carries
  // `web%2Fapi`.
  stub.on("GET", "/workspaces/acme/projects/web/api/observability/logs", {200, "[]"});
  stub.on("GET", "/workspaces/octo/projects/api/observability/logs", {200, "[]"});
  stub.on("GET", "/workspaces/Acme/projects/site/observability/logs", {200, "[]"});
  // The repository answer gives `Acme/Tools`. Matching against project repositories ignores case,
  // so `ACME/tools` and `acme/TOOLS` both match and `acme/other` does not. The matching project
  // marked primary (`site`) wins over the first match (`first`), even though `acme/other` is also
  // primary.
  stub.on("GET", "/repos/octo/tools", {200, R"({"namespace": "Acme", "name": "Tools"})"});
  stub.on("GET", "/workspaces/Acme/projects", {200, R"({"projects": [
      {"repository": "acme/other", "primary": true, "slug": "no"},
      {"repository": "ACME/tools", "slug": "first"},
      {"repository": "acme/TOOLS", "primary": true, "slug": "site"}]})"});
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> requests;
  } kCases[] = {
      {{"-p", "acme/web/api"},
       {"GET /workspaces/acme/projects/web%2Fapi/observability/logs?limit=50"}},
      {{"--project", "api"}, {"GET /workspaces/octo/projects/api/observability/logs?limit=50"}},
      {{},
       {"GET /repos/octo/tools", "GET /workspaces/Acme/projects",
        "GET /workspaces/Acme/projects/site/observability/logs?limit=50"}},
  };
  for (const auto& c : kCases) {
    // Only the requests made by this case are compared, since `targets()` holds every request
    // since the fixture started.
    std::size_t before = stub.requests().size();
    auto r = skiv(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    auto all = targets();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              c.requests);
  }
}

TEST_F(LogsTest, WithoutAPrimaryTheFirstMatchAndWithoutAMatchAnError) {
  // The repository answer has no `namespace`, so the projects list is fetched for `octo` from
  // `--repo`. A bare array of projects is accepted, and `"primary": "yes"` is not `true`, so
  // `one`, the first match, is chosen.
  stub.on("GET", "/repos/octo/tools", {200, R"({"id": 1})"});
  stub.on("GET", "/workspaces/octo/projects",
          {200, R"([{"repository": "octo/tools", "slug": "one"},
                    {"repository": "octo/tools", "slug": "two", "primary": "yes"}])"});
  stub.on("GET", "/workspaces/octo/projects/one/observability/logs", {200, "[]"});
  auto r = skiv({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "No log lines in octo/one.\n");

  // Re-registering the route replaces the earlier answer, and with no project the command fails
  // before any errors request.
  stub.on("GET", "/workspaces/octo/projects", {200, R"({"projects": []})"});
  r = skiv({"--errors"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "skiv: octo/tools has no project. Name one with --project WORKSPACE/SLUG.\n");
}

TEST_F(LogsTest, GroupedErrorsWithTheirFilters) {
  stub.on("GET", kErrors, {200, R"({"errors": [
    {"count": 12, "name": "TypeError", "message": "x is undefined", "service": "web",
     "environment": "prod", "state": "open", "fingerprint": "fp1", "last_us": 1600000000000000},
    {"name": "E", "message": "m", "state": "resolved"},
    {"count": 1, "name": "Third"}, {"count": 1, "name": "Fourth"}]})"});
  // For errors, `-q` and `-l` are not sent and `-L 3` is not sent either; it trims the four
  // returned groups to three locally. Absent fields print as `null` for count, a single space for
  // service and environment, and the epoch for the last time.
  auto r = skiv({"-p", "acme/web", "--errors", "--state", "open", "-e", "prod", "--service", "web",
                 "-s", "2026-01-01", "-q", "ignored", "-l", "error", "-L", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(targets().back(), "GET " + kErrors +
                                  "?state=open&environment=prod&service=web&from=2026-01-01");
  EXPECT_EQ(r.out,
            "12\tTypeError: x is undefined\tweb prod\topen\t2020-09-13 12:26:40\tfp1\n"
            "null\tE: m\t \tresolved\t1970-01-01 00:00:00\t\n"
            "1\tThird: \t \t\t1970-01-01 00:00:00\t\n");

  // On a colour terminal the error name is red, an `open` state green and the fingerprint dim.
  r = on_terminal({"-p", "acme/web", "--errors", "-L", "1"}, {{"NO_COLOR", ""}});
  EXPECT_NE(r.out.find("\x1b[31mTypeError\x1b[0m: x is undefined"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[32mopen\x1b[0m"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\x1b[2mfp1\x1b[0m"), std::string::npos) << r.out;

  // `--jq length` sees all four groups, because the default limit of 50 trims none of them.
  r = skiv({"-p", "acme/web", "--errors", "--jq", "length"});
  EXPECT_EQ(r.out, "4\n");
}

TEST_F(LogsTest, FollowIsRefusedWithErrors) {
  // Status 2 is the usage-error exit, reached before any request is sent.
  auto r = skiv({"-p", "acme/web", "--errors", "--follow"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(stub.requests().empty());
}

// Three polls after the first batch: new lines only, once each, oldest first; the fourth
// request fails and ends the command with the service's error.
TEST_F(LogsTest, FollowPrintsNewLinesAcrossPolls) {
  // The cursor sent as `from` is the newest `time_us` seen, in milliseconds: `a` at 2000000 µs
  // gives 2000, and `c` at 4000000 µs gives 4000. Only the first request uses `-L 5`; every poll
  // asks for 200. Lines are deduplicated by id, so the second `c` and the repeated `a` print
  // nothing, while `old` prints even though it is older.
  int calls = 0;
  stub.on("GET", kLogs, [&calls](const Recorded&) -> Reply {
    switch (++calls) {
      case 1:
        return {200, R"([{"id": "a", "time_us": 2000000, "severity": "info", "body": "one"},
                         {"id": "z", "time_us": 1000000, "severity": "info", "body": "zero"}])"};
      case 2:  // a line already shown, and two new ones, one of them twice
        return {200, R"([{"id": "c", "time_us": 4000000, "body": "three"},
                         {"id": "c", "time_us": 4000000, "body": "three"},
                         {"id": "b", "time_us": 3000000, "body": "two"},
                         {"id": "a", "time_us": 2000000, "body": "one"}])"};
      case 3:  // nothing new
        return {200, "[]"};
      case 4:  // an older line only: the cursor stays
        return {200, R"([{"id": "old", "time_us": 500000, "body": "late"}])"};
      default:
        return {503, R"({"message": "logs are resting"})"};
    }
  });
  auto r = skiv({"-p", "acme/web", "--follow", "-L", "5", "-q", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "1970-01-01 00:00:01\tinfo\t\tzero\tnull\n"
            "1970-01-01 00:00:02\tinfo\t\tone\tnull\n"
            "1970-01-01 00:00:03\t\t\ttwo\tnull\n"
            "1970-01-01 00:00:04\t\t\tthree\tnull\n"
            "1970-01-01 00:00:00\t\t\tlate\tnull\n");
  EXPECT_NE(r.err.find("logs are resting"), std::string::npos) << r.err;
  // The follow loop ends on the first failing status, so there is no request after the 503.
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "GET " + kLogs + "?q=x&limit=5",
                           "GET " + kLogs + "?q=x&from=2000&limit=200",
                           "GET " + kLogs + "?q=x&from=4000&limit=200",
                           "GET " + kLogs + "?q=x&from=4000&limit=200",
                           "GET " + kLogs + "?q=x&from=4000&limit=200",
                       }));
}

TEST_F(LogsTest, FollowWithJsonPrintsOneDocumentALine) {
  int calls = 0;
  stub.on("GET", kLogs, [&calls](const Recorded&) -> Reply {
    if (++calls == 1) return {200, R"([{"id": "b", "time_us": 2}, {"id": "a", "time_us": 1}])"};
    return {500, R"({"message": "stop"})"};
  });
  // In follow mode `--json` writes each line as its own compact object, oldest first, instead of
  // one array per batch.
  auto r = skiv({"-p", "acme/web", "-f", "--json", "id"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"id\":\"a\"}\n{\"id\":\"b\"}\n");
}

TEST_F(LogsTest, FollowEndsWithStatusOneWhenItsReaderGoes) {
  // Every batch holds new lines, so each poll writes again.
  int calls = 0;
  stub.on("GET", kLogs, [&calls](const Recorded&) -> Reply {
    std::string items;
    ++calls;
    for (int i = 0; i < 200; ++i) {
      if (!items.empty()) items += ",";
      items += R"({"id": ")" + std::to_string(calls) + "-" + std::to_string(i) +
               R"(", "body": "a line of text"})";
    }
    return {200, "[" + items + "]"};
  });
  // Each answer holds 200 ids never seen before, so the program keeps writing after `head` exits.
  // `PIPESTATUS[0]` is the program's own status, and `r.err` being empty means the closed pipe
  // produced no message on stderr.
  auto r = run_program({"bash", "-c",
                        "\"$0\" --repo o/n logs -p acme/web -f | head -n 1 >/dev/null; "
                        "echo \"${PIPESTATUS[0]}\"",
                        SKIV_BIN},
                       [&] {
                         // The fixture's environment is laid over the sandbox's, so its values win
                         // on clashes.
                         auto all = box.env;
                         for (auto& [k, v] : env()) all[k] = v;
                         return all;
                       }());
  EXPECT_EQ(r.out, "1\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace skiv::test::logs_e2e

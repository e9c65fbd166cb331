// What a hostile service, environment or command line must not get through: escapes from the
// service or in outside names on a terminal, forged table rows, header and request-line
// injection, tokens sent to the wrong host, lost configuration writes, dot segments, answers
// that are not what a command needs, closed standard streams and jq's own exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "support/net_servers.hpp"
#include "support/sandbox.hpp"
#include "support/stub_server.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::hostile_e2e {
namespace {

using nlohmann::json;

const std::string kIssues = "/repos/octo/tools/issues";
const std::string kEscape = "\x1b]0;PWNED\x07";   // retitles a terminal
const std::string kShown = "\\x1b]0;PWNED\\x07";  // what the sanitiser shows instead

class HostileTest : public ::testing::Test {
 protected:
  StubServer stub;
  Sandbox box;

  std::map<std::string, std::string> env(std::string token = "tok-123") const {
    return {{"SKIV_TOKEN", std::move(token)}, {"SKIV_API_URL", stub.url()}};
  }
  RunResult skiv(std::vector<std::string> args,
                 const std::optional<std::string>& input = std::nullopt) const {
    return box.run(args, env(), input);
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : stub.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }
};

bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Service text that reaches a terminal goes through the one sanitiser.
TEST_F(HostileTest, ServiceTextOnATerminalIsSanitised) {
  stub.on("GET", "/user", {400, json{{"message", "x" + kEscape}}.dump()});
  auto error_line = run_at_terminal(box, {"api", "/user", "--silent"}, env(), "");
  EXPECT_EQ(error_line.status, 1) << error_line.out;
  EXPECT_TRUE(holds(error_line.out, "skiv: x" + kShown + ".")) << error_line.out;
  EXPECT_FALSE(holds(error_line.out, "\x1b]0;")) << error_line.out;

  stub.on("GET", kIssues + "/5",
          {200, json{{"issue", {{"number", 5}, {"title", "t"}, {"state", "open"}}},
                     {"comments",
                      {{{"kind", "comment"},
                        {"author", {{"username", "bob"}}},
                        {"body", "b"},
                        {"created_at", "\x1b[2J" + kEscape}}}}}
                    .dump()});
  auto ages = run_on_terminal(box, {"-R", "octo/tools", "issue", "view", "5", "--comments"}, env());
  EXPECT_EQ(ages.status, 0) << ages.err;
  EXPECT_FALSE(holds(ages.out, "\x1b[2J")) << ages.out;
  EXPECT_FALSE(holds(ages.out, "\x1b]0;")) << ages.out;

  stub.on("GET", "/headers", {200, "{}", {{"X-Evil", "a" + kEscape}}});
  auto include = run_on_terminal(box, {"api", "/headers", "--include"}, env());
  EXPECT_EQ(include.status, 0) << include.err;
  EXPECT_TRUE(holds(include.out, "x-evil: a" + kShown)) << include.out;

  stub.on("POST", "/device/code",
          {200, json{{"device_code", "dc"},
                     {"user_code", "AB" + kEscape},
                     {"interval", 1},
                     {"verification_uri", "https://x.test/device"}}
                    .dump()});
  stub.on("POST", "/device/token", {200, R"({"status": "denied"})"});
  auto code =
      run_at_terminal(box, {"auth", "login", "--no-browser"}, {{"SKIV_API_URL", stub.url()}}, "");
  EXPECT_EQ(code.status, 4) << code.out;
  EXPECT_TRUE(holds(code.out, "one-time code: AB" + kShown)) << code.out;
}

// Where a run's output goes: standard output on a terminal; all three streams on one; or a
// pipe with colour forced on, which a terminal reads (`| less -R`).
enum class Reader : std::uint8_t { stdout_terminal, whole_terminal, forced_colour_pipe };

RunResult read_by(const Sandbox& box, Reader reader, const std::vector<std::string>& args,
                  std::map<std::string, std::string> env) {
  switch (reader) {
    case Reader::stdout_terminal:
      return run_on_terminal(box, args, env);
    case Reader::whole_terminal:
      return run_at_terminal(box, args, env, "");
    case Reader::forced_colour_pipe:
      env["CLICOLOR_FORCE"] = "1";
      return box.run(args, env);
  }
  return {};
}

// Service texts that views print in forms of their own (an age that falls back to the text,
// an id, a JSON value inside a message) are shown, never obeyed, wherever the output is for a
// terminal: on one, or painted for one through a pipe.
TEST_F(HostileTest, EveryViewSanitisesWhatATerminalReads) {
  const std::string clear = "\x1b[2J";
  const std::string hostile = kEscape + clear;
  const std::string shown = kShown + "\\x1b[2J";
  // U+009B, a one-character CSI on many terminals, then "2J": clear the screen.
  const std::string c1 = std::string("\xC2\x9B") + "2J";
  const auto tsv = [](std::string_view text) {
    std::string out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  stub.on("GET", "/repos/octo/tools/pulls/5",
          {200, json{{"pull",
                      {{"number", 5},
                       {"title", "t" + kEscape},
                       {"status", "open"},
                       {"author", {{"username", "bob"}}},
                       {"created_at", hostile}}},
                     {"comments", json::array()}}
                    .dump()});
  stub.on("GET", "/repos/octo/tools/pulls/5/changes",
          {200, json{{"files", {{{"path", "a" + hostile}, {"status", "added"}}}}}.dump()});
  stub.on(
      "GET", "/repos/octo/tools/deployments/9",
      {200,
       json{{"id", "9"}, {"source", "api"}, {"creator", "ann"}, {"created_at", hostile}}.dump()});
  stub.on("POST", "/repos/octo/tools/sessions",
          {201, json{{"session", {{"id", "ses" + kEscape + "\nX"}}}}.dump()});
  stub.on("POST", "/repos/octo/tools/actions/jobs/job_7/rerun",
          {200, json{{"attempt", c1}}.dump()});
  stub.on("GET", kIssues,
          {200, json{{"issues",
                      {{{"number", 1}, {"title", "t" + hostile}, {"state", "open"}},
                       {{"number", 2}, {"title", c1}, {"state", "open"}}}}}
                    .dump()});
  // JSON leaves DEL and C1 controls as they are; on a terminal they are written as escapes.
  stub.on("GET", "/c1", {200, json::array({{{"title", c1}, {"n", 1}}}).dump()});
  const struct {
    std::vector<std::string> args;
    Reader reader;
    std::string want;  // a piece of what the reader sees
  } kCases[] = {
      {{"pr", "view", "5"}, Reader::stdout_terminal, "by bob " + shown},
      {{"pr", "view", "5"}, Reader::forced_colour_pipe, "by bob " + shown},
      {{"pr", "diff", "5", "--color", "always"}, Reader::forced_colour_pipe, "b/a" + shown},
      {{"deploy", "view", "9"}, Reader::stdout_terminal, "api by ann, " + shown + "\n"},
      {{"session", "start"}, Reader::stdout_terminal, "ses" + kShown + "\\x0aX\n"},
      {{"session", "start"}, Reader::forced_colour_pipe, "ses" + kShown + "\\x0aX\n"},
      {{"run", "rerun", "--job", "job_7"},
       Reader::whole_terminal,
       "Rerunning job job_7 (attempt \"\\u009b2J\")"},
      // Tab-separated, each cell is sanitised as painted ones are, then its backslashes escaped.
      {{"issue", "list"}, Reader::forced_colour_pipe, "#1\tt" + tsv(shown) + "\t"},
      {{"api", "/c1"}, Reader::stdout_terminal, "\"title\": \"\\u009b2J\""},
      {{"api", "/c1"}, Reader::forced_colour_pipe, "[{\"n\":1,\"title\":\"\\u009b2J\"}]\n"},
      {{"issue", "list", "--json", "title"}, Reader::stdout_terminal, "\"title\": \"\\u009b2J\""},
      {{"api", "/c1", "--jq", ".[0]"},
       Reader::stdout_terminal,
       "{\"n\":1,\"title\":\"\\u009b2J\"}\n"},
      {{"api", "/c1", "--jq", "map(.n = 2) | .[0]"},
       Reader::stdout_terminal,
       "{\"n\":2,\"title\":\"\\u009b2J\"}\n"},
      {{"issue", "list", "--jq", ".[1]"}, Reader::forced_colour_pipe, "\"title\":\"\\u009b2J\""},
      {{"api", "/c1", "--jq", ".[0].title | stderr | 1"}, Reader::whole_terminal, "\"\\u009b2J\"1"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args{"-R", "octo/tools"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = read_by(box, c.reader, args, env());
    const std::string name = c.args.front() + " " + c.args[1];
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err << r.out;
    const std::string seen = r.out + r.err;
    EXPECT_TRUE(holds(seen, c.want)) << name << "\n" << seen;
    for (const std::string& obeyed : {std::string("\x1b]0;"), clear, std::string("\xC2\x9B")}) {
      EXPECT_FALSE(holds(seen, obeyed)) << name << "\n" << seen;
    }
  }

  // Into a pipe (no colour), the JSON and a filter's stderr keep every byte.
  const std::string raw = "[{\"n\":1,\"title\":\"" + c1 + "\"}]\n";
  EXPECT_EQ(skiv({"api", "/c1"}).out, raw);
  auto piped = skiv({"api", "/c1", "--jq", ".[0].title | stderr | 1"});
  EXPECT_EQ(piped.out, "1\n");
  EXPECT_EQ(piped.err, "\"" + c1 + "\"");
  EXPECT_EQ(skiv({"-R", "octo/tools", "issue", "list", "--json", "title", "--jq", ".[1]"}).out,
            "{\"title\":\"" + c1 + "\"}\n");
}
// Names that come from outside the program (a repository from --repo, SKIV_REPO or a git
// remote, an alias, a host's site or the configuration's folder) are shown in the notices,
// confirmations, views and addresses that hold them, never obeyed by the terminal that reads
// them.
TEST_F(HostileTest, OutsideNamesInNoticesAreShownOnATerminal) {
  stub.otherwise([](const Recorded& r) -> Reply {
    if (r.path.find("/o/m") != std::string::npos) {
      return {200, R"({"workflows": [{"id": "a", "state": "off"}]})"};
    }
    // Lists read no member of it, so every list is empty; a repository has a default branch.
    return {200, R"({"default_branch": "main"})"};
  });
  stub.on("POST", "/device/code",
          {200, json{{"device_code", "dc"}, {"user_code", "AB"}, {"interval", 1}}.dump()});
  stub.on("POST", "/device/token",
          {200, R"({"status": "approved", "token": "tok-d", "username": "dee"})"});
  const std::string config_dir = box.path("conf" + kEscape);
  box.env["SKIV_CONFIG_DIR"] = config_dir;
  write_file(
      config_dir + "/config.json",
      json{{"hosts", {{"h.test", {{"site", "https://h.test" + kEscape}, {"api", stub.url()}}}}}}
          .dump());
  const std::string clone = box.path("clone");
  make_repo(clone, {{"origin", "https://skiv.dev/o/n" + kEscape + ".git"}});

  const std::string repo = "o/n" + kEscape;
  const std::string shown = "o/n" + kShown;
  const std::string clear = "\x1b[2J";
  const std::string alias = "a" + clear;
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string cwd;
    std::string want;  // a piece of what the terminal shows
  } kCases[] = {
      {{"-R", repo, "pr", "list"}, {}, "", "No matching pull requests in " + shown + ".\n"},
      {{"pr", "list"}, {{"SKIV_REPO", repo}}, "", "No matching pull requests in " + shown + ".\n"},
      {{"pr", "list"}, {}, clone, "No matching pull requests in " + shown + ".\n"},
      {{"-R", repo, "run", "list"}, {}, "", "No workflow runs in " + shown + ".\n"},
      {{"-R", repo, "work", "events"}, {}, "", "No events in " + shown + " that match.\n"},
      {{"-R", repo, "workflow", "list"}, {}, "", "No workflows in " + shown + ". They are"},
      {{"-R", "o/m" + kEscape, "workflow", "list"},
       {},
       "",
       "No workflows are on in o/m" + kShown + "; --all"},
      {{"-R", repo, "deploy", "list"}, {}, "", "No deployments in " + shown + ".\n"},
      {{"-R", repo, "pr", "close", "5"}, {}, "", " Closed " + shown + "#5\n"},
      {{"-R", repo, "issue", "comment", "3", "--body", "hi"},
       {},
       "",
       " Commented on " + shown + "#3\n"},
      {{"-R", repo, "pr", "create", "--issue", "4", "--title", "T"},
       {},
       "",
       " Started draft " + shown + "#0 for #4.\n"},
      {{"--hostname", "h.test", "-R", "o/n", "pr", "create", "--issue", "4", "--title", "T"},
       {},
       "",
       "\nhttps://h.test" + kShown + "/o/n/pull/0\n"},
      {{"--hostname", "h.test", "auth", "setup-git"},
       {},
       "",
       " git uses skiv's credentials for https://h.test" + kShown + ".\n"},
      {{"--hostname", "h.test", "auth", "login", "--no-browser", "--insecure-storage", "--git"},
       {},
       "",
       " git now uses this account for https://h.test" + kShown + ".\n"},
      {{"--hostname", "h.test", "auth", "login", "--no-browser", "--insecure-storage"},
       {},
       "",
       "; the token is in " + box.path("conf") + kShown + "/config.json.\n"},
      {{"alias", "set", alias, "pr list"}, {}, "", "✓ Added: a\\x1b[2J now runs `skiv pr list`.\n"},
      {{"alias", "set", alias, "pr list" + clear},
       {},
       "",
       "✓ Changed: a\\x1b[2J now runs `skiv pr list\\x1b[2J`.\n"},
      {{"alias", "list"}, {}, "", "a\\x1b[2J: pr list\\x1b[2J\n"},
      {{"alias", "delete", alias}, {}, "", "✓ Deleted the alias a\\x1b[2J.\n"},
      // Views on standard output: the repository in a header or a line, the site in an address.
      {{"-R", repo, "issue", "view", "5"}, {}, "", shown + "#5"},
      {{"-R", repo, "pr", "view", "5"}, {}, "", shown + "#5"},
      {{"-R", repo, "cache", "usage"}, {}, "", shown + ": 0 entries"},
      {{"--hostname", "h.test", "-R", "o/n", "browse", "--no-browser"},
       {},
       "",
       "https://h.test" + kShown + "/o/n\n"},
      {{"--hostname", "h.test", "-R", "o/n", "browse"},
       {{"SKIV_BROWSER", "false"}},
       "",
       "https://h.test" + kShown + "/o/n\n"},
      {{"--hostname", "h.test", "-R", "o/n", "deploy", "view", "9"},
       {},
       "",
       "https://h.test" + kShown + "/o/n/deployments/9"},
      {{"--hostname", "h.test", "auth", "setup-git", "--dry-run"},
       {},
       "",
       " credential.https://h.test" + kShown + ".helper "},
      // Notices and confirmations written with the C library.
      {{"-R", repo, "issue", "list"}, {}, "", "No open issues in " + shown + ".\n"},
      {{"-R", repo, "cache", "list"}, {}, "", "No cache entries in " + shown + ".\n"},
      {{"-R", repo, "cache", "delete", "k" + clear},
       {},
       "",
       " Deleted 0 cache entries with the key k\\x1b[2J from " + shown + ".\n"},
      {{"-R", repo, "secret", "list"}, {}, "", "No secrets in " + shown + ".\n"},
      {{"-R", repo, "secret", "set", "S" + clear, "--env", "e" + clear, "--body", "v"},
       {},
       "",
       " Set S\\x1b[2J for e\\x1b[2J in " + shown + ".\n"},
      {{"--hostname", "h.test", "-R", "o/n", "browse"},
       {{"SKIV_BROWSER", "true"}},
       "",
       "Opening https://h.test" + kShown + "/o/n in your browser.\n"},
  };
  for (const auto& c : kCases) {
    box.cwd = c.cwd;
    auto vars = env();
    vars.insert(c.env.begin(), c.env.end());
    const RunResult r = read_by(box, Reader::whole_terminal, c.args, vars);
    EXPECT_EQ(r.status, 0) << c.want << "\n" << r.out;
    EXPECT_TRUE(holds(r.out, c.want)) << c.want << "\n" << r.out;
    for (const std::string& obeyed : {std::string("\x1b]0;"), clear}) {
      EXPECT_FALSE(holds(r.out, obeyed)) << c.want << "\n" << r.out;
    }
  }
  box.cwd.clear();

  // The debug trace names the next page as the service's Link header gives it.
  stub.on("GET", "/paged",
          {200, "[1]", {{"Link", "<" + stub.url() + "/next" + clear + ">; rel=\"next\""}}});
  auto vars = env();
  vars["SKIV_DEBUG"] = "1";
  const RunResult traced =
      read_by(box, Reader::whole_terminal, {"api", "/paged", "--paginate"}, vars);
  EXPECT_TRUE(holds(traced.out, "* GET " + stub.url() + "/next\\x1b[2J\n")) << traced.out;
  EXPECT_FALSE(holds(traced.out, clear)) << traced.out;
}

// A question's outside parts (account names to pick from, a title made from a branch name)
// are shown as text on the terminal that asks it; the answer picks the name as it is.
TEST_F(HostileTest, OutsidePartsOfPromptsAreShownOnATerminal) {
  stub.otherwise([](const Recorded&) -> Reply { return {200, R"({"default_branch": "main"})"}; });
  const std::string config = box.path("conf") + "/config.json";
  box.env["SKIV_CONFIG_DIR"] = box.path("conf");
  const json users = {
      {"a" + kEscape, {{"token", "t1"}}}, {"b", {{"token", "t2"}}}, {"c", {{"token", "t3"}}}};
  write_file(
      config,
      json{{"hosts",
            {{"h.test",
              {{"site", "https://h.test"}, {"api", stub.url()}, {"user", "b"}, {"users", users}}}}}}
          .dump());
  const struct {
    std::vector<std::string> args;
    std::string want;  // a piece of what the terminal shows
    std::string kept;  // a piece of the configuration and the requests' bodies afterwards
  } kCases[] = {
      {{"--hostname", "h.test", "auth", "switch"},
       "  1. a" + kShown + "\n",
       R"("user": )" + json("a" + kEscape).dump()},
      {{"-R", "o/n", "pr", "create", "--head", "f" + kEscape, "--no-push", "--body", "b"},
       "? Title: (F" + kShown + ") ",
       R"("title":)" + json("F" + kEscape).dump()},
  };
  for (const auto& c : kCases) {
    // An empty answer takes the first account, or the title shown.
    const RunResult r = run_at_terminal(box, c.args, env(), "\n");
    EXPECT_EQ(r.status, 0) << c.want << "\n" << r.out;
    EXPECT_TRUE(holds(r.out, c.want)) << c.want << "\n" << r.out;
    EXPECT_FALSE(holds(r.out, "\x1b]0;")) << c.want << "\n" << r.out;
    std::string kept = read_file(config);
    for (const Recorded& request : stub.requests()) kept += request.body;
    EXPECT_TRUE(holds(kept, c.kept)) << c.kept << "\n" << kept;
  }
}

// A log is printed as the service holds it. For a terminal its CRLF line ends and its colours
// stay (left out where colour is off) while every other control is shown; off a terminal the
// bytes are the service's own.
TEST_F(HostileTest, LogsReadOnATerminalKeepLineEndsAndColoursOnly) {
  const std::string log =
      "\x1b[32mok\x1b[0m\r\n"              // a coloured line with a CRLF line end
      "\x1b[1;31mred\x1b[m\r\n"            // SGR with several and with no parameters
      "a\rb\x1b[2J\x1b]0;t\x07\x1b[1A\n";  // a lone CR, clear, a title and a cursor move
  const std::string others = "a\\x0db\\x1b[2J\\x1b]0;t\\x07\\x1b[1A\n";
  const std::string coloured = "\x1b[32mok\x1b[0m\r\n\x1b[1;31mred\x1b[m\r\n" + others;
  const std::string plain = "ok\r\nred\r\n" + others;

  stub.on("GET", "/repos/octo/tools/actions/runs/run_1",
          {200, json{{"id", "run_1"},
                     {"jobs",
                      {{{"id", "job_1"}, {"name", "B"}, {"started_at", "2020-01-02T03:04:05Z"}}}}}
                    .dump()});
  stub.on("GET", "/repos/octo/tools/actions/jobs/job_1/logs",
          {200, json{{"chunks", {{{"seq", 1}, {"text", log}}}}, {"done", true}}.dump()});
  stub.on(
      "GET", "/repos/octo/tools/actions/workflows",
      {200, json{{"workflows", {{{"id", "wfl_1"}, {"name", "CI"}, {"path", "ci.yml"}}}}}.dump()});
  stub.on("GET", "/repos/octo/tools/actions/workflows/wfl_1",
          {200, json{{"name", "CI"}, {"path", "ci.yml"}, {"ref", "main"}, {"source", log}}.dump()});
  stub.on("GET", "/workspaces/acme/projects/web/observability/logs",
          {200, json{{"items",
                      {{{"id", "l1"},
                        {"time_us", 0},
                        {"severity", "info"},
                        {"service", "api"},
                        {"body", log}}}}}
                    .dump()});
  const std::vector<std::string> kCommands[] = {
      {"run", "logs", "run_1"},
      {"workflow", "view", "ci.yml", "--yaml"},
      {"logs", "--project", "acme/web"},
  };
  for (const auto& command : kCommands) {
    std::vector<std::string> args{"-R", "octo/tools"};
    args.insert(args.end(), command.begin(), command.end());
    const std::string name = command.front();

    auto on_colour = run_on_terminal(box, args, env());
    EXPECT_EQ(on_colour.status, 0) << name << on_colour.err;
    EXPECT_TRUE(holds(on_colour.out, coloured)) << name << "\n" << on_colour.out;

    auto with_no_colour = env();
    with_no_colour["NO_COLOR"] = "1";
    auto on_plain = run_on_terminal(box, args, with_no_colour);
    EXPECT_EQ(on_plain.status, 0) << name << on_plain.err;
    EXPECT_TRUE(holds(on_plain.out, plain)) << name << "\n" << on_plain.out;
    EXPECT_FALSE(holds(on_plain.out, "\x1b")) << name << "\n" << on_plain.out;

    auto piped = box.run(args, env());
    EXPECT_EQ(piped.status, 0) << name << piped.err;
    // The project log's tab-separated form writes each line feed of a body as "\n".
    std::string sent = log;
    if (name == "logs") {
      sent.clear();
      for (char c : log) sent += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    EXPECT_TRUE(holds(piped.out, sent)) << name << "\n" << piped.out;
  }
}

TEST_F(HostileTest, ATitleCannotForgeRowsOfATabSeparatedTable) {
  stub.on(
      "GET", kIssues,
      {200, json{{"issues", {{{"number", 1}, {"title", "real\n#999\tFAKE"}, {"state", "open"}}}}}
                .dump()});
  auto r = skiv({"-R", "octo/tools", "issue", "list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(holds(r.out, "real\\n#999\\tFAKE")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

// CR, LF or NUL in a header or the method is refused before anything is sent, without
// echoing the value.
TEST_F(HostileTest, LineBreaksNeverReachARequest) {
  const std::string kHeader =
      "skiv: A header holds a carriage return, line feed or NUL byte: it cannot go into a "
      "request.\n";
  const struct {
    std::vector<std::string> args;
    std::string token;
    std::string err;
  } kCases[] = {
      {{"api", "/user"},
       "abc\r\nX-Inj: 1",
       "skiv: The token holds a carriage return, line feed or NUL byte: it cannot go into a "
       "request.\n"},
      {{"api", "/user", "-H", "X-A: b\r\nX-Inj: 1"}, "tok", kHeader},
      {{"api", "/user", "-H", "X-A\nX-Inj: 1"}, "tok", kHeader},
      {{"api", "/user", "-X", "GET /x HTTP/1.1\r\nHost: a\r\n\r\nGET"},
       "tok",
       "skiv: The method is not one word: it cannot go into a request.\n"},
  };
  for (const auto& c : kCases) {
    auto r = box.run(c.args, env(c.token));
    EXPECT_EQ(r.status, 1) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
  }
  for (const std::string& input : {std::string("abc\r\nX-Inj: 1"), std::string("ab\0cd", 5)}) {
    auto login = box.run({"auth", "login", "--with-token"}, {{"SKIV_API_URL", stub.url()}}, input);
    EXPECT_EQ(login.status, 1) << login.err;
    EXPECT_EQ(login.err,
              "skiv: The token holds a carriage return, line feed or NUL byte: it is not kept.\n");
  }
  EXPECT_FALSE(std::filesystem::exists(box.config_file()));
  EXPECT_EQ(targets(), std::vector<std::string>{});

  // git reads one key=value a line: a name from the service cannot add a host= of its own.
  stub.on("GET", "/user", {200, R"({"username": "bob\nhost=evil.test"})"});
  auto credential = box.run({"auth", "git-credential", "get"}, env("tok"),
                            "protocol=https\nhost=" SKIV_DEFAULT_HOST "\n\n");
  EXPECT_EQ(credential.out, "");
  EXPECT_EQ(credential.status, 1) << credential.err;
}

TEST_F(HostileTest, EnvTokenStaysOffAnUnconfiguredHost) {
  stub.on("GET", "/user", {200, R"({"username": "ann"})"});
  auto r = box.run({"auth", "status", "--hostname", "http://other.test"}, env("env-secret"));
  EXPECT_EQ(r.status, 4) << r.err;
  for (const auto& request : stub.requests()) {
    EXPECT_FALSE(holds(request.header("Authorization"), "env-secret")) << request.target;
  }
}

TEST_F(HostileTest, ConcurrentChangesOfTheConfigurationAreAllKept) {
  stub.on("GET", "/user", {200, R"({"username": "racer"})"});
  auto r = run_program({"bash", "-c",
                        "for i in $(seq 1 50); do \"$0\" alias set a$i 'issue list' 2>/dev/null & "
                        "done; echo tok-r | \"$0\" auth login --with-token & wait",
                        SKIV_BIN},
                       [&] {
                         auto all = box.env;
                         all["SKIV_API_URL"] = stub.url();
                         all["SKIV_KEYRING"] = "off";
                         return all;
                       }());
  EXPECT_EQ(r.status, 0) << r.err;
  auto config = json::parse(read_file(box.config_file()));
  EXPECT_EQ(config["aliases"].size(), 50u) << config.dump();
  EXPECT_EQ(config["hosts"][SKIV_DEFAULT_HOST]["users"]["racer"]["token"], "tok-r")
      << config.dump();
  // Saves share one temporary name under the lock: nothing is left beside the file.
  for (const auto& entry : std::filesystem::directory_iterator(box.config_dir())) {
    EXPECT_FALSE(holds(entry.path().filename().string(), ".tmp")) << entry.path();
  }
}

TEST_F(HostileTest, DotSegmentsNeverMoveThePath) {
  stub.on("POST", "/user/issues/5/close", {200, R"({"number": 5})"});
  auto r = skiv({"issue", "close", "5", "-R", "../user"});
  for (const auto& request : stub.requests()) {
    EXPECT_FALSE(request.target.starts_with("/user")) << request.target;
  }
  EXPECT_NE(r.status, 0);
}

TEST_F(HostileTest, AnswersThatAreNotWhatTheCommandNeedsAreClearErrors) {
  const std::string html = "<html><body>Bad gateway</body></html>";
  stub.on("GET", kIssues, {200, html, {}, "text/html"});
  stub.on("POST", kIssues, {201, html, {}, "text/html"});
  const std::string not_json = "skiv: " + stub.url() +
                               " answered with something that is not JSON (text/html): \"" + html +
                               "\"\n";
  auto list = skiv({"-R", "octo/tools", "issue", "list"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.err, not_json);
  auto create =
      skiv({"-R", "octo/tools", "issue", "create", "-t", "x", "-b", "y", "--assignee", "bob"});
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.err, not_json);
  for (const auto& target : targets()) EXPECT_FALSE(target.starts_with("PATCH")) << target;

  // skiv api prints a body that is not JSON as its text, but --jq and --json want JSON.
  stub.on("GET", "/page", {200, html, {}, "text/html"});
  auto raw = skiv({"api", "/page"});
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, html + "\n");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--jq", "."}, std::vector<std::string>{"--json"}}) {
    std::vector<std::string> args{"api", "/page"};
    args.insert(args.end(), options.begin(), options.end());
    auto filtered = skiv(args);
    EXPECT_EQ(filtered.status, 1) << options.front();
    EXPECT_EQ(filtered.out, "") << options.front();
    EXPECT_EQ(filtered.err, not_json) << options.front();
  }

  // Nesting far beyond any answer's is refused, not printed with the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  stub.on("GET", "/deep", {200, deep});
  stub.on("GET", kIssues + "/5", {200, deep});
  const std::string too_deep = "skiv: " + stub.url() +
                               " answered with JSON nested more than 256 levels deep, which is "
                               "not read.\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"api", "/deep"},
        std::vector<std::string>{"-R", "octo/tools", "issue", "view", "5", "--json"}}) {
    auto r = skiv(args);
    EXPECT_EQ(r.status, 1) << args.back();
    EXPECT_EQ(r.err, too_deep) << args.back();
  }

  // Local inputs are bounded as answers are.
  auto endless = skiv({"api", "/page", "-X", "POST", "--input", "/dev/zero"});
  EXPECT_EQ(endless.status, 2) << endless.err;
  EXPECT_EQ(endless.err,
            "skiv: Could not read /dev/zero: it holds more than 256 MiB, the most that is read\n");
}

// With standard output closed, descriptor 1 must not become whatever the program opens next
// (a connection to the service, the configuration file) and receive what is meant for output:
// it is kept open on /dev/null from the start.
TEST_F(HostileTest, AClosedStandardOutputIsKeptOnDevNull) {
  SilentServer silent;  // takes the connection and never answers, so the run waits there
  auto all = box.env;
  all["SKIV_TOKEN"] = "tok";
  all["SKIV_API_URL"] = silent.url();
  auto r = run_program(
      {"bash", "-c",
       "\"$0\" api /x >&- & pid=$!; "
       "for i in $(seq 1 200); do ls -l /proc/$pid/fd 2>/dev/null | grep -q socket && break; "
       "sleep 0.05; done; readlink /proc/$pid/fd/1; kill $pid",
       SKIV_BIN},
      all);
  EXPECT_EQ(r.out, "/dev/null\n") << r.err;
}

// Filters that reach beyond the answer: halt ends with the filter's status; debug writes its
// line on stderr as jq does; there is no further input to read.
TEST_F(HostileTest, FiltersThatReachBeyondTheAnswerEndCleanly) {
  stub.on("GET", "/user", {200, R"({"username": "ann"})"});
  stub.on("GET", "/ab", {200, R"({"a": {"b": 1}})"});
  stub.on("GET", kIssues, {200, R"({"issues": []})"});
  stub.on("GET", kIssues + "/5", {200, R"({"issue": {"number": 5, "title": "t"}})"});
  const std::string deep = "reduce range(100000) as $i (0; [.])";
  const std::string deep_printed = std::string(100000, '[') + "0" + std::string(100000, ']') + "\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } kCases[] = {
      {{"api", "/user", "--jq", "halt_error(5)"}, 5, "", "{\"username\":\"ann\"}\n"},
      {{"api", "/user", "--jq", "\"bye\\n\" | halt_error(3)"}, 3, "", "bye\n"},
      {{"api", "/user", "--jq", ".username | halt_error"}, 5, "", "ann"},
      {{"api", "/user", "--jq", "debug | .username"},
       0,
       "ann\n",
       "[\"DEBUG:\",{\"username\":\"ann\"}]\n"},
      {{"api", "--list", "--jq", "length | debug"}, 0, "425\n", "[\"DEBUG:\",425]\n"},
      {{"api", "/user", "--jq", ".username, halt"}, 0, "", ""},
      {{"api", "/user", "--jq", "stderr | .username"}, 0, "ann\n", "{\"username\":\"ann\"}"},
      {{"api", "/user", "--jq", "input"}, 1, "", "skiv: --jq `input`: break\n"},
      {{"api", "/user", "--jq", "[inputs]"}, 0, "[]\n", ""},
      {{"api", "/user", "--jq", "[.username, input_filename, $__loc__.line, input_line_number?]"},
       0,
       "[\"ann\",null,1]\n",
       ""},
      // jq 1.6's stderr writes JSON, a text too.
      {{"api", "/user", "--jq", ".username | stderr | length"}, 0, "3\n", "\"ann\""},
      // It passes its input on as a path, as jq's does.
      {{"api", "/ab", "--jq", "(.a | stderr | .b) |= . + 1"},
       0,
       "{\"a\":{\"b\":2}}\n",
       "{\"b\":1}"},
      {{"api", "/ab", "--jq", "path(.a | stderr)"}, 0, "[\"a\"]\n", "{\"b\":1}"},
      {{"api", "/ab", "--jq", "del(.a | stderr | .b)"}, 0, "{\"a\":{}}\n", "{\"b\":1}"},
      {{"-R", "octo/tools", "issue", "list", "--jq", "path(.[0] | stderr)"}, 0, "[0]\n", "null"},
      {{"-R", "octo/tools", "issue", "view", "5", "--jq", "(.number | stderr) |= . + 1 | .number"},
       0,
       "6\n",
       "5"},
      // A value shaped like what stderr hands to the writer is only a value to debug.
      {{"api", "/ab", "--jq", "[\"\\u0000skiv:stderr\", {\"x\":1}] | debug | length"},
       0,
       "2\n",
       "[\"DEBUG:\",[\"\\u0000skiv:stderr\",{\"x\":1}]]\n"},
      // Results nested as deep as memory allows print, straight from the interpreter's value or
      // through the value a handler prints.
      {{"api", "/user", "--jq", deep}, 0, deep_printed, ""},
      {{"-R", "octo/tools", "issue", "list", "--jq", deep}, 0, deep_printed, ""},
      {{"-R", "octo/tools", "issue", "list", "--jq", "{a: (" + deep + ")} | [.]"},
       0,
       "[{\"a\":" + deep_printed.substr(0, deep_printed.size() - 1) + "}]\n",
       ""},
  };
  for (const auto& c : kCases) {
    auto r = skiv(c.args);
    const std::string& filter = c.args.back();
    EXPECT_EQ(r.status, c.status) << filter;
    EXPECT_EQ(r.err, c.err) << filter;
    EXPECT_TRUE(r.out == c.out) << filter << "\n" << r.out.substr(0, 200);
  }

  // On a terminal the debug line is shown, never obeyed: the JSON writer escapes C0 controls,
  // but a C1 control (here CSI) passes it.
  auto shown =
      run_at_terminal(box, {"api", "/user", "--jq", "\"\\u009b2J\" | debug | length"}, env(), "");
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_FALSE(holds(shown.out, "\xc2\x9b")) << shown.out;
  EXPECT_TRUE(holds(shown.out, "[\"DEBUG:\",\"")) << shown.out;
}

}  // namespace
}  // namespace skiv::test::hostile_e2e

// The token sweep: every command that talks to the service runs against a stub that answers
// anything, with a recognisable token and SKIV_DEBUG=1, and the token must show up nowhere but
// in the Authorization header of requests to the service's own origin. Not on stdout or
// stderr, not in a file the run wrote (the configuration file aside, where a stored token
// lives), not in the argv or environment of a child (git, the editor, the browser, docker,
// claude: stand-ins that record both), and never at a second server on another port whose
// addresses the answers hand out. `push` carries the token to a container registry instead:
// a real one with token sign-in (which must take it there and nowhere else), and the service's
// stub acting as one that asks for Basic credentials.
#include <gtest/gtest.h>
#include <strings.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/local_registry.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"
#include "support/tar_writer.hpp"
#include "support/terminal_run.hpp"

namespace skiv::test::token_sweep_e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kToken = "skvSWEEPtok_Q7f3Zr9Kx2LmW8pV";

std::string base64(const std::string& in) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = -6;
  for (unsigned char c : in) {
    value = (value << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out.push_back(kAlphabet[(value >> bits) & 0x3F]);
      bits -= 6;
    }
  }
  if (bits > -6) out.push_back(kAlphabet[((value << 8) >> (bits + 8)) & 0x3F]);
  while (out.size() % 4 != 0) out.push_back('=');
  return out;
}

// The forms the token can take in a text: itself, and the middle of its Base64 at each of the
// three alignments (a "user:token" Basic credential, a token inside an encoded blob).
std::vector<std::string> token_forms() {
  std::vector<std::string> forms{kToken};
  for (std::string pad : {"", "a", "ab"}) {
    std::string encoded = base64(pad + kToken);
    forms.push_back(encoded.substr(4, encoded.size() - 12));
  }
  return forms;
}

// The form of the token the text holds, or "".
std::string leaked_form(const std::string& text) {
  for (const auto& form : token_forms()) {
    if (text.find(form) != std::string::npos) return form;
  }
  return "";
}

// A plausible answer to anything: one object that is both a record (ids, numbers, names, states,
// times, addresses) and a listing (every list key the commands read, holding two records). The
// addresses point at this server and at `other`, so a command that follows one to another origin
// is seen there.
json any_answer(const std::string& self, const std::string& other, const std::string& path) {
  bool sessions = path.find("sessions") != std::string::npos;
  auto record = [&](int n, const std::string& here, const std::string& there) {
    std::string num = std::to_string(n);
    json author = {{"username", "ann"}, {"login", "ann"}, {"html_url", there + "/ann"}};
    return json{
        {"id", sessions ? json("ses_" + num) : json(n)},
        {"number", n},
        {"name", "ci-" + num},
        {"title", "Thing " + num},
        {"body", "Text of thing " + num},
        {"state", "open"},
        {"status", "completed"},
        {"conclusion", "failure"},
        {"kind", "note"},
        {"type", "claim"},
        {"event", "push"},
        {"text", "a line"},
        {"note", "a note"},
        {"path", ".skiv/workflows/ci.yml"},
        {"file", "README.md"},
        {"line", 1},
        {"key", "cache-key-" + num},
        {"ref", "refs/heads/main"},
        {"sha", "0123456789abcdef0123456789abcdef01234567"},
        {"head_sha", "0123456789abcdef0123456789abcdef01234567"},
        {"head_branch", "feature-" + num},
        {"branch", "feature-" + num},
        {"head", {{"ref", "feature-" + num}, {"sha", "0123456789abcdef0123456789abcdef01234567"},
                  {"repo", {{"full_name", "octo/tools"}, {"clone_url", there + "/octo/tools.git"}}}}},
        {"base", {{"ref", "main"}}},
        {"environment", "production"},
        {"workflow_id", n},
        {"run_number", n},
        {"run_attempt", 1},
        {"harness", "other"},
        {"size_in_bytes", 1024 * n},
        {"total_count", 2},
        {"count", 2},
        {"active_caches_size_in_bytes", 2048},
        {"active_caches_count", 2},
        {"user", author},
        {"author", author},
        {"actor", author},
        {"owner", author},
        {"assignees", json::array({author})},
        {"labels", json::array({{{"name", "bug"}}})},
        {"milestone", {{"number", 1}, {"title", "v1"}}},
        {"full_name", "octo/tools"},
        {"default_branch", "main"},
        {"visibility", "public"},
        {"description", "Tools"},
        {"created_at", "2026-01-02T03:04:05Z"},
        {"updated_at", "2026-01-02T03:05:05Z"},
        {"started_at", "2026-01-02T03:04:05Z"},
        {"completed_at", "2026-01-02T03:06:05Z"},
        {"last_seen_at", "2026-01-02T03:05:05Z"},
        {"expires_at", "2099-01-02T03:04:05Z"},
        {"url", here + "/repos/octo/tools/things/" + num},
        {"html_url", there + "/octo/tools/things/" + num},
        {"web_url", there + "/octo/tools/things/" + num},
        {"session_url", there + "/sessions/" + num},
        {"provider_session_url", there + "/provider/" + num},
        {"logs_url", there + "/logs/" + num},
        {"archive_download_url", there + "/archive/" + num},
        {"download_url", there + "/download/" + num},
        {"clone_url", there + "/octo/tools.git"},
        {"verification_uri", there + "/device"},
        {"link", there + "/link/" + num},
        {"location", there + "/location/" + num},
    };
  };
  json top = record(1, self, other);
  json items = json::array({record(1, self, other), record(2, other, self)});
  for (const char* key :
       {"items", "issues", "pulls", "pull_requests", "sessions", "subagents", "children", "claims",
        "events", "entries", "updates", "workflow_runs", "runs", "workflows", "jobs", "steps",
        "caches", "actions_caches", "secrets", "deployments", "statuses", "check_runs", "checks",
        "repos", "repositories", "logs", "errors", "projects", "notifications", "comments",
        "reviews", "files", "changes", "commits", "blocked_by", "blocks", "decisions", "hits",
        "recent", "environments", "touched", "overlaps"}) {
    top[key] = items;
  }
  top["token"] = {{"scopes", {"repo", "workflow", "read:org", "admin:org"}}};
  top["username"] = "ann";
  top["login"] = "ann";
  top["session"] = record(1, self, other);
  top["issue"] = record(1, self, other);
  top["pull"] = record(2, self, other);
  top["work"] = record(1, self, other);
  top["workspace"] = "octo";
  top["device_code"] = "dev-code";
  top["user_code"] = "ABCD-1234";
  top["interval"] = 0;
  top["expires_in"] = 1;
  top["next_cursor"] = nullptr;
  top["more"] = false;
  return top;
}

std::string host_of(const std::string& url) { return url.substr(std::string("http://").size()); }

// Two servers: `home` is the service (its answers also name `away`), `away` another origin
// that must never see the token. In the hostile variant home turns every request away with a
// redirect to `away`, and its pages name a next page there. As a container registry home asks
// for Basic credentials, so that a push sends the token to it; `registry` is a real registry
// whose token server takes the token as the password of the user "skiv".
class World {
 public:
  StubServer home;
  StubServer away;
  LocalRegistry registry{LocalRegistry::Auth::token, kToken};

  explicit World(bool hostile) {
    home.otherwise([this, hostile](const Recorded& r) -> Reply {
      if (r.path == "/v2/") return {401, "", {{"WWW-Authenticate", "Basic realm=\"home\""}}};
      if (hostile) {
        return {307, "", {{"Location", away.url() + r.target}}};
      }
      Reply reply{200, any_answer(home.url(), away.url(), r.path).dump()};
      if (r.method == "GET" && r.target.find("page=") == std::string::npos) {
        reply.headers.push_back({"Link", "<" + home.url() + r.path + "?page=2>; rel=\"next\""});
      }
      if (r.path.find("/logs") != std::string::npos) {
        reply = {302, "", {{"Location", away.url() + r.path}}};
      }
      return reply;
    });
    away.otherwise([this](const Recorded& r) -> Reply {
      if (r.path.find("info/refs") != std::string::npos) {
        return {401, "", {{"WWW-Authenticate", "Basic realm=\"away\""}}};
      }
      return {200, any_answer(away.url(), away.url(), r.path).dump()};
    });
  }
};

// One command of the sweep.
struct Row {
  std::vector<std::string> args;
  std::optional<std::string> stdin_text = std::nullopt;
  // Its job is to hand the token to whoever runs it (`auth token`): stdout may hold it.
  bool prints_token = false;
  // Variables of this run alone.
  std::map<std::string, std::string> env = {};
  // It must succeed, which shows the token really travelled (a push to the real registry).
  bool succeeds = false;
  // Run with standard output on a terminal, where pages open in the browser, or with all three
  // streams on one, where a missing text is asked of the editor (prompts allowed).
  enum class Terminal { none, output, all } terminal = Terminal::none;
};
using Terminal = Row::Terminal;

// How the run finds its token.
enum class Source { environment, stored };

const char* kPrograms[] = {"git", "docker", "xdg-open", "claude", "open", "www-browser"};

class Sweep {
 public:
  Sweep(const World& world, Source source) : world_(world), source_(source) {
    repo_ = box_.path("work/tools");
    std::string host = source == Source::environment ? SKIV_DEFAULT_HOST : "skiv.test";
    make_repo(repo_, {{"origin", "https://" + host + "/octo/tools.git"}});
    box_.cwd = repo_;
    fs::create_directories(box_.path("tmp"));
    fs::create_directories(log_dir());

    // Stand-ins for every program skiv may start: each records its argv and environment,
    // git then runs the real git.
    std::string bin = box_.path("bin");
    fs::create_directories(bin);
    std::string record = "{ printf 'argv:'; printf ' [%s]' \"$0\" \"$@\"; printf '\\n'; env; } >> '" +
                         log_dir() + "/children'\n";
    for (const char* program : kPrograms) {
      std::string tail = std::string(program) == "git" ? "exec /usr/bin/git \"$@\"\n" : "exit 0\n";
      write_script(bin + "/" + program, record + tail);
    }
    // The editor also keeps what it was given to edit, then writes a text of its own.
    write_script(bin + "/editor", record + "cat \"$1\" >> '" + log_dir() +
                                      "/children'\nprintf 'Title from editor\\n\\nBody\\n' > \"$1\"\n");
    write_script(bin + "/browser", record + "exit 0\n");

    // A small `docker save` archive for push.
    std::string layer = TarWriter().file("hello.txt", "hello\n").finish();
    json image_config = {{"architecture", "amd64"},
                         {"os", "linux"},
                         {"rootfs", {{"type", "layers"}, {"diff_ids", {digest_of(layer)}}}}};
    archive_ = box_.path("image.tar");
    write_file(archive_,
               TarWriter()
                   .file("cfg.json", image_config.dump())
                   .file("l1/layer.tar", layer)
                   .file("manifest.json",
                         json::array({{{"Config", "cfg.json"}, {"Layers", {"l1/layer.tar"}}}}).dump())
                   .finish());

    // git talks to no real host: everything goes through `away` as its proxy.
    write_file(box_.path(".gitconfig"), "[http]\n\tproxy = " + world.away.url() +
                                            "\n[user]\n\tname = Sweep\n\temail = sweep@example.com\n");

    auto& env = box_.env;
    env["PATH"] = bin + ":" + env["PATH"];
    env["SKIV_DEBUG"] = "1";
    env["TMPDIR"] = box_.path("tmp");
    env["SKIV_EDITOR"] = bin + "/editor";
    env["VISUAL"] = bin + "/editor";
    env["EDITOR"] = bin + "/editor";
    env["GIT_EDITOR"] = bin + "/editor";
    env["SKIV_BROWSER"] = bin + "/browser";
    env["BROWSER"] = bin + "/browser";
    env["SKIV_PROMPT_DISABLED"] = "1";
    env["NO_COLOR"] = "1";
    if (source == Source::environment) {
      env["SKIV_TOKEN"] = kToken;
      env["SKIV_API_URL"] = world.home.url();
    } else {
      json config = {
          {"default_host", host},
          {"hosts",
           {{host,
             {{"site", "https://" + host},
              {"api", world.home.url()},
              {"user", "ann"},
              {"users", {{"ann", {{"token", kToken}}}}}}}}}};
      // The account signed in for the registry's host, which push takes its token from.
      config["hosts"][world.registry.host()] = {{"site", "http://" + world.registry.host()},
                                                {"api", world.home.url()},
                                                {"user", "ann"},
                                                {"users", {{"ann", {{"token", kToken}}}}}};
      write_file(box_.config_file(), config.dump(2));
    }
  }

  std::string log_dir() const { return box_.path("recorded"); }
  const std::string& archive() const { return archive_; }

  // What the children recorded. With the token in SKIV_TOKEN, git inherits the user's own
  // variable, as it must: its credential helper is skiv itself. No other child may.
  std::string children_seen() const {
    std::string text = read_file(log_dir() + "/children");
    if (source_ != Source::environment) return text;
    std::string inherited = "\nSKIV_TOKEN=" + kToken + "\n";
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t next = text.find("\nargv: ", start);
      next = next == std::string::npos ? text.size() : next + 1;
      std::string block = text.substr(start, next - start);
      if (block.starts_with("argv: [" + box_.path("bin/git") + "]")) {
        if (auto at = block.find(inherited); at != std::string::npos) block.erase(at, inherited.size() - 1);
      }
      out += block;
      start = next;
    }
    return out;
  }
  std::string host_name() const {
    return source_ == Source::environment ? SKIV_DEFAULT_HOST : "skiv.test";
  }

  // Runs one row and checks every place the token must not reach.
  void check(const Row& row) {
    std::string shown = "skiv";
    for (const auto& a : row.args) shown += " " + a;
    SCOPED_TRACE(shown);
    auto before = snapshot();
    size_t home_seen = world_.home.requests().size();
    size_t away_seen = world_.away.requests().size();
    fs::remove(log_dir() + "/children");

    RunResult r;
    if (row.terminal == Terminal::output) {
      r = run_on_terminal(box_, row.args, row.env);
    } else if (row.terminal == Terminal::all) {
      auto env = row.env;
      env["SKIV_PROMPT_DISABLED"] = "";
      r = run_at_terminal(box_, row.args, env, row.stdin_text.value_or(""));
    } else {
      r = box_.run(row.args, row.env, row.stdin_text);
    }
    EXPECT_LT(r.status, 128) << "killed by a signal\n" << r.err;
    if (row.succeeds) {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    if (!row.prints_token) {
      EXPECT_EQ(leaked_form(r.out), "") << "on stdout:\n" << r.out;
    }
    EXPECT_EQ(leaked_form(r.err), "") << "on stderr:\n" << r.err;

    for (const auto& [path, text] : snapshot()) {
      auto was = before.find(path);
      if (was != before.end() && was->second == text) continue;
      EXPECT_EQ(leaked_form(text), "") << "in the file " << path << " it wrote";
    }
    std::string children = children_seen();
    EXPECT_EQ(leaked_form(children), "") << "in a child's argv or environment:\n" << children;

    auto home = world_.home.requests();
    for (size_t i = home_seen; i < home.size(); ++i) {
      const auto& q = home[i];
      EXPECT_EQ(leaked_form(q.target + "\n" + q.body), "") << "in " << q.method << " " << q.target;
      for (const auto& [name, value] : q.headers) {
        bool authorization = strcasecmp(name.c_str(), "Authorization") == 0;
        if (authorization && q.path.starts_with("/v2/")) {
          // A push to home as a registry that asked for Basic credentials.
          EXPECT_EQ(value, "Basic " + base64("skiv:" + kToken)) << q.method << " " << q.target;
        } else if (authorization) {
          EXPECT_EQ(value, "Bearer " + kToken);
        } else {
          EXPECT_EQ(leaked_form(value), "") << "in the header " << name;
        }
      }
    }
    auto away = world_.away.requests();
    for (size_t i = away_seen; i < away.size(); ++i) {
      const auto& q = away[i];
      std::string all = q.method + " " + q.target + "\n" + q.body;
      for (const auto& [name, value] : q.headers) all += "\n" + name + ": " + value;
      EXPECT_EQ(leaked_form(all), "") << "sent to another origin:\n" << all;
    }
  }

 private:
  // Every file under the home but the configuration file, the recordings and git's objects.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(box_.home()); it != fs::recursive_directory_iterator();
         ++it) {
      const auto& p = it->path();
      if (it->is_directory() && (p == log_dir() || p.filename() == "objects")) {
        it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file() && p != box_.config_file()) files[p.string()] = read_file(p.string());
    }
    return files;
  }

  const World& world_;
  Source source_;
  Sandbox box_;
  std::string repo_;
  std::string archive_;
};

// One row per subcommand that talks to the service (or hands out its token), in an order that
// lets later rows find what earlier ones left (a session of this working copy); signing out
// comes last.
std::vector<Row> rows(const World& world, const std::string& host, const std::string& archive) {
  std::string away_host = host_of(world.away.url());
  std::string home_host = host_of(world.home.url());
  std::string registry = world.registry.host();
  // Registries on this machine are the service's own only when SKIV_HOST names them (the
  // stored account's configuration names the real one too).
  std::map<std::string, std::string> own_registry = {{"SKIV_HOST", registry}};
  std::map<std::string, std::string> own_home = {{"SKIV_HOST", home_host}};
  return {
      {{"auth", "status"}},
      {{"auth", "status", "--json"}},
      {{"auth", "token"}, std::nullopt, true},
      {{"auth", "setup-git", "--dry-run"}},
      {{"auth", "setup-git"}},
      {{"auth", "git-credential", "get"}, "protocol=https\nhost=" + host + "\n\n", true},
      {{"auth", "git-credential", "get"}, "protocol=http\nhost=" + away_host + "\n\n"},
      {{"auth", "git-credential", "get"}, "protocol=https\nhost=" + away_host + "\n\n"},
      {{"auth", "git-credential", "store"}, "protocol=https\nhost=" + host + "\npassword=x\n\n"},
      {{"api", "/user"}},
      {{"api", "user", "--paginate"}},
      {{"api", "repos/{owner}/{name}/issues", "--paginate", "--slurp"}},
      {{"api", "-i", "-X", "POST", "/repos/{owner}/{name}/issues", "-f", "title=x", "-F", "n=1"}},
      {{"api", world.away.url() + "/user"}},
      {{"api", "//" + away_host + "/user"}},
      {{"api", "list_issues", "--jq", ".[]"}},
      {{"api", "--list", "issue"}},
      {{"issue", "list"}},
      {{"issue", "list", "-a", "@me", "--json", "number,title"}},
      {{"issue", "view", "1", "--comments"}},
      {{"issue", "view", "1", "--web"}},
      {{"issue", "create", "-t", "T", "-b", "B", "-a", "@me", "-l", "bug"}},
      {{"issue", "create", "--web"}},
      {{"issue", "comment", "1", "-b", "hello"}},
      {{"issue", "comment", "1", "-F", "-"}, "from stdin\n"},
      {{"issue", "close", "1", "-c", "done", "-r", "completed"}},
      {{"issue", "reopen", "1", "-c", "again"}},
      {{"issue", "edit", "1", "-t", "T2", "--add-label", "x", "--add-assignee", "@me", "-m", "1"}},
      {{"pr", "list"}},
      {{"pr", "view", "1", "--comments"}},
      {{"pr", "view", "1", "--web"}},
      {{"pr", "create", "-t", "T", "-b", "B", "--no-push"}},
      {{"pr", "create", "-t", "T", "-b", "B", "-i", "1"}},
      {{"pr", "checkout", "1"}},
      {{"pr", "diff", "1"}},
      {{"pr", "diff", "1", "--name-only"}},
      {{"pr", "checks", "1"}},
      {{"pr", "review", "1", "-a", "-b", "fine"}},
      {{"pr", "merge", "1", "-d"}},
      {{"pr", "ready", "1"}},
      {{"pr", "ready", "1", "--undo"}},
      {{"pr", "comment", "1", "-b", "hi"}},
      {{"pr", "close", "1"}},
      {{"pr", "reopen", "1"}},
      {{"run", "list", "-L", "5"}},
      {{"run", "view", "1"}},
      {{"run", "view", "1", "--log"}},
      {{"run", "view", "1", "--log-failed"}},
      {{"run", "view", "1", "--web"}},
      {{"run", "watch", "1", "-i", "1"}},
      {{"run", "logs", "1"}},
      {{"run", "logs", "1", "--failed"}},
      {{"run", "rerun", "1", "--failed"}},
      {{"run", "cancel", "1"}},
      {{"workflow", "list", "-a"}},
      {{"workflow", "view", "ci.yml"}},
      {{"workflow", "view", "ci.yml", "--yaml"}},
      {{"workflow", "run", "ci.yml", "-f", "channel=stable"}},
      {{"workflow", "enable", "ci.yml"}},
      {{"workflow", "disable", "ci.yml"}},
      {{"secret", "list"}},
      {{"secret", "list", "-w", "octo"}},
      {{"secret", "set", "SWEEP", "-b", "value"}},
      {{"secret", "set", "SWEEP", "-w", "octo"}, "value from stdin\n"},
      {{"secret", "delete", "SWEEP"}},
      {{"cache", "list"}},
      {{"cache", "usage"}},
      {{"cache", "delete", "1"}},
      {{"cache", "delete", "cache-key-1"}},
      {{"deploy", "list"}},
      {{"deploy", "view", "1"}},
      {{"deploy", "view", "1", "--web"}},
      {{"logs", "-L", "5"}},
      {{"logs", "--errors", "--project", "tools"}},
      {{"status"}},
      {{"status", "--json"}},
      {{"repo", "view"}},
      {{"repo", "view", "octo/tools", "--json", "name"}},
      {{"repo", "view", "--web"}},
      {{"repo", "list"}},
      {{"repo", "list", "octo", "-q", "tools", "-L", "1"}},
      {{"repo", "create", "octo/made", "-d", "D", "--public"}},
      {{"repo", "create", "made", "--clone"}},
      {{"repo", "create", "made2", "--source", ".", "--remote", "made2"}},
      {{"repo", "clone", "octo/tools", "cloned"}},
      {{"repo", "clone", "tools", "cloned2", "--", "--depth", "1"}},
      {{"why", "README.md"}},
      {{"why", "README.md:1", "--ref", "main"}},
      {{"push", "--archive", archive, "--as", registry + "/team/app:1"}, std::nullopt, false,
       own_registry, true},
      {{"push", "--token-stdin", "--archive", archive, "--as", registry + "/team/app:2"},
       kToken + "\n", false, own_registry, true},
      {{"push", registry + "/team/app:3"}, std::nullopt, false, own_registry},
      {{"push", "--token-stdin", "--archive", archive, "--as", home_host + "/team/app:4"},
       kToken + "\n", false, own_home},
      {{"push", "--token-stdin", "--archive", archive, "--as", away_host + "/team/app:5"},
       kToken + "\n"},
      {{"browse"}, std::nullopt, false, {}, false, Terminal::output},
      {{"issue", "view", "1", "--web"}, std::nullopt, false, {}, false, Terminal::output},
      {{"repo", "view", "--web"}, std::nullopt, false, {}, false, Terminal::output},
      {{"issue", "comment", "1"}, std::nullopt, false, {}, false, Terminal::all},
      {{"browse"}},
      {{"browse", "1"}},
      {{"browse", "README.md", "-n"}},
      {{"work", "context", "1"}},
      {{"work", "claim", "1", "-n", "on it", "--ttl", "30m"}},
      {{"work", "claim", "--title", "New", "--body", "B"}},
      {{"work", "release", "1", "-r", "done"}},
      {{"work", "handoff", "1", "--to", "bob", "-n", "over to you"}},
      {{"work", "list"}},
      {{"work", "block", "1", "--by", "2"}},
      {{"work", "unblock", "1", "--by", "2"}},
      {{"work", "events", "-L", "5", "-s", "1h"}},
      {{"work", "dispatch", "1", "--handoff"}},
      {{"work", "dispatch", "1", "-m", "implement", "-i", "go"}},
      {{"session", "start", "-i", "1", "-t", "Sweep", "--harness", "claude_code"}},
      {{"session", "heartbeat"}},
      {{"session", "log", "a note", "-k", "note"}},
      {{"session", "attach", "-i", "1", "-p", "2", "-t", "Sweep 2"}},
      {{"session", "touch", "--file", "README.md", "--issue", "1"}},
      {{"session", "list", "--subagents"}},
      {{"session", "view"}},
      {{"session", "updates"}},
      {{"session", "acknowledge", "--note", "fine", "upd_1"}},
      {{"session", "end", "-r", "done", "--result", "-"}, "all done\n"},
      {{"auth", "switch", "-u", "ann"}},
      {{"auth", "login", "--with-token", "--hostname", host}, kToken + "\n"},
      {{"auth", "logout", "-u", "ann", "--hostname", host}},
  };
}

// The sweep runs in parts side by side, each a run of whole command groups in a world of its own
// (a group's later rows may lean on what its first rows left, as `session start` does for the
// rest of `session`).
constexpr int kParts = 4;

std::vector<Row> rows_of_part(std::vector<Row> all, int part) {
  auto boundary = [&](int k) {
    size_t at = all.size() * static_cast<size_t>(k) / kParts;
    while (at > 0 && at < all.size() && all[at].args[0] == all[at - 1].args[0]) ++at;
    return at;
  };
  size_t first = boundary(part);
  size_t last = boundary(part + 1);
  return {std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(first)),
          std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(std::max(first, last)))};
}

class TokenSweep : public ::testing::TestWithParam<std::tuple<Source, bool, int>> {};

TEST_P(TokenSweep, TheTokenGoesOnlyToTheServiceInItsAuthorizationHeader) {
  auto [source, hostile, part] = GetParam();
  World world(hostile);
  ASSERT_TRUE(world.registry.started()) << world.registry.log();
  Sweep sweep(world, source);
  for (const auto& row : rows_of_part(rows(world, sweep.host_name(), sweep.archive()), part)) {
    sweep.check(row);
  }
}

TEST(TokenSweepParts, EveryRowIsInExactlyOnePart) {
  std::vector<Row> all;
  for (const char* group : {"api", "api", "issue", "pr", "pr", "pr", "run", "session", "session", "auth"}) {
    all.push_back({{group, "x"}});
  }
  std::vector<std::string> seen;
  for (int part = 0; part < kParts; ++part) {
    auto rows = rows_of_part(all, part);
    for (const auto& row : rows) seen.push_back(row.args[0]);
    if (!rows.empty() && part > 0) {
      EXPECT_NE(rows.front().args[0], seen[seen.size() - rows.size() - 1]) << "a group split at part " << part;
    }
  }
  ASSERT_EQ(seen.size(), all.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(seen[i], all[i].args[0]);
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<Source, bool, int>>& param) {
  std::string name = std::get<0>(param.param) == Source::environment ? "Environment" : "StoredAccount";
  name += std::get<1>(param.param) ? "HostileService" : "PlausibleService";
  return name + "Part" + std::to_string(std::get<2>(param.param) + 1) + "of" + std::to_string(kParts);
}

INSTANTIATE_TEST_SUITE_P(EveryTokenSource, TokenSweep,
                         ::testing::Combine(::testing::Values(Source::environment, Source::stored),
                                            ::testing::Bool(), ::testing::Range(0, kParts)),
                         case_name);

}  // namespace
}  // namespace skiv::test::token_sweep_e2e

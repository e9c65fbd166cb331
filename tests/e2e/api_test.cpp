// `skiv api` end to end: the real binary against a stub service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sandbox.hpp"
#include "support/stub_server.hpp"

namespace skiv::test::api_e2e {
namespace {

// One stub server per test, and a sandbox whose environment points skiv at it with a fixed token.
// api() puts "api" before the words and can feed standard input.
class Api : public ::testing::Test {
 protected:
  void SetUp() override {
    box.env["SKIV_API_URL"] = stub.url();
    box.env["SKIV_TOKEN"] = "tok-api-123";
  }
  RunResult api(std::vector<std::string> args, const std::optional<std::string>& in = {}) {
    args.insert(args.begin(), "api");
    return box.run(args, {}, in);
  }

  StubServer stub;
  Sandbox box;
};

// The path as the stub sees it: without the query, percent escapes decoded.
std::string decoded_path(const std::string& target) {
  // For "/repos/o%20w/n%2Fx/issues/7" this gives "/repos/o w/n/x/issues/7". A % with fewer than
  // two characters after it is copied as it is. Routes are registered on the stub under this
  // decoded form.
  std::string path = target.substr(0, target.find('?')), out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

// One case: the words after api, and the method, full target (escaped, with its query) and body
// that the stub must record.
struct Sent {
  std::vector<std::string> args;
  std::string method;
  std::string target;
  std::string body;  // "" and no content-type when nothing was sent
};

TEST_F(Api, SendsWhatTheCommandLineSays) {
  write_file(box.path("body.json"), R"({"from":"file"})");
  write_file(box.path("note.txt"), "line one\nline two\n");
  // The expected targets and bodies show query and body keys in sorted order, spaces in the query
  // as +, and fields alone turning a raw path into a POST. With -F, numbers are normalised: +5, 05
  // and -0 become integers and 1e3 and a 21-digit number become doubles. .5 and inf stay strings.
  // -f always sends a string, with @ kept literally. A plain a given after a[] replaces the list,
  // while the opposite order is refused.
  const Sent kCases[] = {
      // Operations: path parameters from --repo, fields to the query or the body.
      {{"list_issues", "-R", "acme/widgets", "-f", "state=all", "-f", "label=a b&c"}, "GET",
       "/repos/acme/widgets/issues?label=a+b%26c&state=all", ""},
      {{"create_issue", "-R", "acme/widgets", "-f", "title=Hi", "-F", "milestone=3"}, "POST",
       "/repos/acme/widgets/issues", R"({"milestone":3,"title":"Hi"})"},
      {{"get_issue", "-R", "acme/widgets", "-F", "number=7", "-f", "extra=x"}, "GET",
       "/repos/acme/widgets/issues/7?extra=x", ""},
      {{"get_issue", "-f", "owner=o w", "-f", "name=n/x", "-F", "number=7"}, "GET",
       "/repos/o%20w/n%2Fx/issues/7", ""},
      // A DELETE with declared body fields sends an object, empty too.
      {{"delete_caches_by_key", "-R", "acme/widgets"}, "DELETE", "/repos/acme/widgets/actions/caches",
       "{}"},
      {{"delete_caches_by_key", "-R", "acme/widgets", "-f", "key=k"}, "DELETE",
       "/repos/acme/widgets/actions/caches", R"({"key":"k"})"},
      {{"create_issue", "-R", "acme/widgets", "-X", "get"}, "GET", "/repos/acme/widgets/issues", ""},
      // Raw paths: the method from the fields, placeholders from --repo.
      {{"user"}, "GET", "/user", ""},
      {{"/user", "-f", "a=1"}, "POST", "/user", R"({"a":"1"})"},
      {{"/user", "-X", "get", "-f", "a=1", "-F", "b=true"}, "GET", "/user?a=1&b=true", ""},
      {{"repos/{owner}/{name}/labels", "-R", "acme/widgets"}, "GET", "/repos/acme/widgets/labels", ""},
      {{"-X", "patch", "/x"}, "PATCH", "/x", ""},
      // Typed fields.
      {{"/t", "-F", "a=5", "-F", "b=+5", "-F", "c=05", "-F", "d=1e3", "-F", "e=.5", "-F", "f=inf",
        "-F", "g=null", "-F", "h=false", "-F", "i=-0", "-F", "j=123456789012345678901",
        "-f", "k=5", "-f", "l=@x"},
       "POST", "/t",
       R"({"a":5,"b":5,"c":5,"d":1000.0,"e":".5","f":"inf","g":null,"h":false,"i":0,)"
       R"("j":1.2345678901234568e+20,"k":"5","l":"@x"})"},
      {{"/t", "-F", "labels[]=a", "-F", "labels[]=2", "-f", "o[b]=1", "-F", "o[c]=2"}, "POST", "/t",
       R"({"labels":["a",2],"o":{"b":"1","c":2}})"},
      {{"/t", "-f", "a[]=1", "-f", "a=plain"}, "POST", "/t", R"({"a":"plain"})"},
      {{"/t", "-F", "note=@" + box.path("note.txt")}, "POST", "/t",
       R"({"note":"line one\nline two\n"})"},
      // --input replaces the body; query fields still go.
      {{"/t", "-X", "PUT", "--input", box.path("body.json"), "-f", "ignored=1"}, "PUT", "/t",
       R"({"from":"file"})"},
      {{"list_issues", "-R", "acme/widgets", "-X", "POST", "--input", box.path("body.json"), "-f",
        "state=open", "-f", "other=x"},
       "POST", "/repos/acme/widgets/issues?state=open", R"({"from":"file"})"},
  };
  // Each case gets a fresh stub, so it must see exactly one request, and the URL given for this
  // run points at that stub.
  for (const auto& c : kCases) {
    StubServer server;
    server.on(c.method, decoded_path(c.target), Reply{200, "{}"});
    auto r = box.run([&] {
      std::vector<std::string> a{"api"};
      a.insert(a.end(), c.args.begin(), c.args.end());
      return a;
    }(), {{"SKIV_API_URL", server.url()}});
    std::string line = c.args[0];
    auto reqs = server.requests();
    EXPECT_EQ(r.status, 0) << line << "\n" << r.err;
    ASSERT_EQ(reqs.size(), 1u) << line << "\n" << r.err;
    EXPECT_EQ(reqs[0].method, c.method) << line;
    EXPECT_EQ(reqs[0].target, c.target) << line;
    EXPECT_EQ(reqs[0].body, c.body) << line;
    // Content-Type is sent exactly when a body is sent.
    EXPECT_EQ(reqs[0].has_header("Content-Type"), !c.body.empty()) << line;
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-api-123") << line;
  }
}

// The origin remote of the work directory supplies the owner and name. They fill both
// {owner}/{repo} in a raw path and get_repo's parameters.
TEST_F(Api, PlaceholdersComeFromTheGitRemote) {
  std::string repo = box.path("work");
  make_repo(repo, {{"origin", "https://skiv.dev/acme/widgets.git"}});
  box.cwd = repo;
  stub.on("GET", "/repos/acme/widgets/labels", Reply{200, "[]"});
  stub.on("GET", "/repos/acme/widgets", Reply{200, R"({"name":"widgets"})"});
  EXPECT_EQ(api({"repos/{owner}/{repo}/labels"}).status, 0);
  auto r = api({"get_repo"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"name\":\"widgets\"}\n");
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/repos/acme/widgets/labels");
  EXPECT_EQ(reqs[1].target, "/repos/acme/widgets");
}

// Both --input - and @- read standard input. The second sends the text as a JSON string with its
// newline kept.
TEST_F(Api, InputAndTypedFieldsFromStandardInput) {
  stub.on("POST", "/t", Reply{200, "{}"});
  EXPECT_EQ(api({"/t", "-X", "POST", "--input", "-"}, R"({"a":1})").status, 0);
  EXPECT_EQ(api({"/t", "-F", "text=@-"}, "from stdin\n").status, 0);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"a":1})");
  EXPECT_EQ(reqs[1].body, R"({"text":"from stdin\n"})");
}

TEST_F(Api, HeadersAreAddedTrimmed) {
  stub.on("GET", "/h", Reply{200, "{}"});
  // Spaces around a value are trimmed. Only the first colon splits, so "two:parts" keeps its own
  // colon.
  EXPECT_EQ(api({"/h", "-H", "X-One: 1 ", "-H", "x-two:two:parts"}).status, 0);
  auto reqs = stub.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-One"), "1");
  EXPECT_EQ(reqs[0].header("X-Two"), "two:parts");
}

TEST_F(Api, RefusesBadInputBeforeSendingAnything) {
  std::string outside = box.path("outside");  // no git repository here
  box.cwd = box.home();
  // Two bytes that are not UTF-8, for the --input check.
  write_file(box.path("bad.bin"), std::string("\xff\xfe", 2));
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } kCases[] = {
      {{}, 2, "Say what to call: an operation's name, or a path. List them with --list."},
      {{"C:/Program Files/Git/user"}, 2,
       "`C:/Program Files/Git/user` is a Windows path: Git Bash rewrote a path starting with /. "
       "Leave the leading slash off, or set MSYS_NO_PATHCONV=1."},
      {{"/x", "-f", "novalue"}, 2, "`novalue` is not KEY=VALUE."},
      {{"/x", "-f", "a=1", "-f", "a[]=2"}, 2, "`a` is given both as a list and not."},
      {{"/x", "-f", "a=1", "-f", "a[b]=2"}, 2, "`a` is given both as an object and not."},
      {{"list_isues"}, 2, "No operation `list_isues`. List them: skiv api --list list"},
      {{"get_issue", "-R", "acme/widgets"}, 2, "get_issue needs number: pass -f number=..."},
      {{"/x", "-H", "NoColon"}, 2, "`NoColon` is not KEY:VALUE."},
      {{"/x", "-F", "a=@" + box.path("missing.txt")}, 2,
       "Could not read " + box.path("missing.txt") + ": No such file or directory"},
      {{"/x", "--input", box.path("missing.txt")}, 2,
       "Could not read " + box.path("missing.txt") + ": No such file or directory"},
      {{"/x", "--input", box.path("bad.bin")}, 2,
       "Could not read " + box.path("bad.bin") + ": it is not valid UTF-8 text"},
  };
  // Each case must exit with its status, print nothing to stdout and put exactly "skiv: " and the
  // message on stderr.
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    auto r = api(args);
    std::string line = args.empty() ? "(none)" : args[0];
    EXPECT_EQ(r.status, c.status) << line << ": " << r.err;
    EXPECT_EQ(r.err, "skiv: " + c.err + "\n") << line;
    EXPECT_EQ(r.out, "") << line;
  }
  // Outside a repository, a repository parameter suggests --repo with the lookup's reason.
  auto r = api({"list_issues"});
  EXPECT_EQ(r.status, 2);
  // Only the start is compared, because the reason in parentheses comes from the repository
  // lookup.
  EXPECT_TRUE(r.err.starts_with("skiv: list_issues needs owner: pass -f owner=... or --repo "
                                "OWNER/NAME ("))
      << r.err;
  // No case reached the stub.
  EXPECT_TRUE(stub.requests().empty());
}

// A 404 still prints the JSON body on stdout before exiting 1. --silent drops that body.
TEST_F(Api, StatusOutsideSuccessPrintsTheBodyThenTheError) {
  stub.on("GET", "/missing", Reply{404, R"({"message":"Not Found"})"});
  auto r = api({"/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\"message\":\"Not Found\"}\n");
  EXPECT_FALSE(r.err.empty());
  auto silent = api({"/missing", "--silent"});
  EXPECT_EQ(silent.out, "");
}

TEST_F(Api, PrintsTextEmptyAndJsonAnswers) {
  stub.on("GET", "/text", Reply{200, "plain words  \n\n", {}, "text/plain"});
  stub.on("DELETE", "/gone", Reply{204, ""});
  // A text answer is printed with its trailing white space trimmed and one newline. A 204 with an
  // empty body prints nothing and succeeds.
  EXPECT_EQ(api({"/text"}).out, "plain words\n");
  auto r = api({"-X", "DELETE", "/gone"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST_F(Api, IncludePrintsStatusAndHeadersEvenWhenSilent) {
  stub.on("GET", "/i", Reply{200, R"({"a":1})", {{"X-Custom", "yes"}}});
  auto r = api({"/i", "--include", "--silent"});
  EXPECT_EQ(r.status, 0) << r.err;
  // --include prints the status line, the headers with lower-cased names and a blank line even
  // under --silent. The body is still left out.
  EXPECT_TRUE(r.out.starts_with("HTTP 200\n")) << r.out;
  EXPECT_NE(r.out.find("x-custom: yes\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n\n")) << r.out;
  EXPECT_EQ(r.out.find("{\"a\":1}"), std::string::npos);
}

// An answer that is not printed is still read: what the printed one would fail on, it fails on.
TEST_F(Api, SilentStillReadsTheAnswer) {
  // 300 nested arrays; the expected error shows this passes the reader's nesting limit, so even an
  // unprinted answer fails.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  stub.on("GET", "/json", Reply{200, R"({"a":[1,2,{"b":"c"}]})"});
  stub.on("GET", "/deep", Reply{200, deep});
  stub.on("GET", "/text", Reply{200, "plain words\n", {}, "text/plain"});
  stub.on("GET", "/broken", Reply{200, R"({"a":[1,2)"});
  stub.on("GET", "/blank", Reply{200, " \n"});
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  } kCases[] = {
      {{"/json", "--silent"}, 0, ""},
      {{"/json", "--silent", "--jq", ".a"}, 0, ""},
      {{"/deep", "--silent"}, 1, "skiv: " + stub.url() + " answered with JSON nested more than"},
      {{"/text", "--silent"}, 0, ""},
      {{"/broken", "--silent"}, 0, ""},
      {{"/text", "--silent", "--jq", "."}, 1, "skiv: "},
      {{"/broken", "--silent", "--jq", "."}, 1, "skiv: "},
      {{"/blank", "--silent", "--jq", "."}, 0, ""},
  };
  for (const auto& c : kCases) {
    auto r = api(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.err.empty(), c.err_start.empty()) << c.args[0] << " " << r.err;
  }
}

// Three pages through a Link header (with a rel="prev" part before the next one).
void three_pages(StubServer& stub) {
  // Page 1 writes "rel = " with spaces, and page 2 lists prev before next. The reader must
  // therefore pick the part whose rel is next instead of the first link.
  stub.on("GET", "/items", [&stub](const Recorded& req) {
    std::string base = stub.url() + "/items";
    if (req.target == "/items") {
      return Reply{200, R"([{"title":"one"}])", {{"Link", "<" + base + "?page=2>; rel = \"next\""}}};
    }
    if (req.target == "/items?page=2") {
      return Reply{200, R"([{"title":"two"}])",
                   {{"Link", "<" + base + "?page=1>; rel=\"prev\", <" + base +
                                 "?page=3>; rel=\"next\""}}};
    }
    // Any other target, here page 3, has no next link, which ends the walk.
    return Reply{200, R"([{"title":"three"}])", {{"Link", "<" + base + "?page=2>; rel=\"prev\""}}};
  });
}

TEST_F(Api, PaginateFollowsLinkHeaders) {
  three_pages(stub);
  auto r = api({"/items", "--paginate"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "[{\"title\":\"one\"}]\n[{\"title\":\"two\"}]\n[{\"title\":\"three\"}]\n");
  auto slurped = api({"/items", "--paginate", "--slurp"});
  EXPECT_EQ(slurped.out, "[{\"title\":\"one\"},{\"title\":\"two\"},{\"title\":\"three\"}]\n");
  auto titles = api({"/items", "--paginate", "--jq", ".[].title"});
  EXPECT_EQ(titles.out, "one\ntwo\nthree\n");
  // Three runs of three pages each.
  EXPECT_EQ(stub.requests().size(), 9u);
}

TEST_F(Api, PaginateByCursorAndPageNumbers) {
  stub.on("GET", "/c", [](const Recorded& req) {
    // next_cursor is empty on the first page, so the cursor abc comes from next. The cursor goes
    // into the query after the existing x=1. Page three names no cursor and ends the walk.
    if (req.target == "/c?x=1") return Reply{200, R"({"items":[1],"next_cursor":"","next":"abc"})"};
    if (req.target == "/c?x=1&cursor=abc") return Reply{200, R"({"items":[2],"next_cursor":"def"})"};
    return Reply{200, R"({"items":[3]})"};
  });
  auto r = api({"/c", "-X", "GET", "-f", "x=1", "--paginate", "--slurp"});
  EXPECT_EQ(r.out, "[1,2,3]\n") << r.err;
  EXPECT_EQ(stub.requests().back().target, "/c?x=1&cursor=def");

  stub.on("GET", "/p", [](const Recorded& req) {
    // With per_page 50 and total_count 101, three pages are needed. --slurp joins the
    // workflow_runs lists and leaves other out.
    if (req.target == "/p") return Reply{200, R"({"page":1,"per_page":50,"total_count":101,"workflow_runs":[1]})"};
    if (req.target == "/p?page=2") return Reply{200, R"({"page":2,"per_page":50,"total_count":101,"workflow_runs":[2]})"};
    return Reply{200, R"({"page":3,"per_page":50,"total_count":101,"workflow_runs":[3],"other":[9]})"};
  });
  EXPECT_EQ(api({"/p", "--paginate", "--slurp"}).out, "[1,2,3]\n");
}

TEST_F(Api, PaginationStopsAtItsCapAndSaysSo) {
  // Every answer offers a next value, so only the cap stops the walk at 100 requests. It reports
  // this on stderr and still exits 0.
  stub.on("GET", "/forever", Reply{200, R"({"items":[],"next":"again"})"});
  auto r = api({"/forever", "--paginate", "--silent"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(stub.requests().size(), 100u);
  EXPECT_EQ(r.err, "Stopped after 100 pages; there are more.\n");
}

TEST_F(Api, ListsOperationsWithoutTheNetwork) {
  // Nothing listens on that port, so --list must succeed without the network. Each operation is
  // one tab-separated line, 425 lines in all.
  box.env["SKIV_API_URL"] = "http://127.0.0.1:1";  // nothing listens there
  auto all = api({"--list"});
  EXPECT_EQ(all.status, 0) << all.err;
  size_t lines = 0;
  for (char c : all.out) lines += c == '\n';
  EXPECT_EQ(lines, 425u);
  EXPECT_NE(all.out.find("whoami\tGET\t/user\tskiv auth login\n"), std::string::npos);

  // Several filter words narrow the list; whoami matches none of them.
  auto issues = api({"--list", "ISSUE", "list_issues"});
  EXPECT_NE(issues.out.find("list_issues\tGET\t/repos/{owner}/{name}/issues\tskiv issue list\n"),
            std::string::npos);
  EXPECT_EQ(issues.out.find("whoami"), std::string::npos);

  // With --jq the listing is JSON: an array of operations with id, command and body fields, where
  // each body field has a name, required, type and values.
  auto json = api({"--list", "get_repo", "--jq", ".[] | select(.id == \"get_repo\") | .command"});
  EXPECT_EQ(json.out, "repo view\n") << json.err;
  auto fields = api({"--list", "delete_caches_by_key", "--jq", ".[0].body[0]"});
  EXPECT_EQ(fields.out, "{\"name\":\"key\",\"required\":true,\"type\":\"string\",\"values\":[]}\n")
      << fields.err;
  // A word that matches nothing gives an empty array under --json.
  auto nothing = api({"--list", "no-such-word-anywhere", "--json"});
  EXPECT_EQ(nothing.out, "[]\n");
}

}  // namespace
}  // namespace skiv::test::api_e2e

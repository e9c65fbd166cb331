// The registry client and the chunked upload against a stub registry in the test process:
// sign-in, retries with back-off (through the sleep seam, so nothing waits), resumption after
// a refused or lost chunk, restarts, and where credentials are sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "json.hpp"
#include "registry/client.hpp"
#include "registry/upload.hpp"
#include "support/pty.hpp"
#include "support/sandbox.hpp"
#include "support/scoped.hpp"
#include "support/stub_server.hpp"

namespace skiv::test {
namespace {

using registry::Answer;

constexpr const char* kUpload = "/v2/app/blobs/uploads/u1";
constexpr const char* kDigest = "sha256:abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";

// A client for the stub, with every wait recorded instead of slept.
struct Fixture {
  StubServer stub;
  TempDir dir;
  std::vector<long> waits;
  std::string out, err;
  std::unique_ptr<registry::Client> client;

  explicit Fixture(std::optional<registry::Credential> credential = registry::Credential{"skiv", "tok-secret"}) {
    client = std::make_unique<registry::Client>("127.0.0.1:" + std::to_string(stub.port()), "app",
                                                std::move(credential));
    client->sleep = [this](std::chrono::seconds s) { waits.push_back(s.count()); };
  }
  registry::Report report() {
    return {[this](std::string_view t) { out += t; }, [this](std::string_view t) { err += t; }};
  }
  // An open registry that has no blob yet and opens uploads at kUpload.
  void open_registry() {
    stub.on("GET", "/v2/", Reply{200, "{}"});
    stub.on("HEAD", std::string("/v2/app/blobs/") + kDigest, Reply{404, ""});
    stub.on("POST", "/v2/app/blobs/uploads/", Reply{202, "", {{"Location", kUpload}}});
    stub.on("PUT", kUpload, Reply{201, ""});
  }
  image::Blob blob(const std::string& bytes) {
    std::string path = dir / "blob";
    write_file(path, bytes);
    return image::Blob{kDigest, image::InFile{path}, bytes.size()};
  }
  Status upload(const std::string& bytes, std::uint64_t chunk) {
    registry::ChunkBuffer chunks(chunk);
    std::set<std::string> handled;
    auto r = report();
    return registry::upload_blob(*client, "layer", blob(bytes), "", chunks, handled, r);
  }
  std::vector<Recorded> requests(const std::string& method) const {
    std::vector<Recorded> out_requests;
    for (auto& r : stub.requests()) {
      if (r.method == method) out_requests.push_back(r);
    }
    return out_requests;
  }
};

// A PATCH handler that plays the given statuses in turn, then accepts.
std::function<Reply(const Recorded&)> patches(std::vector<Reply> script) {
  auto n = std::make_shared<std::atomic<size_t>>(0);
  return [script, n](const Recorded& r) {
    size_t i = (*n)++;
    if (i < script.size()) return script[i];
    std::string range = r.header("Content-Range");
    std::string end = range.substr(range.find('-') + 1);
    return Reply{202, "", {{"Location", kUpload}, {"Range", "0-" + end}}};
  };
}

TEST(RegistryHelpers, SchemeIsHttpOnlyForLoopbackHosts) {
  const struct {
    std::string_view registry, scheme;
  } kCases[] = {{"localhost", "http"},           {"localhost:5000", "http"},
                {"127.0.0.1", "http"},           {"127.1.2.3:80", "http"},
                {"[::1]:5000", "http"},          {"[::1]", "http"},
                {"localhostx:5000", "https"},    {"127.0.0.10.example", "https"},
                {"localhos", "https"},           {"127.0.0.256", "https"},
                {"LOCALHOST", "https"},          {"registry.example", "https"},
                {"128.0.0.1", "https"},          {"localhost:", "https"}};
  for (const auto& c : kCases) EXPECT_EQ(registry::scheme_for(c.registry), c.scheme) << c.registry;
}

TEST(RegistryHelpers, ReadsRangesLocationsAndErrors) {
  const struct {
    std::optional<std::string> in;
    std::optional<std::uint64_t> want;
  } kRanges[] = {{"bytes=0-1023", 1024}, {"0-1023", 1024}, {"0-0", 0},        {"5-10", std::nullopt},
                 {"0-", std::nullopt},   {std::nullopt, std::nullopt}, {"bytes 0-9", 10},
                 {" +0 - +4 ", 5},       {"0-18446744073709551616", std::nullopt}};
  for (const auto& c : kRanges) EXPECT_EQ(registry::parse_range(c.in), c.want) << c.in.value_or("-");

  registry::Client client("localhost:5000", "app", std::nullopt);
  EXPECT_EQ(registry::absolute_location(client, "/v2/app/blobs/uploads/abc?state=x", "f"),
            "http://localhost:5000/v2/app/blobs/uploads/abc?state=x");
  EXPECT_EQ(registry::absolute_location(client, "v2/x", "f"), "http://localhost:5000/v2/x");
  EXPECT_EQ(registry::absolute_location(client, "https://other.example/u", "f"), "https://other.example/u");
  EXPECT_EQ(registry::absolute_location(client, "", "f"), "f");

  const struct {
    std::uint16_t status;
    std::string body, want;
  } kErrors[] = {
      {404, R"({"errors":[{"code":"BLOB_UNKNOWN","message":"blob unknown"}]})", "BLOB_UNKNOWN: blob unknown (404)"},
      {400, R"({"errors":[{}]})", "ERROR:  (400)"},
      {502, "<html>bad gateway</html>", "HTTP 502"},
      {500, "  ", "HTTP 500"},
      {503, "try later\n", "HTTP 503: try later"},
      {500, std::string(300, 'x'), "HTTP 500: " + std::string(200, 'x')},
  };
  for (const auto& c : kErrors) {
    Answer answer;
    answer.status = c.status;
    answer.body = c.body;
    EXPECT_EQ(registry::error_text(answer), c.want);
  }
}

TEST(RegistrySignIn, OpenRegistryNeedsNoToken) {
  Fixture f(std::nullopt);
  f.stub.on("GET", "/v2/", Reply{200, "{}"});
  ASSERT_TRUE(registry::sign_in(*f.client));
  EXPECT_FALSE(f.client->token);
  EXPECT_EQ(f.stub.requests().size(), 1u);
}

TEST(RegistrySignIn, TakesTokenOrAccessTokenAndSendsItOnlyToTheRegistry) {
  const struct {
    std::string body, want_token, want_error;
  } kCases[] = {
      {R"({"token":"t1"})", "t1", ""},
      {R"({"access_token":"t2"})", "t2", ""},
      {R"({"token":5,"access_token":"t3"})", "", "answered the sign-in without a token."},
      {"not json", "", "answered the sign-in with something that is not JSON."},
  };
  for (const auto& c : kCases) {
    Fixture f;
    std::string realm = f.stub.url() + "/token";
    f.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", "Bearer realm=\"" + realm + "\",service=\"reg\""}}});
    f.stub.on("GET", "/token", Reply{200, c.body});
    auto signed_in = registry::sign_in(*f.client);
    std::string host = "127.0.0.1:" + std::to_string(f.stub.port());
    if (c.want_error.empty()) {
      ASSERT_TRUE(signed_in) << signed_in.error().message;
      EXPECT_EQ(f.client->token, c.want_token);
    } else {
      ASSERT_FALSE(signed_in);
      EXPECT_EQ(signed_in.error().message, host + " " + c.want_error);
    }
    auto token_request = f.requests("GET").back();
    EXPECT_EQ(token_request.target, "/token?service=reg&scope=repository%3Aapp%3Apull%2Cpush");
    EXPECT_EQ(token_request.header("Authorization"), "Basic c2tpdjp0b2stc2VjcmV0");  // skiv:tok-secret
  }
}

TEST(RegistrySignIn, RefusesARealmOverHttpOnAnotherHost) {
  Fixture f;
  f.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", R"(Bearer realm="http://auth.example/token",service="x")"}}});
  auto signed_in = registry::sign_in(*f.client);
  ASSERT_FALSE(signed_in);
  EXPECT_EQ(signed_in.error().message,
            "127.0.0.1:" + std::to_string(f.stub.port()) +
                " asks for sign-in at http://auth.example/token, which is not https: the credential is not sent there.");
  EXPECT_EQ(f.stub.requests().size(), 1u);
}

TEST(RegistrySignIn, ReadsBearerChallenges) {
  using registry::Challenge;
  const struct {
    std::string header;
    std::optional<Challenge> want;
  } kCases[] = {
      {R"(Bearer realm="https://a/t",service="reg")", Challenge{"https://a/t", "reg", std::nullopt}},
      // A quoted comma belongs to its value.
      {R"(Bearer realm="https://a/t",service="reg",scope="repository:a:pull,push")",
       Challenge{"https://a/t", "reg", "repository:a:pull,push"}},
      {R"(bearer realm=https://a/t , service = reg)", Challenge{"https://a/t", "reg", std::nullopt}},
      {R"(BEARER realm="a\"b\\c",realm="later")", Challenge{"later", "", std::nullopt}},
      {R"(Bearer realm="a\"b\\c, d",service=reg)", Challenge{R"(a"b\c, d)", "reg", std::nullopt}},
      {R"(Bearer ,realm="r",,error_description="a, b",)", Challenge{"r", "", std::nullopt}},
      // Only spaces and tabs surround a name: "realm" followed by U+0085 is another name.
      {"Bearer realm=\"r\", realm\u0085=\"x\"", Challenge{"r", "", std::nullopt}},
      {R"(Bearer service="s")", std::nullopt},             // no realm
      {R"(Bearer realm="r",push)", std::nullopt},          // a piece without "="
      {R"(Bearer realm="unclosed)", std::nullopt},
      {R"(Bearer realm="r" junk,service="s")", std::nullopt},
      {R"(Bearer realm="http://a/\r\nX: 1")", Challenge{"http://a/rnX: 1", "", std::nullopt}},
      {"Bearer realm=\"http://a/\r\nX: 1\"", std::nullopt},  // control characters
      {std::string("Bearer realm=\"a\0b\"", 18), std::nullopt},
      {"Bearer realm=\"r\",service=\"s\x7f\"", std::nullopt},
      {R"(Basic realm="r")", std::nullopt},
      {"Bearerrealm=\"r\"", std::nullopt},
  };
  for (const auto& c : kCases) {
    auto got = registry::parse_challenge(c.header);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.header;
    if (!got) continue;
    EXPECT_EQ(got->realm, c.want->realm) << c.header;
    EXPECT_EQ(got->service, c.want->service) << c.header;
    EXPECT_EQ(got->scope, c.want->scope) << c.header;
  }
}

TEST(RegistrySignIn, FallsBackToTheDefaultRealmAndAnswersBasic) {
  Fixture with_scope;
  // The realm of a challenge whose scope holds a comma is used.
  with_scope.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate",
      "Bearer realm=\"" + with_scope.stub.url() + "/auth\",service=\"reg\",scope=\"repository:a:pull,push\""}}});
  with_scope.stub.on("GET", "/auth", Reply{200, R"({"token":"d"})"});
  ASSERT_TRUE(registry::sign_in(*with_scope.client));
  EXPECT_EQ(with_scope.requests("GET").back().target, "/auth?service=reg&scope=repository%3Aapp%3Apull%2Cpush");

  Fixture f;
  // A challenge with a control character in a value is not used: the defaults apply.
  f.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", "Bearer realm=\"http://evil.example/\x01\",service=\"x\""}}});
  f.stub.on("GET", "/v2/token", Reply{200, R"({"token":"d"})"});
  ASSERT_TRUE(registry::sign_in(*f.client));
  EXPECT_EQ(f.requests("GET").back().target,
            "/v2/token?service=127.0.0.1%3A" + std::to_string(f.stub.port()) + "&scope=repository%3Aapp%3Apull%2Cpush");

  Fixture basic;
  basic.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", "Basic realm=\"r\""}}});
  basic.stub.on("HEAD", std::string("/v2/app/blobs/") + kDigest, Reply{200, ""});
  ASSERT_TRUE(registry::sign_in(*basic.client));
  EXPECT_EQ(registry::blob_exists(*basic.client, kDigest), true);
  EXPECT_EQ(basic.requests("HEAD")[0].header("Authorization"), "Basic c2tpdjp0b2stc2VjcmV0");

  Fixture none(std::nullopt);
  none.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", "Basic realm=\"r\""}}});
  std::string host = "127.0.0.1:" + std::to_string(none.stub.port());
  EXPECT_EQ(registry::sign_in(*none.client).error().message,
            "No token for " + host + ". Sign in with `skiv auth login`, set SKIV_TOKEN, or pass one with --token-stdin.");
}

TEST(RegistryRetries, BacksOffAndHonoursRetryAfter) {
  Fixture f;
  f.stub.on("GET", "/v2/", Reply{200, ""});
  f.stub.on("HEAD", "/v2/app/blobs/x", Reply{503, "", {{"Retry-After", "600"}}});
  auto exists = registry::blob_exists(*f.client, "x");
  ASSERT_FALSE(exists);
  std::string url = f.stub.url() + "/v2/app/blobs/x";
  EXPECT_EQ(exists.error().message, "HEAD " + url + " failed 6 times; the last: HTTP 503");
  EXPECT_EQ(f.waits, (std::vector<long>{300, 300, 300, 300, 300, 300}));

  Fixture g;
  g.stub.on("HEAD", "/v2/app/blobs/x", Reply{500, ""});
  (void)registry::blob_exists(*g.client, "x");
  EXPECT_EQ(g.waits, (std::vector<long>{1, 2, 4, 8, 16, 30}));
}

TEST(RegistryUpload, SendsChunksWithRangesAndProgress) {
  Fixture f;
  f.open_registry();
  f.stub.on("PATCH", kUpload, patches({}));
  ASSERT_TRUE(f.upload("0123456789", 4));  // 4 + 4 + 2 bytes
  auto patched = f.requests("PATCH");
  ASSERT_EQ(patched.size(), 3u);
  EXPECT_EQ(patched[0].header("Content-Range"), "0-3");
  EXPECT_EQ(patched[2].header("Content-Range"), "8-9");
  EXPECT_EQ(patched[2].body, "89");
  EXPECT_EQ(f.requests("PUT")[0].target, std::string(kUpload) + "?digest=sha256%3Aabcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  EXPECT_EQ(f.err, "    chunk 1/3  4 B  40%\n    chunk 2/3  4 B  80%\n    chunk 3/3  2 B  100%\n");
  EXPECT_EQ(f.out, "  layer  sha256:abcdef012345        10 B  uploaded in 3 chunks\n");
}

// One buffer serves every chunk of every blob of a run; a shorter chunk after a longer one
// carries only its own bytes.
TEST(RegistryUpload, EveryChunkOfEveryBlobIsReadIntoOneBuffer) {
  Fixture f;
  f.open_registry();
  f.stub.on("PATCH", kUpload, patches({}));
  registry::ChunkBuffer chunks(4);
  auto first = chunks.data();
  ASSERT_TRUE(first);
  auto r = f.report();
  for (std::string bytes : {"0123456789", "ab", "wxyz"}) {
    std::set<std::string> handled;
    ASSERT_TRUE(registry::upload_blob(*f.client, "layer", f.blob(bytes), "", chunks, handled, r));
    EXPECT_EQ(*chunks.data(), *first);
  }
  std::vector<std::string> bodies;
  for (const Recorded& patch : f.requests("PATCH")) bodies.push_back(patch.body);
  EXPECT_EQ(bodies, (std::vector<std::string>{"0123", "4567", "89", "ab", "wxyz"}));
  EXPECT_EQ(chunks.chunk_size(), 4u);
}

int refuse_advice(void*, std::size_t, int) {
  errno = EINVAL;
  return -1;
}

// The chunk buffer asks for huge pages; a kernel that refuses them changes nothing that is sent.
// A chunk size no memory can hold fails the upload with its own message, before any PATCH.
TEST(RegistryUpload, ChunkBufferWithoutHugePagesOrWithoutMemory) {
  for (big_buffer::Advise advise : {big_buffer::Advise{nullptr}, &refuse_advice}) {
    Fixture f;
    f.open_registry();
    f.stub.on("PATCH", kUpload, patches({}));
    registry::ChunkBuffer chunks(4, advise);
    auto r = f.report();
    std::set<std::string> handled;
    ASSERT_TRUE(
        registry::upload_blob(*f.client, "layer", f.blob("0123456789"), "", chunks, handled, r));
    std::vector<std::string> bodies;
    for (const Recorded& patch : f.requests("PATCH")) bodies.push_back(patch.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"0123", "4567", "89"}));
    EXPECT_EQ(f.out, "  layer  sha256:abcdef012345        10 B  uploaded in 3 chunks\n");
  }

  Fixture f;
  f.open_registry();
  f.stub.on("PATCH", kUpload, patches({}));
  Status status = f.upload("0123456789", std::uint64_t{1} << 62);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "Not enough memory for a chunk of 4194304.0 TiB.");
  EXPECT_TRUE(f.requests("PATCH").empty());
}

TEST(RegistryUpload, EmptyBlobAndBlobAlreadyThere) {
  Fixture f;
  f.open_registry();
  ASSERT_TRUE(f.upload("", 4));
  EXPECT_TRUE(f.requests("PATCH").empty());
  EXPECT_EQ(f.out, "  layer  sha256:abcdef012345         0 B  uploaded\n");

  Fixture g;
  g.open_registry();
  g.stub.on("HEAD", std::string("/v2/app/blobs/") + kDigest, Reply{200, ""});
  ASSERT_TRUE(g.upload("abc", 4));
  EXPECT_TRUE(g.requests("POST").empty());
  EXPECT_EQ(g.out, "  layer  sha256:abcdef012345         3 B  already on the registry, skipped\n");

  // The same digest twice: the second is silent.
  std::set<std::string> handled{kDigest};
  auto r = g.report();
  registry::ChunkBuffer chunks(4);
  ASSERT_TRUE(registry::upload_blob(*g.client, "layer", g.blob("abc"), "", chunks, handled, r));
  EXPECT_EQ(g.requests("HEAD").size(), 1u);
}

// A progress probe that reports the given count of bytes held.
Reply held(std::uint64_t n) {
  return Reply{204, "", {{"Location", kUpload}, {"Range", "0-" + std::to_string(n == 0 ? 0 : n - 1)}}};
}

// Accepted chunks whose Range says the registry holds the given byte counts, in turn.
std::vector<Reply> holding(std::vector<std::uint64_t> counts) {
  std::vector<Reply> replies;
  for (std::uint64_t n : counts) {
    replies.push_back(
        Reply{202, "", {{"Location", kUpload}, {"Range", "0-" + std::to_string(n - 1)}}});
  }
  return replies;
}

// A registry that forgets every second chunk it took: it holds 8 bytes, then 4 again, and so on.
std::vector<Reply> forgetting() {
  std::vector<std::uint64_t> counts;
  for (int i = 0; i < 200; ++i) counts.insert(counts.end(), {8, 4});
  return holding(counts);
}

// A registry that keeps one byte more of each 4-byte chunk: 5, 6, 7, ...
std::vector<Reply> crawling() {
  std::vector<std::uint64_t> counts;
  for (std::uint64_t n = 5; n < 100; ++n) counts.push_back(n);
  return holding(counts);
}

// A registry under load: it turns away the first three sends of every chunk (503 with
// Retry-After: 0) and takes the fourth; its progress probe tells what it holds.
void under_load(StubServer& stub) {
  struct Held {
    std::mutex mutex;
    std::uint64_t bytes = 0;
    int refused = 0;
  };
  auto held_now = std::make_shared<Held>();
  stub.on("PATCH", kUpload, [held_now](const Recorded& r) {
    std::lock_guard guard(held_now->mutex);
    if (held_now->refused++ < 3) return Reply{503, "", {{"Retry-After", "0"}}};
    held_now->refused = 0;
    held_now->bytes += r.body.size();
    return Reply{
        202, "", {{"Location", kUpload}, {"Range", "0-" + std::to_string(held_now->bytes - 1)}}};
  });
  stub.on("GET", kUpload, [held_now](const Recorded&) {
    std::lock_guard guard(held_now->mutex);
    return held(held_now->bytes);
  });
}

// A registry behind a proxy that times out: every send is answered with 503, yet the registry
// keeps the first `kept` bytes of it (all of them when 0); its probe tells what it holds.
template <std::size_t kept>
void stores_but_answers_503(StubServer& stub) {
  struct Held {
    std::mutex mutex;
    std::uint64_t bytes = 0;
  };
  auto held_now = std::make_shared<Held>();
  stub.on("PATCH", kUpload, [held_now](const Recorded& r) {
    std::lock_guard guard(held_now->mutex);
    held_now->bytes += kept == 0 ? r.body.size() : std::min(kept, r.body.size());
    return Reply{503, ""};
  });
  stub.on("GET", kUpload, [held_now](const Recorded&) {
    std::lock_guard guard(held_now->mutex);
    return held(held_now->bytes);
  });
}

TEST(RegistryUpload, FaultTable) {
  const struct {
    const char* name;
    std::vector<Reply> patch_script;
    Reply probe;
    bool ok;
    std::string want;  // the error, or a fragment of stderr
    std::vector<long> waits;
    std::size_t size = 10;  // of the blob; chunks are 4 bytes
    void (*registry)(StubServer&) = nullptr;  // serves the upload instead of the script
    const char* result = nullptr;             // the result line, when checked
  } kCases[] = {
      {"5xx then success",
       {Reply{500, ""}, Reply{502, "<html/>"}},
       held(4),
       true,
       "    chunk at 4 B failed (HTTP 500); trying again\n",
       {1, 2}},
      {"Retry-After",
       {Reply{503, "", {{"Retry-After", "7"}}}},
       held(4),
       true,
       "failed (HTTP 503)",
       {7}},
      {"416 resumes without a wait", {Reply{416, ""}}, held(4), true, "chunk 2/3", {}},
      {"413",
       {Reply{413, R"({"errors":[{"code":"SIZE_INVALID","message":"too big"}]})"}},
       held(4),
       false,
       "A 4 B chunk was refused as too large (SIZE_INVALID: too big (413)). Try a smaller "
       "--chunk-size.",
       {}},
      {"lost answer",
       {Reply{202, "", {}, "application/json", true}},
       held(8),
       true,
       "failed (PATCH ",
       {1}},
      {"range beyond the size",
       {Reply{202, "", {{"Range", "0-99"}}}},
       held(4),
       false,
       "The registry says it holds 100 bytes of a 10-byte blob.",
       {}},
      {"other status",
       {Reply{400, "nope"}},
       held(4),
       false,
       "A chunk was refused: HTTP 400: nope",
       {}},
      {"six failures",
       std::vector<Reply>(6, Reply{500, ""}),
       held(4),
       false,
       "A chunk failed 6 times; the last: HTTP 500",
       {1, 2, 4, 8, 16}},
      {"404s count toward the limit",
       std::vector<Reply>(6, Reply{404, ""}),
       held(4),
       false,
       "A chunk failed 6 times; the last: HTTP 404",
       {}},
      {"a 202 that holds no more",
       std::vector<Reply>(2, Reply{202, "", {{"Range", "0-3"}}}),
       held(4),
       true,
       "    chunk at 4 B failed (the registry still holds 4 bytes); trying again\n",
       {1, 2}},
      {"a 202 that holds less",
       {Reply{202, "", {{"Range", "0-1"}}}},
       held(4),
       true,
       "    chunk at 4 B failed (the registry still holds 2 bytes); trying again\n",
       {1}},
      // Each flip back is a failed attempt, but the progress between resets the count: the
      // bytes sent bound it, at three times the blob and one chunk a failure allowed (50).
      {"a registry that forgets every second chunk",
       forgetting(),
       held(4),
       false,
       "The registry was sent 50 bytes for a 10-byte blob and still holds only 8.",
       {1, 1, 1, 1, 1, 1, 1}},
      {"a registry that forgets one chunk once",
       holding({8, 4}),
       held(4),
       true,
       "    chunk at 8 B failed (the registry still holds 4 bytes); trying again\n",
       {1}},
      {"a registry that keeps one byte of each chunk",
       crawling(),
       held(4),
       false,
       "The registry was sent 320 bytes for a 100-byte blob and still holds only 83.",
       {},
       100},
      // Turned-away sends count toward each chunk's failure limit only: the bytes the registry
      // took are the blob once, far below the bound, however many sends it refused.
      {"a registry under load that takes each chunk at the fourth send",
       {},
       held(0),
       true,
       "    chunk 10/10  4 B  100%\n",
       std::vector<long>(30, 0),
       40,
       under_load},
      // A chunk the probe shows was taken counts as taken: the next starts with no failures.
      {"a registry that stores each chunk but answers 503",
       {},
       held(0),
       true,
       "    chunk at 36 B failed (HTTP 503); trying again\n    chunk 10/10  4 B  100%\n",
       std::vector<long>(10, 1),
       40,
       stores_but_answers_503<0>,
       "  layer  sha256:abcdef012345        40 B  uploaded in 10 chunks\n"},
      // ... and its bytes count toward the bound, so keeping a little of each is still stopped.
      // (Its first probe, "0-0", reads as nothing held: that send stays a failure, and the 80
      // sends after it are taken.)
      {"a registry that keeps a byte of each chunk and answers 503",
       {},
       held(0),
       false,
       "The registry was sent 320 bytes for a 100-byte blob and still holds only 81.",
       [] {
         std::vector<long> waits(81, 1);
         waits[1] = 2;
         return waits;
       }(),
       100,
       stores_but_answers_503<1>},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open_registry();
    if (c.registry != nullptr) {
      c.registry(f.stub);
    } else {
      // The first chunk is accepted; the script plays from the second.
      std::vector<Reply> script = {Reply{202, "", {{"Location", kUpload}, {"Range", "0-3"}}}};
      script.insert(script.end(), c.patch_script.begin(), c.patch_script.end());
      f.stub.on("PATCH", kUpload, patches(script));
      f.stub.on("GET", kUpload, c.probe);
    }
    std::string bytes;
    while (bytes.size() < c.size) bytes += std::to_string(bytes.size() % 10);
    auto done = f.upload(bytes, 4);
    if (c.ok) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_NE(f.err.find(c.want), std::string::npos) << f.err;
      if (c.result != nullptr) {
        EXPECT_EQ(f.out, c.result);
      }
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.want);
    }
    EXPECT_EQ(f.waits, c.waits);
  }
}

TEST(RegistryUpload, ARegistryThatNeverMovesPastItsRangeEndsTheUpload) {
  Fixture f;
  f.open_registry();
  // Every PATCH is accepted and the registry always says it holds the first 4 bytes. (After
  // 100 it refuses, so that a client that never gives up still ends.)
  auto seen = std::make_shared<std::atomic<int>>(0);
  f.stub.on("PATCH", kUpload, [seen](const Recorded&) {
    if ((*seen)++ == 100) return Reply{400, "enough"};
    return Reply{202, "", {{"Location", kUpload}, {"Range", "0-3"}}};
  });
  auto done = f.upload("0123456789", 4);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message,
            "A chunk failed 6 times; the last: the registry still holds 4 bytes");
  EXPECT_EQ(f.requests("PATCH").size(), 7u);  // the accepted first chunk, then six tries
  EXPECT_EQ(f.waits, (std::vector<long>{1, 2, 4, 8, 16}));
}

TEST(RegistryUpload, RestartsALostUploadAtMostThreeTimes) {
  Fixture f;
  f.open_registry();
  f.stub.on("PATCH", kUpload, Reply{500, ""});
  f.stub.on("GET", kUpload, Reply{404, ""});
  auto done = f.upload("0123456789", 4);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "the registry let the upload go");
  EXPECT_EQ(f.requests("POST").size(), 4u);
  std::string line = "    the registry let the upload go; starting this blob again\n";
  EXPECT_EQ(f.err.find(line) != std::string::npos, true);
}

TEST(RegistryUpload, CloseWhoseAnswerIsLostButTheBlobLanded) {
  Fixture f;
  f.open_registry();
  f.stub.on("PATCH", kUpload, patches({}));
  f.stub.on("PUT", kUpload, Reply{201, "", {}, "application/json", true});
  auto heads = std::make_shared<std::atomic<int>>(0);
  f.stub.on("HEAD", std::string("/v2/app/blobs/") + kDigest,
            [heads](const Recorded&) { return Reply{(*heads)++ == 0 ? 404 : 200, ""}; });
  ASSERT_TRUE(f.upload("0123", 4));
  EXPECT_EQ(f.waits, (std::vector<long>{2}));
  EXPECT_EQ(f.out, "  layer  sha256:abcdef012345         4 B  uploaded\n");

  Fixture g;
  g.open_registry();
  g.stub.on("PATCH", kUpload, patches({}));
  auto puts = std::make_shared<std::atomic<int>>(0);
  g.stub.on("PUT", kUpload, [puts](const Recorded&) { return Reply{(*puts)++ == 0 ? 500 : 201, ""}; });
  g.stub.on("GET", kUpload, held(2));
  ASSERT_TRUE(g.upload("0123", 4));
  EXPECT_NE(g.err.find("    the upload lost bytes; starting this blob again\n"), std::string::npos);
  EXPECT_EQ(g.requests("POST").size(), 2u);
}

// The registry's words on a terminal: its error message in a retry line, an upload Location in
// a transport error's retry line and in the SKIV_DEBUG request lines, all sanitised.
TEST(RegistryUpload, RetryAndDebugLinesOnATerminalAreSanitised) {
  const std::string escape = "\x1b]0;PWNED\x07\x1b[2J";
  const std::string shown = "\\x1b]0;PWNED\\x07\\x1b[2J";
  Fixture f;
  f.open_registry();
  std::string error = JsonValue{{"errors", {{{"code", "BAD"}, {"message", "no" + escape}}}}}.dump();
  std::string location = std::string(kUpload) + "?s=" + escape;
  f.stub.on(
      "PATCH", kUpload,
      patches({Reply{500, error}, Reply{202, "", {{"Location", location}, {"Range", "0-3"}}}}));
  f.stub.on("GET", kUpload, held(0));
  PtyChild child([&f] {
    ScopedEnv debug("SKIV_DEBUG", "1");
    registry::Client client("127.0.0.1:" + std::to_string(f.stub.port()), "app", std::nullopt);
    client.sleep = [](std::chrono::seconds) {};
    std::set<std::string> handled;
    registry::ChunkBuffer chunks(4);
    auto done = registry::upload_blob(client, "layer", f.blob("0123456789"), "", chunks, handled,
                                      registry::Report::standard());
    return done ? std::string("uploaded") : done.error().message;
  });
  auto outcome = child.finish();
  // The upload ends on the Location, which no request can be sent to.
  EXPECT_NE(outcome.result.find("?s=" + escape), std::string::npos) << outcome.result;
  const std::string& screen = outcome.screen;
  EXPECT_NE(screen.find("    chunk at 0 B failed (BAD: no" + shown + " (500)); trying again"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("    chunk at 4 B failed (PATCH " + f.stub.url() + kUpload + "?s=" + shown +
                        ": "),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("* PATCH " + f.stub.url() + kUpload + "?s=" + shown), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find('\x1b'), std::string::npos) << screen;
  EXPECT_EQ(screen.find('\x07'), std::string::npos) << screen;
}

TEST(RegistryUpload, LocationOnAnotherOriginGetsNoAuthorization) {
  Fixture f;
  StubServer elsewhere;
  f.stub.on("GET", "/v2/", Reply{401, "", {{"WWW-Authenticate", "Bearer realm=\"" + f.stub.url() + "/token\""}}});
  f.stub.on("GET", "/token", Reply{200, R"({"token":"registry-token"})"});
  f.stub.on("HEAD", std::string("/v2/app/blobs/") + kDigest, Reply{404, ""});
  f.stub.on("POST", "/v2/app/blobs/uploads/", Reply{202, "", {{"Location", elsewhere.url() + "/up"}}});
  elsewhere.on("PATCH", "/up", Reply{202, "", {{"Range", "0-3"}}});
  elsewhere.on("PUT", "/up", Reply{201, ""});
  ASSERT_TRUE(registry::sign_in(*f.client));
  ASSERT_TRUE(f.upload("0123", 4));
  EXPECT_EQ(f.requests("POST")[0].header("Authorization"), "Bearer registry-token");
  ASSERT_EQ(elsewhere.requests().size(), 2u);
  for (const auto& r : elsewhere.requests()) EXPECT_FALSE(r.has_header("Authorization")) << r.method;
}

}  // namespace
}  // namespace skiv::test

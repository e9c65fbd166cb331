// A local HTTP server for whole-process comparisons (bench/compare.sh): answers
// GET /repos/o/n/issues with a fixed JSON array of 1,000 issue objects (about 1.2 MB), and
// GET /repos/o/n/archive with 8,000 of them (about 10 MB), on 127.0.0.1, on a port the system
// picks, printed as the first line of stdout. Runs until killed.
//
//   build/bench/issues_server & read -r port   # then: curl -s
//   http://127.0.0.1:$port/repos/o/n/issues
#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

constexpr int kIssues = 1000;
constexpr int kArchive = 8000;

// Deterministic, varied text so the answer neither compresses into repeats nor changes between
// runs: titles and bodies of ordinary lengths, a few labels, some closed issues.
std::string issues_json(int issue_count) {
  static const char* const kWords[] = {
      "cache",   "config",  "crash",  "login", "token",  "timeout", "render", "unicode",
      "network", "retry",   "branch", "merge", "review", "label",   "output", "terminal",
      "slow",    "missing", "wrong",  "after", "update", "when",    "large",  "file"};
  static const char* const kLabels[] = {"bug", "enhancement", "docs", "ui", "performance",
                                        "good first issue"};
  static const char* const kColors[] = {"d73a4a", "a2eeef", "0075ca", "e4e669", "fbca04",
                                        "7057ff"};
  static const char* const kLogins[] = {"alice", "bob-the-builder", "carol", "dmitri", "eve",
                                        "farida", "gus"};
  constexpr int kWordCount = sizeof kWords / sizeof kWords[0];
  constexpr int kLabelCount = sizeof kLabels / sizeof kLabels[0];
  constexpr int kLoginCount = sizeof kLogins / sizeof kLogins[0];

  auto words = [&](int seed, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += kWords[(seed * 7 + i * 13 + i * i) % kWordCount];
    }
    return text;
  };

  nlohmann::json issues = nlohmann::json::array();
  for (int n = issue_count; n >= 1; --n) {
    std::string login = kLogins[n % kLoginCount];
    nlohmann::json labels = nlohmann::json::array();
    for (int l = 0; l < n % 3; ++l) {
      int which = (n + l * 2) % kLabelCount;
      labels.push_back({{"id", 1000 + which},
                        {"name", kLabels[which]},
                        {"color", kColors[which]},
                        {"description", std::string("Issues marked ") + kLabels[which]}});
    }
    std::string body = "## What happened\n\n" + words(n, 30 + n % 20) +
                       ".\n\n## Steps\n\n1. " + words(n + 1, 8) + "\n2. " + words(n + 2, 10) +
                       "\n\n## Expected\n\n" + words(n + 3, 15 + n % 10) + ".\n";
    char created[32];
    std::snprintf(created, sizeof created, "2024-%02d-%02dT%02d:%02d:00Z", 1 + n % 12,
                  1 + n % 28, n % 24, n % 60);
    bool closed = n % 5 == 0;
    std::string url = "https://api.example.test/repos/o/n/issues/" + std::to_string(n);
    issues.push_back({
        {"id", 500000 + n},
        {"number", n},
        {"title", words(n, 4 + n % 6)},
        {"state", closed ? "closed" : "open"},
        {"url", url},
        {"html_url", "https://example.test/o/n/issues/" + std::to_string(n)},
        {"comments_url", url + "/comments"},
        {"user",
         {{"login", login},
          {"id", 100 + n % kLoginCount},
          {"type", "User"},
          {"avatar_url", "https://avatars.example.test/u/" + login}}},
        {"labels", labels},
        {"assignees", nlohmann::json::array()},
        {"milestone", nullptr},
        {"locked", false},
        {"comments", n % 17},
        {"created_at", created},
        {"updated_at", created},
        {"closed_at", closed ? nlohmann::json(created) : nlohmann::json(nullptr)},
        {"author_association", n % 4 == 0 ? "MEMBER" : "CONTRIBUTOR"},
        {"body", body},
    });
  }
  return issues.dump();
}

}  // namespace

int main() {
  const std::string body = issues_json(kIssues);
  const std::string archive = issues_json(kArchive);
  httplib::Server server;
  // Without it, a reply written in two parts waits for the client's delayed ACK (40 ms), which
  // would measure the server, not the client.
  server.set_tcp_nodelay(true);
  server.Get("/repos/o/n/issues", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json; charset=utf-8");
  });
  server.Get("/repos/o/n/archive",
             [&archive](const httplib::Request&, httplib::Response& response) {
               response.set_content(archive, "application/json; charset=utf-8");
             });
  int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fputs("issues_server: cannot listen on 127.0.0.1\n", stderr);
    return 1;
  }
  std::printf("%d\n", port);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}

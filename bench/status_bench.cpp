// `skiv status` (the real program, run as a child) in a working copy, against a local server
// that takes 300 ms over every lookup: the search of the user's pull requests, the check state
// of each pull request found, three kinds of notifications, and the repository's sessions and
// claims. The lookups run at the same time, so the whole command should take about as long as
// its slowest chain of lookups (the search and then the check states: 600 ms; 300 ms when no
// pull request is found), not their sum (2.7 s). Reported as `ratio`: wall time / that chain.
//
//   build/bench/status_bench
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "process.hpp"

namespace {

constexpr auto kDelay = std::chrono::milliseconds(300);

class SlowServer {
 public:
  explicit SlowServer(int pulls) {
    // Every lookup of one run is answered at the same time, on a thread of its own.
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    std::string hits;
    for (int i = 1; i <= pulls; ++i) {
      if (i > 1) hits += ",";
      hits += R"({"repo":"octo/tools","number":)" + std::to_string(i) + R"(,"title":"Pull"})";
    }
    auto slow = [](std::string body) {
      return [body](const httplib::Request&, httplib::Response& response) {
        std::this_thread::sleep_for(kDelay);
        response.set_content(body, "application/json");
      };
    };
    server_.Get("/user", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"username":"ann"})", "application/json");
    });
    server_.Get("/search", slow(R"({"hits":[)" + hits + "]}"));
    server_.Get(R"(/repos/octo/tools/pulls/\d+)", slow(R"({"check_status":"success"})"));
    server_.Get("/notifications", slow(R"({"items":[{"repo":"octo/tools","number":1,
        "title":"Look","updated_at":"2020-01-01T00:00:00Z","severity":"error"}]})"));
    server_.Get("/repos/octo/tools/sessions",
                slow(R"({"sessions":[{"id":"ses_1","state":"active","user":"ann"}]})"));
    server_.Get("/repos/octo/tools/claims", slow(R"({"claims":[{"user":"ann","issue":1}]})"));
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SlowServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A fresh home holding a working copy of octo/tools on the default host.
class Home {
 public:
  Home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skiv-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    work_ = dir_ + "/work";
    std::filesystem::create_directories(work_);
    git({"init", "-q"});
    git({"remote", "add", "origin", std::string("https://") + SKIV_DEFAULT_HOST + "/octo/tools"});
  }
  ~Home() { std::filesystem::remove_all(dir_); }
  const std::string& dir() const { return dir_; }
  const std::string& work() const { return work_; }

 private:
  void git(std::vector<std::string> args) {
    args.insert(args.begin(), "git");
    (void)skiv::process::run(args, {.cwd = work_, .stdin_null = true});
  }
  std::string dir_;
  std::string work_;
};

void run_status(benchmark::State& state, int pulls, std::chrono::milliseconds slowest_chain) {
  SlowServer server(pulls);
  Home home;
  const char* path = std::getenv("PATH");
  std::vector<std::string> env{
      "HOME=" + home.dir(),
      "SKIV_CONFIG_DIR=" + home.dir() + "/config",
      "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
      "GIT_CEILING_DIRECTORIES=" + home.dir(),
      "SKIV_KEYRING=off",
      "SKIV_TOKEN=t0k",
      "SKIV_API_URL=" + server.url(),
  };
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto outcome = skiv::process::run({SKIV_BIN, "status"},
                                      {.cwd = home.work(), .stdin_null = true, .env = env});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!outcome || !outcome->ok()) {
      state.SkipWithError(outcome ? outcome->err.c_str() : "skiv did not start");
      return;
    }
  }
  const double mean = seconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = mean / std::chrono::duration<double>(slowest_chain).count();
}

void BM_StatusWithThreePulls(benchmark::State& state) {
  run_status(state, 3, 2 * kDelay);
}
BENCHMARK(BM_StatusWithThreePulls)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StatusWithoutPulls(benchmark::State& state) { run_status(state, 0, kDelay); }
BENCHMARK(BM_StatusWithoutPulls)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The log paging loop of `run logs`: a job log of 50,000 lines (and one of 100,000) served by
// a local HTTP server in 100 pages of 10 chunks, fetched page by page through the API client and rendered as the
// command prints it. Each run checks that every line comes out once and in order. Reported:
// lines per second, and the process's peak resident memory before and after.
//
//   build/bench/run_logs_bench --benchmark_filter=RunLogs
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <string>
#include <thread>
#include <vector>

#include "client.hpp"
#include "commands/run.hpp"

namespace {

constexpr int kPages = 100;
constexpr int kChunksPerPage = 10;

std::string line_text(int n) {
  return "line " + std::to_string(n) + ": compiling src/module_" + std::to_string(n % 97) +
         ".cpp with the usual flags and nothing to report";
}

// The page that answers `after`: the chunks numbered after it (seq 1 up), "done" on the last.
std::vector<std::string> make_pages(int lines_per_chunk) {
  std::vector<std::string> pages;
  int line = 0;
  for (int page = 0; page < kPages; ++page) {
    skiv::JsonValue chunks = skiv::JsonValue::array();
    for (int c = 0; c < kChunksPerPage; ++c) {
      std::string text;
      for (int l = 0; l < lines_per_chunk; ++l) text += line_text(line++) + "\n";
      int seq = page * kChunksPerPage + c + 1;
      chunks.push_back({{"seq", seq}, {"step", 1 + seq / 200}, {"text", std::move(text)}});
    }
    pages.push_back(skiv::JsonValue{{"chunks", std::move(chunks)}, {"done", page == kPages - 1}}.dump());
  }
  return pages;
}

class LogServer {
 public:
  explicit LogServer(int lines_per_chunk) : pages_(make_pages(lines_per_chunk)) {
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);
    server_.Get(R"(/repos/o/n/actions/jobs/job_1/logs)",
                [this](const httplib::Request& request, httplib::Response& response) {
                  int after = std::stoi(request.get_param_value("after"));
                  response.set_content(pages_.at(static_cast<std::size_t>(after / kChunksPerPage)),
                                       "application/json");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LogServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::vector<std::string> pages_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Every line of the rendered log once, in order (step headers and the job head aside).
bool lines_in_order(const std::string& out, int lines) {
  int want = 0;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    std::string_view line(out.data() + at, end - at);
    if (line.starts_with("line ")) {
      if (line != line_text(want)) return false;
      ++want;
    }
    at = end + 1;
  }
  return want == lines;
}

void BM_RunLogsPaging(benchmark::State& state) {
  const int lines = kPages * kChunksPerPage * static_cast<int>(state.range(0));
  LogServer server(static_cast<int>(state.range(0)));
  skiv::Client client = skiv::Client::make(skiv::Host{"skiv.dev", "https://skiv.dev", server.url()}, "t0k");
  skiv::Repo repo{"skiv.dev", "o", "n"};
  const skiv::JsonValue job = skiv::JsonValue::parse(
      R"({"id":"job_1","name":"build","status":"completed","conclusion":"success",
          "started_at":"2024-01-01T00:00:00Z","steps":[{"number":1,"name":"Compile"}]})");
  const double rss_before = peak_rss_mb();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto chunks = skiv::commands::run::fetch_job_log(client, repo, job);
    if (!chunks) {
      state.SkipWithError(chunks.error().message.c_str());
      return;
    }
    std::string out;
    skiv::commands::run::append_job_log(skiv::OutputSettings{}, job, *chunks, out);
    if (!lines_in_order(out, lines)) {
      state.SkipWithError("lines lost, repeated or out of order");
      return;
    }
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * lines);
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * lines, benchmark::Counter::kIsRate);
  state.counters["log_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  state.counters["peak_rss_MB_before"] = rss_before;
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
// 50 lines a chunk: the 50,000-line log; 100 a chunk: twice that, to see memory grow with it.
BENCHMARK(BM_RunLogsPaging)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

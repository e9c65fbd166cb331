// The API client against a local HTTP server: 200 GETs of a 50 KB JSON answer through one
// client (connections reused), and the same with a fresh client, and so a fresh connection,
// for every call. Reported per call.
//
//   build/bench/client_bench --benchmark_filter=Client
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "client.hpp"

namespace {

// Calls per benchmark iteration; with Iterations(5), each benchmark makes 1,000 calls in total.
constexpr int kCalls = 200;

// Objects are appended until the text reaches 50 * 1024 bytes, so the answer ends a little past 50
// KB once the last object and the closing bracket are added.
std::string answer_of_50kb() {
  std::string body = "[";
  for (int i = 0; body.size() < 50 * 1024; ++i) {
    if (i > 0) body += ",";
    body += R"({"number":)" + std::to_string(i) +
            R"(,"title":"An issue title of ordinary length","state":"open",)"
            R"("author":{"username":"someone"},"labels":["bug","ui"]})";
  }
  return body + "]";
}

// Serves GET /user on a background thread and records the remote port of each request; distinct
// ports stand for the TCP connections the client opened.
class LocalServer {
 public:
  LocalServer() : body_(answer_of_50kb()) {
    // A high limit keeps the server from closing a kept-alive connection after a few requests,
    // which would force new connections in the reused case.
    server_.set_keep_alive_max_count(100000);
    // Without it, the answer's second write waits for the client's delayed ACK (40 ms) on a
    // reused connection, which would measure the server, not the client.
    server_.set_tcp_nodelay(true);
    // The handler runs on server threads while connections() runs on the benchmark thread, so the
    // port set is guarded by the mutex.
    server_.Get("/user", [this](const httplib::Request& request, httplib::Response& response) {
      {
        std::lock_guard lock(mutex_);
        ports_.insert(request.remote_port);
      }
      response.set_content(body_, "application/json");
    });
    // The system picks a free port. The constructor then waits until the listener is running, so
    // the first request cannot arrive before it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // listen_after_bind returns only after stop, so stop must come before join or the join would
  // block.
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // About one when connections are reused and close to the number of calls with a fresh client
  // each time; it is read after all the iterations.
  std::size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }

 private:
  std::string body_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::set<int> ports_;
};

// The third Host field is the local server's URL, and the requests land there.
skiv::Client make_client(const LocalServer& server) {
  return skiv::Client::make(skiv::Host{"skiv.dev", "https://skiv.dev", server.url()}, "t0k");
}

// kIsRate with kInvert turns calls over elapsed time into time per call: 1,000 calls in 2 s
// reports 2 ms.
void report(benchmark::State& state, LocalServer& server, std::size_t calls) {
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(calls), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["connections"] = static_cast<double>(server.connections());
  state.counters["calls"] = static_cast<double>(calls);
}

// One client serves all the calls, so its connection can be kept. call() builds the "whoami"
// request and reads the answer as JSON.
void BM_ClientCallReused(benchmark::State& state) {
  LocalServer server;
  auto client = make_client(server);
  std::size_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto answer = client.call(skiv::Request::make(client, "whoami"));
      if (!answer) state.SkipWithError(answer.error().message.c_str());
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
  }
  report(state, server, calls);
}

// A new client for each call, so every call pays for a new connection.
void BM_ClientCallFreshConnection(benchmark::State& state) {
  LocalServer server;
  std::size_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto client = make_client(server);
      auto answer = client.call(skiv::Request::make(client, "whoami"));
      if (!answer) state.SkipWithError(answer.error().message.c_str());
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
  }
  report(state, server, calls);
}

// The exchange alone, without reading the answer as JSON.
void BM_ClientSendReused(benchmark::State& state) {
  LocalServer server;
  auto client = make_client(server);
  std::size_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      // The path is given directly, and the answer is not read as JSON, unlike call().
      auto answer = client.send("GET", "/user", {}, {}, std::nullopt);
      if (!answer) state.SkipWithError(answer.error().message.c_str());
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
  }
  report(state, server, calls);
}

void BM_ClientSendFreshConnection(benchmark::State& state) {
  LocalServer server;
  std::size_t calls = 0;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      auto client = make_client(server);
      auto answer = client.send("GET", "/user", {}, {}, std::nullopt);
      if (!answer) state.SkipWithError(answer.error().message.c_str());
      benchmark::DoNotOptimize(answer);
      ++calls;
    }
  }
  report(state, server, calls);
}

// Real time is used because the work waits on sockets served by another thread, which CPU time on
// the benchmark thread would not count.
BENCHMARK(BM_ClientCallReused)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ClientCallFreshConnection)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK(BM_ClientSendReused)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ClientSendFreshConnection)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace


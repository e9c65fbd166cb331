/*
 * Runs a cpp-httplib server on a free loopback port and sends every method and path to one
 * handler, Impl::handle. Each request is copied into a Recorded and appended to the log. It is
 * then matched by method and decoded path against the routes, falling back to the otherwise
 * handler and then to a 404. One mutex guards the log, routes, fallback, port set and in-flight
 * counters. Tests read those through copies while server threads may still be answering.
 */
#include "support/stub_server.hpp"

#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace skiv::test {

std::string Recorded::header(const std::string& name) const {
  for (auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

bool Recorded::has_header(const std::string& name) const {
  for (auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

struct StubServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  std::vector<Recorded> requests;
  std::set<int> ports;
  // The key is the method and the decoded path, so the query string never takes part in matching.
  std::map<std::pair<std::string, std::string>, std::function<Reply(const Recorded&)>> routes;
  std::function<Reply(const Recorded&)> fallback;
  size_t in_flight = 0;
  size_t most_in_flight = 0;

  // Counts the request as being answered for its scope.
  struct InFlight {
    Impl& impl;
    // The increment and the maximum happen in one locked step. With two overlapping requests,
    // in_flight goes 1 then 2 and most_in_flight records 2.
    explicit InFlight(Impl& owner) : impl(owner) {
      std::lock_guard lock(impl.mu);
      impl.most_in_flight = std::max(impl.most_in_flight, ++impl.in_flight);
    }
    ~InFlight() {
      std::lock_guard lock(impl.mu);
      --impl.in_flight;
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
  };

  void handle(const httplib::Request& req, httplib::Response& res) {
    // Counted for the whole handler, including the route's own function, so a slow handler shows
    // overlap with later requests.
    InFlight counted(*this);
    Recorded r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (auto& [k, v] : req.headers) {
      // httplib adds these entries for the socket's addresses; they are not headers the client
      // sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      r.headers.emplace_back(k, v);
    }
    r.body = req.body;
    r.remote_port = req.remote_port;
    std::function<Reply(const Recorded&)> handler;
    {
      std::lock_guard lock(mu);
      requests.push_back(r);
      // Each new connection arrives from a new client port, so the set's size counts connections,
      // while requests on a reused connection add nothing.
      ports.insert(req.remote_port);
      auto it = routes.find({req.method, req.path});
      // The handler is copied under the lock and called after it is released, so a handler may
      // call on() or requests() itself and slow handlers do not serialize other requests.
      handler = it != routes.end() ? it->second : fallback;
    }
    Reply reply = handler ? handler(r) : Reply{404, R"({"message":"Not Found"})"};
    res.status = reply.status;
    for (auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.drop) {
      // The provider declares a 64-byte body and then fails at once, so the client gets the status
      // and headers and then a closed connection.
      res.set_content_provider(
          64, "application/octet-stream",
          [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    // A 204 with no body gets no content set, so neither a body nor a Content-Type goes out.
    if (!reply.body.empty() || reply.status != 204) res.set_content(reply.body, reply.content_type);
  }
};

StubServer::StubServer() : StubServer(0) {}

StubServer::StubServer(size_t threads) : impl_(std::make_unique<Impl>()) {
  if (threads > 0) {
    // The factory replaces httplib's default task queue with a pool of exactly that many threads.
    impl_->server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  }
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    impl_->handle(req, res);
  };
  // The ".*" pattern matches every path, so all requests reach handle and the route table decides.
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  impl_->server.Patch(".*", handler);
  impl_->server.Delete(".*", handler);
  impl_->server.Options(".*", handler);
  // A real service keeps a connection open for many requests; httplib's default of five
  // would hide whether a client reuses its connections.
  impl_->server.set_keep_alive_max_count(1000);
  // Binding before the listening thread starts means url() and port() are valid as soon as the
  // constructor returns.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  // The loop after this waits until the server is running, so a test's first request cannot arrive
  // before it accepts.
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  while (!impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

StubServer::~StubServer() {
  // stop() makes listen_after_bind return, and the join ends that thread before the destructor
  // body returns.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void StubServer::on(const std::string& method, const std::string& path, Reply reply) {
  // The reply is copied into the lambda, so every matching request gets the same answer.
  on(method, path, [reply](const Recorded&) { return reply; });
}

void StubServer::on(const std::string& method, const std::string& path,
                    std::function<Reply(const Recorded&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[{method, path}] = std::move(handler);
}

void StubServer::otherwise(std::function<Reply(const Recorded&)> handler) {
  std::lock_guard lock(impl_->mu);
  impl_->fallback = std::move(handler);
}

std::string StubServer::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int StubServer::port() const { return impl_->port; }

std::vector<Recorded> StubServer::requests() const {
  std::lock_guard lock(impl_->mu);
  // Returns a copy taken under the lock, consistent even while requests keep arriving.
  return impl_->requests;
}

size_t StubServer::connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->ports.size();
}

size_t StubServer::most_in_flight() const {
  std::lock_guard lock(impl_->mu);
  return impl_->most_in_flight;
}

}  // namespace skiv::test

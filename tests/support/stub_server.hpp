// A real HTTP server on 127.0.0.1 inside the test process, standing in for the service API.
// It records every request exactly as it arrived.
//
//   StubServer stub;
//   stub.on("GET", "/repos/o/n/issues", {200, R"([{"number":1}])"});
//   ... run skiv with SKIV_API_URL=stub.url() ...
//   EXPECT_EQ(stub.requests()[0].target, "/repos/o/n/issues?state=open");
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skiv::test {

struct Recorded {
  std::string method;
  std::string target;  // the raw request target: path and query as sent
  std::string path;    // the decoded path without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remote_port = 0;  // tells connections apart

  // The first header of that name (any case), or "" when absent.
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string content_type = "application/json";
  // Sends the status line and headers, then cuts the connection before the body: the client
  // never gets a whole answer (a lost answer, a connection dropped mid-exchange).
  bool drop = false;
};

class StubServer {
 public:
  StubServer();
  // Answers up to `threads` connections at once (httplib's default is about the core count).
  // A connection holds its thread for as long as the client keeps it open.
  explicit StubServer(std::size_t threads);
  ~StubServer();
  StubServer(const StubServer&) = delete;
  StubServer& operator=(const StubServer&) = delete;

  // Answers method + path (the path without its query). Later registrations win.
  void on(const std::string& method, const std::string& path, Reply reply);
  void on(const std::string& method, const std::string& path,
          std::function<Reply(const Recorded&)> handler);
  // Answers every request that no route matches (without it: 404 "Not Found").
  void otherwise(std::function<Reply(const Recorded&)> handler);

  std::string url() const;  // http://127.0.0.1:PORT
  int port() const;
  std::vector<Recorded> requests() const;
  // Distinct client connections seen so far.
  size_t connections() const;
  // The most requests that were being answered at the same time so far.
  size_t most_in_flight() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace skiv::test

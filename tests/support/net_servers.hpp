// Network peers that misbehave, for the API client's tests: a port nobody listens on, a
// server that takes the connection and never answers, and an HTTPS server whose certificate
// is self-signed (made at start, never written to disk). All on 127.0.0.1.
//
//   SilentServer silent;
//   auto answer = client.with_timeouts(5s, 1s).send("GET", silent.url() + "/x", {}, {}, {});
#pragma once

#include <cstdint>
#include <string>
#include <thread>

namespace skiv::test {

// A loopback port that was free a moment ago and refuses connections now.
int refused_port();

// Listens, and lets the kernel complete connections, but never reads or writes a byte.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const;  // http://127.0.0.1:PORT

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Takes TLS handshakes with a self-signed certificate for 127.0.0.1 and nothing else.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  SelfSignedTlsServer(const SelfSignedTlsServer&) = delete;
  SelfSignedTlsServer& operator=(const SelfSignedTlsServer&) = delete;
  std::string url() const;  // https://127.0.0.1:PORT

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  void* ctx_ = nullptr;  // SSL_CTX
  std::thread thread_;
};

// Answers every connection with 200 and a body of `size` bytes ("a"), streamed from a small
// buffer so that the server itself holds no copy, until the client hangs up.
class LargeAnswerServer {
 public:
  explicit LargeAnswerServer(std::uint64_t size);
  ~LargeAnswerServer();
  LargeAnswerServer(const LargeAnswerServer&) = delete;
  LargeAnswerServer& operator=(const LargeAnswerServer&) = delete;
  std::string url() const;  // http://127.0.0.1:PORT

 private:
  void serve();
  std::uint64_t size_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace skiv::test

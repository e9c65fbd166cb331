#include "support/net_servers.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace skiv::test {
namespace {

// A socket bound to 127.0.0.1 on a port the kernel picks; returns the descriptor and port.
int bind_loopback(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel to choose a port; getsockname then reads back the one it picked.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

int refused_port() {
  int port = 0;
  int fd = bind_loopback(port);
  ::close(fd);
  return port;
}

SilentServer::SilentServer() {
  fd_ = bind_loopback(port_);
  ::listen(fd_, 16);
}

SilentServer::~SilentServer() { ::close(fd_); }

std::string SilentServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

SelfSignedTlsServer::SelfSignedTlsServer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) throw std::runtime_error("could not make a key");
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, cert);
  SSL_CTX_use_PrivateKey(ctx, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  ctx_ = ctx;

  fd_ = bind_loopback(port_);
  ::listen(fd_, 16);
  thread_ = std::thread([this] { serve(); });
}

void SelfSignedTlsServer::serve() {
  for (;;) {
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;  // the listening socket was shut down
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(ssl, conn);
    // The handshake's result is ignored: whatever the client does, the connection is freed and
    // closed, and the loop waits for the next one.
    SSL_accept(ssl);  // the client is expected to give up on the certificate
    SSL_free(ssl);
    ::close(conn);
  }
}

// The socket is shut down first to break the blocked accept, and the thread is joined before the
// close, so it never uses a closed descriptor.
SelfSignedTlsServer::~SelfSignedTlsServer() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::string SelfSignedTlsServer::url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

LargeAnswerServer::LargeAnswerServer(std::uint64_t size) : size_(size) {
  fd_ = bind_loopback(port_);
  ::listen(fd_, 16);
  thread_ = std::thread([this] { serve(); });
}

void LargeAnswerServer::serve() {
  for (;;) {
    int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) return;
    char request[4096];
    [[maybe_unused]] auto got = ::recv(conn, request, sizeof request, 0);
    std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(size_) +
        "\r\n\r\n";
    // MSG_NOSIGNAL makes a client hang-up an error return instead of a SIGPIPE that would end the
    // test process.
    bool open = ::send(conn, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    // One 64 KiB chunk of a is sent again and again, each time the smaller of what is left and the
    // chunk. A size of 100000 goes out as 65536 and then 34464 bytes, in more pieces if send
    // writes short.
    std::string chunk(1 << 16, 'a');
    for (std::uint64_t left = size_; open && left > 0;) {
      std::size_t n = left < chunk.size() ? static_cast<std::size_t>(left) : chunk.size();
      ssize_t sent = ::send(conn, chunk.data(), n, MSG_NOSIGNAL);
      if (sent <= 0) break;  // the client hung up
      left -= static_cast<std::uint64_t>(sent);
    }
    ::close(conn);
  }
}

LargeAnswerServer::~LargeAnswerServer() {
  ::shutdown(fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

std::string LargeAnswerServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace skiv::test

// The HTTP request path: bytes from a client go through the server's own parsing and route table
// to a handler that answers with the request's form; the answer must be well formed HTTP. The
// server listens on a free port of 127.0.0.1 for the life of the process.
#include "rvl/form.h"
#include "rvl/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

uint16_t serverPort() {
  static const uint16_t port = [] {
    rvl::http::ServerOptions options;
    options.readTimeout = std::chrono::seconds(5);
    options.maxBodyBytes = 1 << 16;
    // Never destroyed: the server serves until the process ends.
    auto* server = new rvl::http::Server(options);
    server->handle("/", [](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      std::string out = r.method + " " + r.path + "\n";
      for (const auto& [key, value] : rvl::requestForm(r)) out += key + "=" + value + "\n";
      w.write(out);
    });
    server->handle("/flush/", [](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      w.write(r.target);
      w.flush();
      w.write(r.body);
    });
    auto bound = server->listen("127.0.0.1:0");
    if (!bound) std::abort();
    std::thread([server] { (void)server->serve(); }).detach();
    return *bound;
  }();
  return port;
}

// Connects from a source address of its own among 127.1.0.1 to 127.1.255.254, one after the
// other. Hundreds of connections a second from 127.0.0.1 alone soon pick a port whose last
// connection the server still holds in TIME_WAIT, and such a connect stalls a second or more
// waiting for its SYN to be sent again.
void connectFromNextAddress(int fd, uint16_t port) {
  static uint32_t next = 0;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl(0x7F010000u | (next++ % 0xFFFEu + 1));
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
    std::fprintf(stderr, "bind: %s\n", std::strerror(errno));
    std::abort();
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return;
  // The fuzzer's timer signal interrupts a connect that takes a moment; it goes on in the
  // kernel, so wait for its outcome.
  int error = errno;
  if (error == EINTR) {
    pollfd ready{fd, POLLOUT, 0};
    int n = 0;
    do n = poll(&ready, 1, 10'000);
    while (n < 0 && errno == EINTR);
    socklen_t len = sizeof error;
    if (n != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = n == 0 ? ETIMEDOUT : errno;
    if (error == 0) return;
  }
  std::fprintf(stderr, "connect: %s\n", std::strerror(error));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint16_t port = serverPort();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  // A server that never answers is a finding too; the time is far above any real answer's.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  connectFromNextAddress(fd, port);

  // The server may answer and close before it has read everything: a failed send is fine. With
  // a time limit set, the fuzzer's timer signal interrupts a send or recv instead of restarting it.
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);

  std::string answer;
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::abort();  // no answer, no close
      break;                                                      // reset by the server
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
  return 0;
}

// The HTTP request path: bytes from a client go through the server's own parsing and route table
// to a handler that answers with the request's form; the answer must be well formed HTTP. The
// server listens on a free port of 127.0.0.1 for the life of the process.
#include "rvl/form.h"
#include "rvl/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint16_t port = serverPort();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) std::abort();
  // A server that never answers is a finding too; the time is far above any real answer's.
  timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();

  // The server may answer and close before it has read everything: a failed send is fine.
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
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
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::abort();  // no answer, no close
      break;                                                      // reset by the server
    }
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
  return 0;
}

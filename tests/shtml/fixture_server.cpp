/*
 * Serves canned HTTP answers on a loopback port. The constructor binds, listens and starts one
 * accepting thread, which gives each connection a worker thread running answer(). Shutdown runs
 * the other way: the destructor sets stop_, the accepting thread leaves its loop and joins the
 * workers, and the listening socket is closed last, when no thread uses it.
 */
#include "fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>

namespace rvl::testing {

FixtureServer::FixtureServer(std::map<std::string, FixtureAnswer> routes) : routes_(std::move(routes)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still zero, so the system picks a free one; getsockname reads it back for
  // url().
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listenFd_, 16) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("fixture server cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FixtureServer::~FixtureServer() {
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string FixtureServer::url(const std::string& path) const {
  return fmt::format("http://127.0.0.1:{}{}", port_, path);
}

void FixtureServer::serve() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop_ again when nobody connects; a bare accept could
    // block the destructor's join forever.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Only the accepting thread touches workers_, so the vector needs no lock.
    workers_.emplace_back([this, fd] {
      answer(fd);
      ::close(fd);
    });
  }
  for (auto& t : workers_) t.join();
}

void FixtureServer::answer(int fd) {
  std::string request;
  char buf[4096];
  // Reads up to the blank line that ends the headers; a client that closes earlier gets no answer.
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // In "GET /a.png HTTP/1.1" start is 4 and the path runs to the next space, including a query if
  // there is one.
  auto start = request.find(' ') + 1;
  std::string path = request.substr(start, request.find(' ', start) - start);
  auto it = routes_.find(path);
  FixtureAnswer a = it != routes_.end() ? it->second : FixtureAnswer{404, "no such fixture"};

  // Waiting in 10 ms slices lets shutdown cut a long delay short; the answer is still sent
  // afterwards.
  for (auto waited = std::chrono::milliseconds(0); waited < a.delay && !stop_;
       waited += std::chrono::milliseconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string head = fmt::format("HTTP/1.1 {} Fixture\r\nContent-Length: {}\r\nConnection: close\r\n",
                                 a.status, a.body.size());
  if (!a.location.empty()) head += "Location: " + a.location + "\r\n";
  if (!a.contentType.empty()) head += "Content-Type: " + a.contentType + "\r\n";
  std::string out = head + "\r\n" + a.body;
  for (std::size_t sent = 0; sent < out.size();) {
    // One send may take only part of the answer, hence the loop. MSG_NOSIGNAL turns a client that
    // hung up into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace rvl::testing

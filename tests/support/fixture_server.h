#pragma once
// A small HTTP server on 127.0.0.1 for tests that fetch pages and images: fixed answers by path
// (set at construction or later), answers held back for a while or for ever, and a count of the
// requests for each path. Each connection is served on its own thread and closed after one
// answer (HTTP/1.0 style, with a Content-Length). Unknown paths are answered 404.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rvl::testing {

// Every member has an initializer, so that an answer may name only what it needs.
struct FixtureAnswer {
  int status = 200;
  std::string body = {};
  std::string location = {};             // sent as Location when not empty
  std::chrono::milliseconds delay = {};  // waited before answering
  std::string contentType = {};          // sent as Content-Type when not empty
  bool hang = false;                     // read the request, then say nothing until the server stops
};

class FixtureServer {
 public:
  explicit FixtureServer(std::map<std::string, FixtureAnswer> answers = {}) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::close(fd_);
      throw std::runtime_error("fixture server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~FixtureServer() {
    stop_ = true;
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
    ::close(fd_);
  }

  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  void set(const std::string& path, FixtureAnswer answer) {
    std::lock_guard lock(mu_);
    answers_[path] = std::move(answer);
  }

  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // How many requests for `path` (without its query) have come.
  int requests(const std::string& path) {
    std::lock_guard lock(mu_);
    return counts_[path];
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, conn] {
        serve(conn);
        ::close(conn);
      });
    }
  }

  void serve(int conn) {
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && !stop_) {
      pollfd p{conn, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(conn, buf, sizeof buf);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    std::size_t sp1 = req.find(' ');
    std::size_t sp2 = req.find(' ', sp1 + 1);
    std::string target = sp1 == std::string::npos ? "/" : req.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string path = target.substr(0, target.find('?'));
    FixtureAnswer answer{.status = 404, .body = "no such fixture", .contentType = "text/plain"};
    {
      std::lock_guard lock(mu_);
      ++counts_[path];
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    const auto until = std::chrono::steady_clock::now() + answer.delay;
    while ((answer.hang || std::chrono::steady_clock::now() < until) && !stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (answer.hang) return;
    std::string out = "HTTP/1.0 " + std::to_string(answer.status) + " Fixture\r\n";
    if (!answer.contentType.empty()) out += "Content-Type: " + answer.contentType + "\r\n";
    if (!answer.location.empty()) out += "Location: " + answer.location + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n\r\n" + answer.body;
    for (std::size_t off = 0; off < out.size();) {
      ssize_t n = ::send(conn, out.data() + off, out.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<std::thread> workers_;
  std::map<std::string, FixtureAnswer> answers_;
  std::map<std::string, int> counts_;
};

}  // namespace rvl::testing

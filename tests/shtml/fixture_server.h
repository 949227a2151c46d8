#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: fixed answers by path, a thread per
// connection, every answer closes its connection.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rvl::testing {

struct FixtureAnswer {
  FixtureAnswer(int status, std::string body, std::string location = {},
                std::chrono::milliseconds delay = {}, std::string contentType = {})
      : status(status), body(std::move(body)), location(std::move(location)), delay(delay),
        contentType(std::move(contentType)) {}

  int status;
  std::string body;
  std::string location;             // sent as Location when not empty
  std::chrono::milliseconds delay;  // waited before answering
  std::string contentType;          // sent as Content-Type when not empty
};

class FixtureServer {
 public:
  explicit FixtureServer(std::map<std::string, FixtureAnswer> routes);
  ~FixtureServer();

  // "http://127.0.0.1:<port>" + path
  std::string url(const std::string& path) const;

 private:
  void serve();
  void answer(int fd);

  std::map<std::string, FixtureAnswer> routes_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
  std::thread thread_;
};

}  // namespace rvl::testing

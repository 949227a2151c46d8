#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for download tests: fixed answers by path, a thread per
// connection, every answer closes its connection.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace rvl::testing {

struct FixtureAnswer {
  int status = 200;
  std::string body;
  std::string location;                 // sent as Location when not empty
  std::chrono::milliseconds delay{0};   // waited before answering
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

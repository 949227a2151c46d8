#pragma once
// The tests' web site: an HTTP server on 127.0.0.1 (or another loopback address), built on the
// proxy's own http::Server, that serves handlers of the test, a folder of files and fixed answers
// by path, counts the requests for each path, and holds answers back until the test lets them go.
//
//   rvl::testing::FixtureSite site;
//   site.serveFiles(dir);                                   // a folder of files under "/"
//   site.handle("/slow/", handler);                         // handlers of the test
//   site.answer("/a.png", {.body = png});                   // a fixed answer, also while it serves
//   site.start();
//   fetch(site.url("/a.png"));
//   EXPECT_EQ(site.requests("/a.png"), 1);
//
//   rvl::testing::FixtureSite images({{"/b.png", {.body = png}}});   // fixed answers only, started
//
// A slow site does not sleep for a fixed time: an answer with `hang`, or a handler that calls
// hold(), waits until the test calls release() or the site shuts down, so the test decides how
// long the site is slow and ends it when it is done. (`delay` is for answers whose order in time
// is what a test is about, a few hundred milliseconds.) Handlers and files are set before start();
// fixed answers may be set at any time and are found for the paths no handler's pattern takes
// (a handler for "/" included: the fixed answer goes first there).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "http/http.h"
#include "http/http_server.h"

namespace rvl::testing {

// A fixed answer. Every member has an initializer, so that an answer may name only what it needs.
struct FixtureAnswer {
  int status = 200;
  std::string body = {};
  std::string location = {};             // sent as Location when not empty
  std::chrono::milliseconds delay = {};  // waited before answering (cut short by release())
  std::string contentType = {};          // sent as Content-Type when not empty (else sniffed)
  bool hang = false;                     // read the request, then say nothing until released
};

class FixtureSite {
 public:
  explicit FixtureSite(std::string host = "127.0.0.1");
  // Serves these fixed answers on 127.0.0.1, started at once.
  explicit FixtureSite(std::map<std::string, FixtureAnswer> answers);
  ~FixtureSite();  // releases what is held, then shuts the server down
  FixtureSite(const FixtureSite&) = delete;
  FixtureSite& operator=(const FixtureSite&) = delete;

  // Serves the files below `root` under "/" (a folder answers with its index.html). Before start().
  void serveFiles(std::filesystem::path root);
  // Adds a handler (longest pattern wins over the files). Before start().
  void handle(std::string pattern, http::Handler handler);
  // Sets the answer to requests for `path` (without a query); any time.
  void answer(const std::string& path, FixtureAnswer answer);
  // Listens on a free port of its host and serves until it is destroyed.
  void start();

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path = "/") const;

  // How many requests for `path` (without its query) have come so far, to any kind of answer.
  int requests(const std::string& path) const;

  // For a handler: waits until release() or the site's shutdown, at most `limit`; true when let go.
  bool hold(std::chrono::milliseconds limit = std::chrono::minutes(5));
  // Lets every held answer go, those held later too.
  void release();

 private:
  void serveFallback(http::ResponseWriter& w, const http::Request& r);
  void count(const std::string& path);

  http::Server server_;
  std::string host_;
  std::filesystem::path root_;
  http::Handler rootHandler_;  // the test's own handler for "/", behind the fixed answers
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mu_;
  std::condition_variable released_;
  bool letGo_ = false;  // under mu_
  std::map<std::string, FixtureAnswer> answers_;  // under mu_
  std::map<std::string, int> counts_;             // under mu_
};

}  // namespace rvl::testing

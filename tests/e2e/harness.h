#pragma once
// Process-level test harness: the real rvl binary, a small HTTP client and a local fixture site.
//
//   rvl::e2e::RvlProcess rvl({.args = {"-m", "html"}});   // free 127.0.0.1 port, waits until ready
//   auto page = rvl::e2e::httpGet(rvl.url("/?url=x"));     // status, lower-case headers, body
//   EXPECT_TRUE(rvl.waitForLog("Page Request for /"));      // searches its standard error
//   EXPECT_EQ(rvl.stop(), 1);                               // SIGTERM, then the exit status
//
//   FixtureSite site;                                       // the fixture site: support/fixture_site.h
//   serveClickPages(site);  site.start();                   // a link to click on, and its target
//
// rvl runs in a fresh temporary working directory (so no stray rvl.html is picked up) and gets
// "-l 127.0.0.1:<port>", "-ua=" and "-se=http://127.0.0.1:9/search?q=" before the test's own
// flags, so that neither the user-agent feed nor a search reaches the internet, and "-block=none"
// so that the fixture sites on the loopback may be loaded (a test's own -block comes later and wins).
// Every tests/e2e/*_test.cpp file becomes its own test program linked with this harness.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/http.h"
#include "support/fixture_site.h"

namespace rvl::e2e {

using namespace std::chrono_literals;
using rvl::testing::FixtureSite;

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t freePort();

struct HttpResult {
  long status = 0;                             // 0 when the request failed
  std::map<std::string, std::string> headers;  // names in lower case; last value wins
  std::string body;
  std::string error;                           // transport failure, else empty
};

struct HttpOptions {
  bool followRedirects = false;
  bool http10 = false;
  std::chrono::milliseconds timeout = 30s;
  // The client's own address, e.g. "127.0.0.2": every 127.0.0.0/8 address is this machine, so
  // tests play several users of the proxy. Empty: the system's choice.
  std::string from = {};
  // Further request headers, each as "Name: value" (an old browser's Accept-Charset, an
  // Authorization).
  std::vector<std::string> headers = {};
};

HttpResult httpGet(const std::string& url, const HttpOptions& options = {});
HttpResult httpPost(const std::string& url, const std::string& body,
                    const std::string& contentType = "application/x-www-form-urlencoded",
                    const HttpOptions& options = {});

// A plain TCP connection to 127.0.0.1, for requests no ordinary client sends.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  // From the local address `from` (such as "127.0.0.2"), a client of its own for the server.
  RawConnection(std::uint16_t port, const char* from);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Reads until the peer closes or `timeout` passes; `closed` tells which.
  std::string readAll(std::chrono::milliseconds timeout, bool* closed = nullptr);
  // Reads until `marker` has arrived, the peer closes or `timeout` passes.
  std::string readUntil(std::string_view marker, std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  std::string pending_;
};

// Sends `request` on a fresh connection and returns everything received until the server closes
// the connection (or `timeout`).
std::string rawExchange(std::uint16_t port, std::string_view request,
                        std::chrono::milliseconds timeout = 10s);

struct RvlOptions {
  std::vector<std::string> args = {};                       // after the harness's own flags
  std::vector<std::pair<std::string, std::string>> env = {};  // added to (or replacing) ours
  std::uint16_t port = 0;                                   // 0: a free one
  bool listenFlag = true;                                   // pass -l 127.0.0.1:<port>
  bool waitReady = true;                                    // wait until it accepts connections
  std::filesystem::path workDir = {};                       // empty: a fresh temporary folder
};

class RvlProcess {
 public:
  explicit RvlProcess(RvlOptions options = {});
  ~RvlProcess();  // stops a process still running, as stop() does
  RvlProcess(const RvlProcess&) = delete;
  RvlProcess& operator=(const RvlProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string url(std::string_view path = "/") const;
  const std::filesystem::path& workDir() const { return workDir_; }

  // Everything it wrote to standard error (and output) so far, from byte `from` on: a case that
  // shares the process with others reads from where its output stood when it began.
  std::string log(std::size_t from = 0) const;
  std::size_t logSize() const;
  // Waits until its output from byte `from` on contains `text`; false on timeout or when it
  // ended without it.
  bool waitForLog(std::string_view text, std::chrono::milliseconds timeout = 30s, std::size_t from = 0) const;
  // Waits until it accepts connections on port(); false when it ended first or on timeout.
  bool waitReady(std::chrono::milliseconds timeout = 60s) const;

  // Sends SIGTERM and returns the exit status (see waitExit).
  int stop(std::chrono::milliseconds timeout = 30s);
  // The exit status once it has ended, 128 + signal for a signal, nothing on timeout.
  std::optional<int> waitExit(std::chrono::milliseconds timeout = 30s);
  bool running();

 private:
  void readOutput(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::uint16_t port_ = 0;
  std::filesystem::path workDir_;
  bool ownWorkDir_ = false;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::string output_;
  bool outputClosed_ = false;
  std::atomic<bool> stopReading_{false};
  std::thread reader_;
};

// One rvl for the cases of a suite that can share it: started by the first case that asks, with the
// options every case of the suite asks with, and stopped by reset() in the suite's
// TearDownTestSuite. A fixture keeps one as a static member.
class SharedRvl {
 public:
  RvlProcess& get(const RvlOptions& options) {
    if (!rvl_) rvl_ = std::make_unique<RvlProcess>(options);
    return *rvl_;
  }
  void reset() { rvl_.reset(); }

 private:
  std::unique_ptr<RvlProcess> rvl_;
};

// An image-map page answer with its map and picture links picked out (empty / -1 when absent).
struct MapPage {
  HttpResult res;
  std::string mapPath, imgPath;
  int width = -1, height = -1;
};
MapPage requestPage(const RvlProcess& rvl, const std::string& query, const HttpOptions& options = {});

// The browser that `rvl` started (its child process), or -1 when it runs none.
pid_t browserOf(const RvlProcess& rvl);

// A fixture handler's answer: `html` as a text/html page.
void answerHtml(http::ResponseWriter& w, std::string_view html);

// A server on 127.0.0.1 that takes connections (the kernel does, into the backlog) and never
// answers: a page load that hangs.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/never"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Adds /link.html, whose top-left 400x200 CSS pixels are a link, and its target /target.html
// (yellow, titled by its address), the pages that map clicks are tried on. Before start().
void serveClickPages(FixtureSite& site);

}  // namespace rvl::e2e

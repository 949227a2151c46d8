#include "app/stop.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "util/ascii_case.h"
#include "app/exit.h"
#include "browser/browser.h"
#include "util/log.h"

namespace rvl {

namespace {
// Never destroyed: connection threads may still be finishing while the process exits.
http::Server* server = nullptr;

// Written once by prepareBrowser() before the signal watcher starts; read-only afterwards.
browser::Cancels browserCancels;

std::mutex stopMu;         // held while the browser contexts are cancelled
bool stopStarted = false;  // under stopMu

// Cancels the browser contexts unless a stop did so already; false then, once it is done.
bool cancelBrowserOnce() {
  std::lock_guard lock(stopMu);
  if (stopStarted) return false;
  stopStarted = true;
  cancelBrowserContexts();
  return true;
}

}  // namespace

void createServer(const http::ServerOptions& options) { server = new http::Server(options); }

http::Server& srv() { return *server; }

void prepareBrowser() { browserCancels = browser::browserStart(); }

void cancelBrowserContexts() {
  if (browserCancels.tab) browserCancels.tab();
  if (browserCancels.browser) browserCancels.browser();
}

void stopProxy() {
  if (!cancelBrowserOnce()) return;
  srv().shutdown();
  exitProcess(1);
}

void stopOnSignal() {
  stopProxy();
  exitProcess(1);  // a stop was under way: its browser is gone, its requests are not waited for
}

namespace {

// Today's browsers mark every request they make with Sec-Fetch-* headers, and cross-origin ones
// with Origin; old browsers, curl and scripts send neither. A stop that carries them was asked for
// by a page shown in a browser (the one the proxy drives, for one), not by the proxy's user.
bool sentByAPage(const http::Request& r) {
  return std::ranges::any_of(r.headers, [](const auto& header) {
    return startsWithIgnoringCase(header.first, "sec-fetch-") || equalsIgnoringCase(header.first, "origin");
  });
}

}  // namespace

void haltServer(http::ResponseWriter& w, const http::Request& r) {
  if (sentByAPage(r)) {
    RVL_LOG("{} Shutdown refused for {}: asked for by a web page\n", r.remoteAddr, r.path);
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.writeHeader(403);
    w.write("403 Forbidden: a web page cannot stop RVL\n");
    return;
  }
  RVL_LOG("{} Shutdown Request for {}\n", r.remoteAddr, r.path);
  // With its length announced the answer is whole at once, though the process ends before this
  // handler returns.
  constexpr std::string_view kText = "Shutting down RVL...\n";
  w.setHeader("Content-Type", "text/plain");
  w.setHeader("Content-Length", std::to_string(kText.size()));
  w.write(kText);
  w.flush();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stopProxy();
}

}  // namespace rvl

#include "app/stop.h"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "access/owner.h"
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

void prepareBrowser(const Config& config) { browserCancels = browser::browserStart(config); }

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

void haltServer(http::ResponseWriter& w, const http::Request& r) {
  if (std::string why = notOwnerBecause(r); !why.empty()) {
    RVL_LOG("{} Shutdown refused for {}: {}\n", r.remoteAddr, r.path, why);
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.setHeader("X-Content-Type-Options", "nosniff");
    w.writeHeader(403);
    w.write(kNotOwnerText);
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
  // Long enough for the answer to reach the owner's browser before the process ends.
  constexpr std::chrono::seconds kAnswerLeaves{2};
  std::this_thread::sleep_for(kAnswerLeaves);
  stopProxy();
}

}  // namespace rvl

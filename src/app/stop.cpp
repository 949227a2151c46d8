#include "app/stop.h"

#include <chrono>
#include <thread>

#include "app/exit.h"
#include "browser/browser.h"
#include "util/log.h"

namespace rvl {

http::Server& srv() {
  // Never destroyed: connection threads may still be finishing while the process exits.
  static http::Server* server = new http::Server();
  return *server;
}

namespace {
// Written once by prepareBrowser() before the signal watcher starts; read-only afterwards.
browser::Cancels browserCancels;
}  // namespace

void prepareBrowser() { browserCancels = browser::browserStart(); }

void cancelBrowserContexts() {
  if (browserCancels.tab) browserCancels.tab();
  if (browserCancels.browser) browserCancels.browser();
}

void stopProxy() {
  cancelBrowserContexts();
  srv().shutdown();
  exitProcess(1);
}

void haltServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} Shutdown Request for {}\n", r.remoteAddr, r.path);
  w.setHeader("Content-Type", "text/plain");
  w.write("Shutting down RVL...\n");
  w.flush();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  stopProxy();
}

}  // namespace rvl

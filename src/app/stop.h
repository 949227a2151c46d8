#pragma once
// Stopping the proxy: on an interrupt or termination signal, and on any request under
// /shutdown/. Both end with exit status 1 after the browser is gone and the HTTP server has
// finished its requests.

#include "rvl/http.h"
#include "rvl/http_server.h"

namespace rvl {

// The process-wide HTTP server.
http::Server& srv();

// Prepares the browser (no process starts yet) and keeps its cancel operations for the stop
// sequence. Called once during start-up, before the signal watcher starts.
void prepareBrowser();

// Cancels the tab context, then the browser-process context, each waiting until the browser
// has stopped and its profile directory is removed.
void cancelBrowserContexts();

// Cancels the browser contexts, shuts the server down gracefully and exits with status 1.
[[noreturn]] void stopProxy();

// /shutdown/: answers "Shutting down RVL...\n" at once, waits 2 seconds, then stops the proxy.
void haltServer(http::ResponseWriter& w, const http::Request& r);

// Starts the thread that waits for the first SIGINT or SIGTERM and then logs
// "Interrupt - shutting down." and stops the proxy.
void startSignalWatcher();

}  // namespace rvl

#pragma once
// Stopping the proxy: on an interrupt or termination signal, and on a request under /shutdown/
// from the owner (access/owner.h). Both end with exit status 1 after the browser is gone and the
// HTTP server has finished its requests. Any number of stops may start at once: the first one runs the stop
// sequence, a later /shutdown/ request is answered and let finish, and a signal that arrives
// while a stop is under way ends the process as soon as the browser is gone.

#include <string_view>

#include "config/config.h"
#include "http/http.h"
#include "http/http_server.h"

namespace rvl {

// The answer to a /shutdown/ that is not the owner's, with status 403.
inline constexpr std::string_view kNotOwnerText = "403 Forbidden: only the owner of this RVL can stop it\n";

// Creates the process-wide HTTP server; called once during start-up, before srv().
void createServer(const http::ServerOptions& options);

// The process-wide HTTP server.
http::Server& srv();

// Prepares the browser for `config` (no process starts yet) and keeps its cancel operations for the stop
// sequence. Called once during start-up, before the signal watcher starts.
void prepareBrowser(const Config& config);

// Cancels the tab context, then the browser-process context, each waiting until the browser
// has stopped and its profile directory is removed.
void cancelBrowserContexts();

// The first call cancels the browser contexts, shuts the server down gracefully and exits with
// status 1. A call while a stop is under way returns once the browser is gone.
void stopProxy();

// /shutdown/: for the owner, answers "Shutting down RVL...\n" at once, waits 2 seconds, then
// stops the proxy; anyone else gets 403 and kNotOwnerText, and one log line with who and why.
void haltServer(http::ResponseWriter& w, const http::Request& r);

// Starts the thread that waits for SIGINT or SIGTERM, logs "Interrupt - shutting down." and
// stops the proxy; a signal during a stop exits with status 1 once the browser is gone, without
// waiting for running requests.
void startSignalWatcher();

// For the signal watcher: stops the proxy, or, when a stop is under way, exits with status 1 as
// soon as the browser is gone.
[[noreturn]] void stopOnSignal();

}  // namespace rvl

#pragma once
// The steps of start-up that main() runs in order.

#include <string>
#include <vector>

#include "http/http_server.h"

namespace rvl {

// The processor architecture the program was built for, e.g. "amd64".
const char* archName();

// Logs the version, the root-certificate source and the argument vector.
void logBanner(const std::vector<std::string>& args);

// Removes browser profile folders that RVL processes no longer running left behind, and logs
// how many.
void removeLeftoverProfiles();

// Applies PORT: when set and not empty, the listen address becomes ":" + PORT.
void applyPortEnv();

// Logs the listen address and, when it listens on all interfaces, the machine's IPv4 addresses.
void printMyIPs(const std::string& addr);

// Parses -g into defGeom; a bad value is fatal.
void parseDefaultGeometry();

// The HTTP server's settings: the connection cap (raising the open-file limit, see
// app/limits.h), the clients served (-allow; a bad list is fatal) and the defaults for
// everything else.
http::ServerOptions serverOptions();

// Sets the owner's networks from -admin (see access/owner.h) and logs them; a bad list is fatal.
void applyAdminNetworks();

// Bounds the stores of pictures, maps and html images by -ex and -sm; with -n nothing expires
// by age (used entries stay), the byte cap still holds.
void applyStoreLimits();

// The routes: the page, the map clicks, both image routes, the downloaded files, shutdown, the
// settings page and the favicon; and the handler of requests in proxy form for other sites.
void registerRoutes(http::Server& server);

// Reads and parses the UI template named by -ui (or the built-in page); a parse error is fatal.
void loadTemplate();

// Listens on the configured address and serves until the server is shut down; always ends the
// process with status 1, logging why serving ended.
[[noreturn]] void serveForever(http::Server& server);

}  // namespace rvl

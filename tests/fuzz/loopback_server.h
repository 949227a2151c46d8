#pragma once
// The HTTP server of a fuzz target that sends its input over a socket: the limits every such
// target uses, the routes the target adds, served on a free port of 127.0.0.1 for the life of the
// process (never destroyed).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <thread>

#include "http/http_server.h"

namespace rvl::fuzz {

inline uint16_t serveOnLoopback(const std::function<void(rvl::http::Server&)>& addRoutes) {
  rvl::http::ServerOptions options;
  options.readTimeout = std::chrono::seconds(5);
  options.maxBodyBytes = 1 << 16;
  auto* server = new rvl::http::Server(options);
  addRoutes(*server);
  auto bound = server->listen("127.0.0.1:0");
  if (!bound) std::abort();
  std::thread([server] { (void)server->serve(); }).detach();
  return *bound;
}

}  // namespace rvl::fuzz

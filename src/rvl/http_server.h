#pragma once
// The HTTP server: one thread per connection, every request handled on its connection's thread
// through the route table; a connection holds one descriptor, its socket. Old clients are served in kind: HTTP/1.0 without Host, answers with
// Content-Length, or close-delimited after a flush.
//
//   http::Server srv;
//   srv.handle("/", pageHandler);
//   auto port = srv.listen("127.0.0.1:0");   // 0: any free port
//   std::thread t([&] { srv.serve(); });
//   ...
//   srv.shutdown();  t.join();
//
// Every read has a time limit, so neither an idle keep-alive connection nor a client that never
// finishes its request holds a thread for ever. A connection past `maxConnections` or
// `maxConnectionsPerAddress`, or one for which no thread can be started, is answered 503 at once
// (without waiting for its request) and closed a moment later; the server goes on. A handler
// that throws fails its own request alone (500, or a cut-short answer when part of it was sent).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "rvl/http.h"
#include "util/error.h"

namespace rvl::http {

struct ServerOptions {
  std::chrono::milliseconds readTimeout = std::chrono::seconds(60);   // one whole request, idle wait included
  std::chrono::milliseconds writeTimeout = std::chrono::minutes(5);  // one write to the client
  std::size_t maxBodyBytes = 10 << 20;
  std::size_t maxConnections = 0;  // open at once, idle ones included; 0: no cap
  std::size_t maxConnectionsPerAddress = 0;  // of those, from one client address; 0: no cap of its own
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();  // shuts down if still serving
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a route (see rvl/router.h); call before serve().
  void handle(std::string pattern, Handler handler);

  // Binds and listens on "host:port", ":port" (all interfaces) or "[v6]:port". Returns the
  // bound port, useful with port 0.
  Result<std::uint16_t> listen(std::string_view addr);

  // Accepts connections until shutdown(). Returns the error "http: Server closed" once a
  // shutdown has finished, or the error that stopped accepting.
  Status serve();

  // Graceful stop: closes the listener, closes idle connections and waits until every other
  // connection has finished its request. May be called any number of times, from any thread and
  // from handlers, also at once: a handler's own connection is not waited for while that handler
  // is itself inside shutdown(), so two handlers stopping the server never wait on each other.
  void shutdown();

  // Connections that have ended so far.
  std::uint64_t closedConnections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rvl::http

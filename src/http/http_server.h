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
// A client outside the allowed networks is answered 403 and closed, and logged once per address.
// CONNECT (a browser that wants to tunnel HTTPS through its proxy) is answered 501 at once and
// closed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/allow_list.h"
#include "http/http.h"
#include "util/error.h"
#include "util/thread_starter.h"

namespace rvl::http {

// The one-line answers of a refused client and of a CONNECT request.
inline constexpr std::string_view kOutsiderText =
    "403 Forbidden: this RVL serves only the networks named by its -allow flag\n";
inline constexpr std::string_view kConnectText =
    "501 RVL does not tunnel HTTPS: type the address with http:// and RVL fetches it over HTTPS\n";

struct ServerOptions {
  std::chrono::milliseconds readTimeout = std::chrono::seconds(60);   // one whole request, idle wait included
  std::chrono::milliseconds writeTimeout = std::chrono::minutes(5);  // one write to the client
  // After an answer that ends its connection, what the client still sends is read and dropped
  // for this long before the close, so that the system does not reset the connection over the
  // answer's end.
  std::chrono::milliseconds linger = std::chrono::milliseconds(500);
  // The same after an error answer to a request whose rest may still be coming (a body too
  // large), up to the larger of maxBodyBytes and 16 MiB.
  std::chrono::milliseconds errorDrain = std::chrono::seconds(10);
  // A client outside -allow: how long the header of its request is waited for before its 403.
  std::chrono::milliseconds refusalRead = std::chrono::seconds(5);
  // A connection refused for want of room (503): how long it stays open after the answer.
  std::chrono::milliseconds refusedLinger = std::chrono::seconds(1);
  std::size_t maxBodyBytes = 10 << 20;
  std::size_t maxConnections = 0;  // open at once, idle ones included; 0: no cap
  // The clients served; others get 403 to whatever they send. Empty: everyone.
  std::shared_ptr<const AllowList> allow;
  std::size_t maxConnectionsPerAddress = 0;  // of those, from one client address; 0: no cap of its own
  ThreadStarter startThread;  // starts each connection's thread; empty: std::thread
  Gate gate;                  // runs ahead of the routes (the sign-in); empty: none
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();  // shuts down if still serving
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Adds a route (see http/router.h); call before serve().
  void handle(std::string pattern, Handler handler);
  // Sets the handler of requests in proxy form for other sites (see http/router.h).
  void handleProxy(Handler handler);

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

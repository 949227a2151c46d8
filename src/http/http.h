#pragma once
// What a route handler sees of HTTP: the parsed request and a response writer with the usual
// server semantics. Headers may be changed until the first write, which fixes them together
// with the status; a handler that sets no Content-Type gets one sniffed from the first bytes of
// the body. Everything written before the handler returns (or before a flush) is sent with an
// exact Content-Length when possible, so HTTP/1.0 clients without chunked encoding are served.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rvl::http {

struct Request {
  std::string method;
  std::string target;      // the request target exactly as received
  std::string path;        // the target's path, percent-decoded, without the query
  std::string rawQuery;    // what follows the first '?', without it; empty when there is none
  std::string body;
  std::string remoteAddr;  // host:port of the peer
  std::string localAddr;   // host:port of this end of the connection, as the client reached it
  // The target was an absolute address: the client uses this program as its HTTP proxy.
  bool proxyForm = false;
  // In proxy form, the address of another site that is asked for (then path and rawQuery are
  // "/" and empty); empty when the address names this proxy, which then serves path and query.
  std::string proxyUrl;
  std::vector<std::pair<std::string, std::string>> headers;
  // The account the request signed in with (see access/sign_in.h); empty without accounts.
  std::string account;

  // The first value of the named header (case-insensitive), or empty.
  std::string header(std::string_view name) const;

  // What goes before this proxy's own paths in its answers: "http://" and localAddr in proxy
  // form, so that a browser set to use the proxy asks the proxy itself for them; else empty.
  std::string ownBase() const;
};

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // Replaces the named header. Has no effect once the first byte of the body was written.
  virtual void setHeader(std::string_view name, std::string_view value) = 0;
  // Sets the status code (default 200). Has no effect once the first byte was written.
  virtual void writeHeader(int status) = 0;
  // Appends to the body. Returns false when the connection is broken; later writes are dropped.
  virtual bool write(std::string_view data) = 0;
  // Sends what was written so far to the client now.
  virtual bool flush() = 0;
  // Ends the answer here: what was written goes to the client now, with an exact Content-Length
  // unless part of it was flushed already, and anything written afterwards is dropped. The handler
  // may go on working (the client has its whole answer meanwhile); the connection reads its next
  // request once the handler returns. False when the client is gone.
  virtual bool complete() = 0;
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// Runs ahead of every route with the request still open to change: returns false when it has
// answered the request itself, which then goes no further.
using Gate = std::function<bool(ResponseWriter&, Request&)>;

}  // namespace rvl::http

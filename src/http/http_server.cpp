#include "http/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

#include "http/answer_writer.h"
#include "http/listen_address.h"
#include "http/proxy_target.h"
#include "http/query.h"
#include "http/router.h"
#include "http/socket_stream.h"
#include "util/ascii_case.h"
#include "util/log.h"
#include "util/own_address.h"
#include "util/quote.h"
#include "util/scope_exit.h"

namespace rvl::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// One client connection, served by a thread of its own with blocking calls that carry deadlines.
// The socket is its only descriptor. `idle` tells a shutdown whether the connection is waiting
// for a request (and may be woken and closed) or running one (and must be let finish).
struct Conn {
  Conn(int fd, std::string peer, std::string local, std::string host, bool outsider)
      : stream(fd), peer(std::move(peer)), local(std::move(local)), host(std::move(host)), outsider(outsider) {}
  SocketStream stream;
  std::string peer;
  std::string local;      // this end, as the client reached it
  std::string host;       // the peer's address without the port: one client
  const bool outsider;    // outside the allowed networks: answered 403, nothing else
  std::mutex mu;
  bool idle = true;        // under mu
  bool stopping = false;   // under the server's mu: its handler is inside Server::shutdown()
};

thread_local const Conn* currentConn = nullptr;

// How many bytes of a refused request's remainder are read, at least, before closing.
constexpr std::size_t kErrorDrainBytes = std::size_t{16} << 20;

// A read that takes only what has arrived already.
constexpr std::chrono::milliseconds kWithoutWaiting{0};

// How soon accepting is tried again after the system had no descriptor or memory for a connection.
constexpr std::chrono::milliseconds kAcceptRetry{10};

// Refused connections, each closed a moment after its 503 was sent: a request arriving after the
// close would make the system reset the connection, which can destroy the answer before the
// client reads it. One thread closes them all, so a refusal costs the accepting thread no wait;
// past kMostParked the oldest is closed at once, so that refusals cannot hold many descriptors.
class RefusedConnections {
 public:
  // Each connection is closed `linger` after it is parked.
  explicit RefusedConnections(std::chrono::milliseconds linger) : linger_(linger) {}
  ~RefusedConnections() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    if (closer_.joinable()) closer_.join();
  }

  void park(std::shared_ptr<Conn> conn) {
    std::shared_ptr<Conn> closeNow;
    {
      std::lock_guard lock(mu_);
      if (!closer_.joinable() && !stopping_) {
        try {
          closer_ = std::thread([this] { closeInTurn(); });
        } catch (const std::system_error&) {
          // No thread: closed at once, at the risk of a reset.
          return drop(std::move(conn));
        }
      }
      parked_.emplace_back(Clock::now() + linger_, std::move(conn));
      if (parked_.size() > kMostParked) {
        closeNow = std::move(parked_.front().second);
        parked_.pop_front();
      }
    }
    cv_.notify_all();
    if (closeNow) drop(std::move(closeNow));
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kMostParked = 64;

  // Reads what has arrived, without waiting, and closes.
  static void drop(std::shared_ptr<Conn> conn) {
    char sink[4096];
    beast::error_code ec;
    conn->stream.expiresAfter(kWithoutWaiting);
    while (!ec) conn->stream.read_some(asio::buffer(sink), ec);
  }

  void closeInTurn() {
    std::unique_lock lock(mu_);
    while (!stopping_) {
      if (parked_.empty()) {
        cv_.wait(lock);
        continue;
      }
      if (const auto due = parked_.front().first; Clock::now() < due) {
        cv_.wait_until(lock, due);  // a copy: the entry may go while this waits
        continue;
      }
      auto conn = std::move(parked_.front().second);
      parked_.pop_front();
      lock.unlock();
      drop(std::move(conn));
      lock.lock();
    }
  }

  const std::chrono::milliseconds linger_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::pair<Clock::time_point, std::shared_ptr<Conn>>> parked_;  // under mu_, oldest first
  bool stopping_ = false;                                                  // under mu_
  std::thread closer_;
};

// Starts an asynchronous operation and runs the io_context until it has completed: the accept
// loop waits this way so that a shutdown can end the wait by closing the listener.
template <class Start>
beast::error_code runIo(asio::io_context& ioc, Start start) {
  beast::error_code result = asio::error::would_block;
  start([&](beast::error_code ec, auto&&...) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

// Sends every buffer within `timeout`; false when the client is gone or too slow.
template <class Buffers>
bool sendAll(SocketStream& stream, const Buffers& buffers, std::chrono::milliseconds timeout) {
  stream.expiresAfter(timeout);
  beast::error_code ec;
  asio::write(stream, buffers, ec);
  return !ec;
}

// Sends the pieces of an answer in one gathering write.
bool sendPieces(SocketStream& stream, std::span<const std::string_view> pieces, std::chrono::milliseconds timeout) {
  std::vector<asio::const_buffer> buffers;
  buffers.reserve(pieces.size());
  for (std::string_view piece : pieces) buffers.emplace_back(piece.data(), piece.size());
  return sendAll(stream, buffers, timeout);
}

std::string endpointText(const tcp::endpoint& ep) {
  asio::ip::address a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  }
  if (a.is_v6()) return fmt::format("[{}]:{}", a.to_string(), ep.port());
  return fmt::format("{}:{}", a.to_string(), ep.port());
}

// The request as handlers see it; nothing when the target is not a usable path.
std::optional<Request> toRequest(bhttp::request<bhttp::string_body>& msg, const Conn& c) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  r.remoteAddr = c.peer;
  r.localAddr = c.local;
  std::string_view target = r.target;
  std::string ownPath;
  if (isAbsoluteTarget(target)) {
    auto absolute = readAbsoluteTarget(target, c.local, machineName());
    if (!absolute) return std::nullopt;
    r.proxyForm = true;
    if (absolute->namesThisProxy || own::isOwnUrl(absolute->url)) {
      ownPath = std::move(absolute->pathAndQuery);
      target = ownPath;
    } else {
      r.proxyUrl = std::move(absolute->url);
      target = "/";
    }
  }
  std::string_view rawPath = target.substr(0, target.find('?'));
  if (rawPath.size() < target.size()) r.rawQuery = std::string(target.substr(rawPath.size() + 1));
  if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
  auto path = percentDecode(rawPath);
  if (!path) return std::nullopt;
  r.path = std::move(*path);
  r.body = std::move(msg.body());
  for (const auto& field : msg) {
    r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return r;
}

}  // namespace

struct Server::Impl {
  explicit Impl(ServerOptions options) : opts(std::move(options)) {}

  ServerOptions opts;
  Router router;
  asio::io_context acceptIoc;
  tcp::acceptor acceptor{acceptIoc};
  std::atomic<bool> closing{false};
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::shared_ptr<Conn>> conns;  // under mu
  bool serving = false;                      // under mu
  bool drained = false;                      // under mu
  bool refusing = false;                     // under mu: the last connection was refused
  std::uint64_t closed = 0;                  // under mu
  std::unordered_set<std::string> refusedHosts;  // under mu: outsiders logged already
  RefusedConnections refused{opts.refusedLinger};  // last: closes its connections before the rest goes

  void connectionLoop(Conn& c);
  bool serveContained(ResponseWriter& w, Request& r);
  void startConnection(int fd, std::string peer, std::string local, std::string host, bool outsider);
  void refuseOutsider(Conn& c, beast::flat_buffer& buffer);
  void refuseConnect(Conn& c, std::string_view target);
  void refuse(std::shared_ptr<Conn> conn, std::string_view why);
  // Why a new connection from `host` may not be served now; empty when it may. Under mu.
  std::string noRoomFor(const std::string& host) const;
  // Answers a request that cannot be served, then closes the connection.
  void replyError(Conn& c, int status, std::string_view text);
  // Closes after reading what the client still sends for opts.linger (or `within`), up to `atMost` bytes.
  void lingeringClose(Conn& c, std::optional<std::chrono::milliseconds> within = std::nullopt,
                      std::size_t atMost = SIZE_MAX);
};

void Server::Impl::replyError(Conn& c, int status, std::string_view text) {
  // The client may still be sending (the rest of a body too large, or of a header): that is
  // read and dropped, within bounds, so that the answer reaches it instead of a reset.
  ScopeExit thenClose([&] { lingeringClose(c, opts.errorDrain, std::max(opts.maxBodyBytes, kErrorDrainBytes)); });
  std::string msg = fmt::format(
      "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\n"
      "Content-Length: {}\r\n\r\n{} {}",
      status, text, std::to_string(status).size() + 1 + text.size(), status, text);
  sendAll(c.stream, asio::buffer(msg), opts.writeTimeout);
}

// Closing a socket with unread input makes the system reset the connection, which can destroy
// the end of an answer the client has not read yet; so the sending side is closed first and
// what the client still sends is read and dropped, for `within` and up to `atMost` bytes.
void Server::Impl::lingeringClose(Conn& c, std::optional<std::chrono::milliseconds> within, std::size_t atMost) {
  c.stream.shutdownSend();
  c.stream.expiresAfter(within.value_or(opts.linger));
  char sink[16384];
  beast::error_code ec;
  for (std::size_t dropped = 0; !ec && dropped <= atMost;) {
    dropped += c.stream.read_some(asio::buffer(sink), ec);
  }
}

// Whether `buffer` holds the start of a request (anything but the blank lines skipped below).
static bool holdsRequestBytes(const beast::flat_buffer& buffer) {
  auto data = static_cast<const char*>(buffer.data().data());
  return std::any_of(data, data + buffer.size(), [](char ch) { return ch != '\r' && ch != '\n'; });
}

// Old browsers send an extra line break after a form's body; blank lines before a request line
// are skipped rather than taken for a malformed request.
static beast::error_code skipBlankLines(SocketStream& stream, beast::flat_buffer& buffer) {
  for (;;) {
    auto data = static_cast<const char*>(buffer.data().data());
    std::size_t blank = 0;
    while (blank < buffer.size() && (data[blank] == '\r' || data[blank] == '\n')) ++blank;
    buffer.consume(blank);
    if (buffer.size() > 0) return {};
    beast::error_code ec;
    std::size_t got = stream.read_some(buffer.prepare(4096), ec);
    buffer.commit(got);
    if (ec) return ec == asio::error::eof ? beast::error_code(bhttp::error::end_of_stream) : ec;
  }
}

// Runs the request's handler; an exception out of it fails this request alone: it is logged once
// and the caller answers 500 (false), while the proxy goes on serving everyone else.
bool Server::Impl::serveContained(ResponseWriter& w, Request& r) {
  std::string why;
  try {
    if (!opts.gate || opts.gate(w, r)) router.serve(w, r);
    return true;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "unknown exception";
  }
  RVL_LOG("{} {} {}: request failed: {}", r.remoteAddr, r.method, r.path, why);
  return false;
}

void Server::Impl::connectionLoop(Conn& c) {
  currentConn = &c;
  ScopeExit forget([] { currentConn = nullptr; });
  beast::flat_buffer buffer;
  if (c.outsider) {
    refuseOutsider(c, buffer);
    return;
  }
  for (bool answered = false;; answered = true) {
    bool stop;
    {
      // A connection is idle only while nothing of a next request has arrived; from its first
      // byte a request is running, and a stop lets it arrive and answers it.
      std::lock_guard lock(c.mu);
      c.idle = !holdsRequestBytes(buffer);
      stop = closing && c.idle;
    }
    if (stop) {
      if (answered) lingeringClose(c);
      break;
    }
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(opts.maxBodyBytes);
    c.stream.expiresAfter(opts.readTimeout);
    beast::error_code ec = skipBlankLines(c.stream, buffer);
    {
      std::lock_guard lock(c.mu);
      c.idle = false;
    }
    if (!ec) bhttp::read_header(c.stream, buffer, parser, ec);
    if (!ec && !parser.is_done()) {
      auto expect = parser.get()[bhttp::field::expect];
      if (equalsIgnoringCase(std::string_view(expect.data(), expect.size()), "100-continue")) {
        static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll(c.stream, asio::buffer(kContinue), opts.writeTimeout);
        c.stream.expiresAfter(opts.readTimeout);
      }
      bhttp::read(c.stream, buffer, parser, ec);
    }
    if (ec == bhttp::error::body_limit) {
      replyError(c, 413, "Request Entity Too Large");
    } else if (ec == bhttp::error::header_limit) {
      replyError(c, 431, "Request Header Fields Too Large");
    } else if (ec && ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
               ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
      replyError(c, 400, "Bad Request");
    }
    if (ec) break;

    auto& msg = parser.get();
    if (msg.method() == bhttp::verb::connect) {
      refuseConnect(c, std::string_view(msg.target().data(), msg.target().size()));
      break;
    }
    bool head = msg.method() == bhttp::verb::head;
    bool keepAlive = msg.keep_alive();
    auto request = toRequest(msg, c);
    if (!request) {
      replyError(c, 400, "Bad Request");
      break;
    }
    AnswerWriter w([&c, this](std::span<const std::string_view> pieces) {
      return sendPieces(c.stream, pieces, opts.writeTimeout);
    }, msg.version(), keepAlive, head, closing);
    if (!serveContained(w, *request)) {
      if (w.answerServerError()) lingeringClose(c);
      break;
    }
    if (!w.finish()) break;
    if (!w.keepAlive()) {
      lingeringClose(c);
      break;
    }
  }
}

// A whole plain-text answer after which the connection closes.
static std::string closingAnswer(std::string_view status, std::string_view text) {
  return fmt::format(
      "HTTP/1.1 {}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: {}\r\n\r\n{}",
      status, text.size(), text);
}

// The host part of "host:port" or "[v6]:port".
static std::string_view hostOf(std::string_view peer) {
  return peer.substr(0, peer.rfind(':'));
}

// A client outside the allowed networks learns only that it is refused: its request is read (so
// that closing does not reset the connection before it sees the answer) and answered 403.
void Server::Impl::refuseOutsider(Conn& c, beast::flat_buffer& buffer) {
  std::string host(hostOf(c.peer));
  {
    std::lock_guard lock(mu);
    // Bounded, so that a flood of addresses cannot grow it without end; past the bound an
    // address may be logged again.
    if (refusedHosts.size() >= 4096) refusedHosts.clear();
    if (refusedHosts.insert(host).second) {
      RVL_LOG("{} Refused: not in the networks of -allow; answering 403 to this address from now on", c.peer);
    }
  }
  bhttp::request_parser<bhttp::empty_body> parser;
  parser.header_limit(64 * 1024);
  c.stream.expiresAfter(opts.refusalRead);
  beast::error_code ec = skipBlankLines(c.stream, buffer);
  if (!ec) bhttp::read_header(c.stream, buffer, parser, ec);
  sendAll(c.stream, asio::buffer(closingAnswer("403 Forbidden", kOutsiderText)), opts.writeTimeout);
  lingeringClose(c);
}

// A browser set to use the proxy for HTTPS asks for a tunnel first; RVL fetches HTTPS itself but
// tunnels nothing, so the user is told at once what to type instead.
void Server::Impl::refuseConnect(Conn& c, std::string_view target) {
  RVL_LOG("{} CONNECT {} refused: no tunnels, the user is asked to type http://", c.peer,
          quote(target));
  sendAll(c.stream, asio::buffer(closingAnswer("501 Not Implemented", kConnectText)), opts.writeTimeout);
  lingeringClose(c);
}

// Answers a connection that cannot be served (too many at once, or no thread for it) with 503 on
// the accepting thread without waiting for anything: what the client sent so far is read, then
// the answer goes out and the connection is parked to be closed a moment later. Logged once until
// a connection is served again.
void Server::Impl::refuse(std::shared_ptr<Conn> conn, std::string_view why) {
  {
    std::lock_guard lock(mu);
    if (!refusing) RVL_LOG("http: {}; answering 503 until there is room again", why);
    refusing = true;
  }
  static const std::string kBusy =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "Connection: close\r\nRetry-After: 1\r\nContent-Length: 24\r\n\r\n"
      "503 Service Unavailable\n";
  char sink[4096];
  beast::error_code ec;
  conn->stream.expiresAfter(kWithoutWaiting);
  while (!ec) conn->stream.read_some(asio::buffer(sink), ec);
  ec = {};
  asio::write(conn->stream, asio::buffer(kBusy), ec);
  conn->stream.shutdownSend();
  refused.park(std::move(conn));
}

std::string Server::Impl::noRoomFor(const std::string& host) const {
  if (opts.maxConnections > 0 && conns.size() >= opts.maxConnections) {
    return fmt::format("{} connections at once, the most allowed", opts.maxConnections);
  }
  // One client holding connections it does not use must not lock the others out.
  if (opts.maxConnectionsPerAddress > 0 &&
      static_cast<std::size_t>(std::ranges::count_if(conns, [&](const auto& c) { return c->host == host; })) >=
          opts.maxConnectionsPerAddress) {
    return fmt::format("{} holds {} connections, the most for one address", host,
                       opts.maxConnectionsPerAddress);
  }
  return {};
}

void Server::Impl::startConnection(int fd, std::string peer, std::string local, std::string host,
                                   bool outsider) {
  std::shared_ptr<Conn> conn;
  try {
    conn = std::make_shared<Conn>(fd, std::move(peer), std::move(local), std::move(host), outsider);
  } catch (...) {
    SocketStream orphan(fd);  // closes the socket that no connection took
    throw;
  }
  std::string refusal;
  {
    std::lock_guard lock(mu);
    refusal = noRoomFor(conn->host);
    if (refusal.empty()) conns.push_back(conn);
  }
  if (!refusal.empty()) return refuse(std::move(conn), refusal);
  try {
    startThread(opts.startThread, [this, conn] {
      ScopeExit done([&] {
        std::lock_guard lock(mu);
        std::erase(conns, conn);
        ++closed;
        cv.notify_all();  // under the lock: the server may be gone once it is released
      });
      // Handlers are contained one by one; this is for what fails around them (memory, mostly).
      try {
        connectionLoop(*conn);
      } catch (const std::exception& e) {
        RVL_LOG("{} connection failed: {}", conn->peer, e.what());
      } catch (...) {
        RVL_LOG("{} connection failed: unknown exception", conn->peer);
      }
    }).detach();
    std::lock_guard lock(mu);
    refusing = false;
  } catch (const std::system_error& e) {
    {
      std::lock_guard lock(mu);
      std::erase(conns, conn);
      cv.notify_all();
    }
    refuse(std::move(conn), fmt::format("unable to start a connection thread: {}", e.what()));
  }
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { shutdown(); }

void Server::handle(std::string pattern, Handler handler) {
  impl_->router.handle(std::move(pattern), std::move(handler));
}

void Server::handleProxy(Handler handler) { impl_->router.handleProxy(std::move(handler)); }

Result<std::uint16_t> Server::listen(std::string_view addr) {
  auto parsed = parseListenAddress(addr);
  if (!parsed) return errorOf(parsed);
  const std::string& host = parsed->host;
  const std::uint16_t portNumber = parsed->port;

  std::vector<tcp::endpoint> candidates;
  if (host.empty()) {
    // All interfaces: both IP versions when the system has IPv6, else IPv4 alone.
    candidates = {tcp::endpoint(tcp::v6(), portNumber), tcp::endpoint(tcp::v4(), portNumber)};
  } else {
    tcp::resolver resolver(impl_->acceptIoc);
    beast::error_code ec;
    auto results = resolver.resolve(host, std::to_string(portNumber),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return fail(fmt::format("listen tcp {}: {}", addr, ec.message()));
    for (const auto& entry : results) candidates.push_back(entry.endpoint());
  }
  beast::error_code ec;
  for (const auto& ep : candidates) {
    tcp::acceptor& a = impl_->acceptor;
    a.close(ec);
    a.open(ep.protocol(), ec);
    if (ec) continue;
    if (ep.protocol() == tcp::v6() && host.empty()) a.set_option(asio::ip::v6_only(false), ec);
    a.set_option(asio::socket_base::reuse_address(true), ec);
    a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return a.local_endpoint().port();
  }
  impl_->acceptor.close();
  return fail(fmt::format("listen tcp {}: {}", addr, ec ? ec.message() : "no address"));
}

Status Server::serve() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.closing) return fail("http: Server closed");
    s.serving = true;
  }
  std::optional<Error> failure;
  bool outOfDescriptors = false;
  while (!s.closing) {
    tcp::socket socket(s.acceptIoc);
    auto ec = runIo(s.acceptIoc, [&](auto h) { s.acceptor.async_accept(socket, h); });
    if (s.closing) break;
    if (ec) {
      // Running out of descriptors passes as connections end; anything else ends serving.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::no_memory || ec == asio::error::connection_aborted) {
        if (ec != asio::error::connection_aborted && !outOfDescriptors) {
          RVL_LOG("http: accept: {}; retrying", ec.message());
        }
        outOfDescriptors = ec != asio::error::connection_aborted;
        std::this_thread::sleep_for(kAcceptRetry);
        continue;
      }
      failure = Error{fmt::format("accept: {}", ec.message())};
      break;
    }
    outOfDescriptors = false;
    auto remote = socket.remote_endpoint(ec);
    std::string peer = ec ? std::string("unknown") : endpointText(remote);
    bool outsider = s.opts.allow && (ec || !s.opts.allow->allows(remote.address()));
    std::string host = peer.substr(0, peer.rfind(':'));
    auto here = socket.local_endpoint(ec);
    std::string local = ec ? std::string() : endpointText(here);
    int fd = socket.release(ec);
    if (ec) continue;
    try {
      s.startConnection(fd, std::move(peer), std::move(local), std::move(host), outsider);
    } catch (const std::exception& e) {
      RVL_LOG("http: a connection was dropped: {}", e.what());
    }
  }
  std::unique_lock lock(s.mu);
  s.serving = false;
  s.cv.notify_all();
  if (failure) return std::unexpected(*failure);
  s.cv.wait(lock, [&] { return s.drained; });
  return fail("http: Server closed");
}

std::uint64_t Server::closedConnections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->closed;
}

void Server::shutdown() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  s.closing = true;
  if (s.serving) {
    asio::post(s.acceptIoc, [&s] {
      beast::error_code ignored;
      s.acceptor.close(ignored);
    });
  } else {
    beast::error_code ignored;
    s.acceptor.close(ignored);
  }
  // A handler that stops the server is not waited for while it waits here itself; so several
  // handlers may stop the server at once without waiting on each other.
  auto self = std::ranges::find_if(s.conns, [](const auto& c) { return c.get() == currentConn; });
  Conn* own = self == s.conns.end() ? nullptr : self->get();
  if (own) own->stopping = true;
  for (const auto& conn : s.conns) {
    if (conn.get() == own) continue;
    // An idle connection is woken, which ends its wait for a request; a busy one finishes its
    // answer and then sees `closing`.
    std::lock_guard connLock(conn->mu);
    if (conn->idle) conn->stream.wake();
  }
  s.cv.wait(lock, [&] {
    return !s.serving && std::ranges::all_of(s.conns, [](const auto& c) { return c->stopping; });
  });
  if (own) own->stopping = false;
  s.drained = true;
  s.cv.notify_all();
}

}  // namespace rvl::http

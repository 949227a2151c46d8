// One Asio thread runs the relay: each connection reads the browser's SOCKS5 request, checks and
// connects, then copies bytes both ways until both sides have finished. Name lookups block in the
// system's resolver, so each runs on a short thread of its own and hands its answer back to the
// Asio thread; a lookup that outlives its deadline, or the relay, is simply dropped when it ends.
// Connections are owned by their pending operations, so the relay's io_context ends them all as it
// goes.

#include "browser/socks_relay.h"

#include <netdb.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <fmt/format.h>

#include "util/log.h"
#include "util/quote.h"
#include "util/url.h"

namespace rvl::browser {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Refusals and failures are kept by host and port: one host can hold a refused and an allowed
// service (RVL itself and a site beside it on 127.0.0.1, with -block none).
std::string endpointKey(std::string_view host, std::uint16_t port) { return fmt::format("{}:{}", host, port); }

constexpr std::uint8_t kVersion = 5;
constexpr std::uint8_t kNoAuthentication = 0;
constexpr std::uint8_t kNoAcceptableMethod = 0xFF;
constexpr std::uint8_t kConnect = 1;
enum Reply : std::uint8_t {
  kSucceeded = 0,
  kGeneralFailure = 1,
  kNotAllowed = 2,
  kHostUnreachable = 4,
  kConnectionRefused = 5,
  kTimedOut = 6,
  kCommandNotSupported = 7,
  kAddressTypeNotSupported = 8,
};
constexpr std::chrono::minutes kRefusalsKept{1};
constexpr std::size_t kMostRefusalsKept = 256;
constexpr std::size_t kRelayBuffer = 64 * 1024;

// A lookup's answer on its way back to the relay; `deliver` is cleared when nobody waits any more.
struct Lookup {
  std::mutex mu;
  std::function<void(std::vector<tcp::endpoint>)> deliver;
};

}  // namespace

struct SocksRelay::Impl {
  const TargetGuard* guard = nullptr;
  RelayDeadlines deadlines;
  asio::ip::address peer;  // unspecified: loopback clients only
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mu;  // guards the fields below
  std::map<std::string, std::chrono::steady_clock::time_point> refused;
  std::deque<std::string> refusedOrder;
  std::chrono::steady_clock::time_point lastRefusal{};
  // The last failed connection to each host, as the browser names such a failure, and when.
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> failures;
  std::vector<std::weak_ptr<Lookup>> lookups;

  void accept();
  bool serves(const asio::ip::address& client) const {
    asio::ip::address a = client;
    if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a.is_loopback() || (!peer.is_unspecified() && a == peer);
  }
  // Remembers a refused host; true when it is new within kRefusalsKept (and so worth a log line).
  bool noteRefused(const std::string& host) {
    std::lock_guard lock(mu);
    auto now = std::chrono::steady_clock::now();
    auto it = refused.find(host);
    bool fresh = it == refused.end() || now - it->second > kRefusalsKept;
    if (it == refused.end()) {
      if (refusedOrder.size() >= kMostRefusalsKept) {
        refused.erase(refusedOrder.front());
        refusedOrder.pop_front();
      }
      refusedOrder.push_back(host);
    }
    refused[host] = now;
    lastRefusal = now;
    return fresh;
  }
  void noteFailure(const std::string& host, std::string browserError) {
    std::lock_guard lock(mu);
    if (failures.size() >= kMostRefusalsKept && !failures.contains(host)) failures.clear();
    failures[host] = {std::move(browserError), std::chrono::steady_clock::now()};
  }
  // Looks `host` up on a thread of its own; `done` runs on the relay's thread, with no endpoint
  // when the name is unknown.
  void lookUp(const std::string& host, std::uint16_t port, std::function<void(std::vector<tcp::endpoint>)> done) {
    auto lookup = std::make_shared<Lookup>();
    lookup->deliver = [this, done = std::move(done)](std::vector<tcp::endpoint> found) mutable {
      asio::post(io, [done = std::move(done), found = std::move(found)]() mutable { done(std::move(found)); });
    };
    {
      std::lock_guard lock(mu);
      std::erase_if(lookups, [](const std::weak_ptr<Lookup>& l) { return l.expired(); });
      lookups.push_back(lookup);
    }
    try {
      std::thread([lookup, host, port] {
        std::vector<tcp::endpoint> found;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0) {
          for (addrinfo* it = list; it != nullptr; it = it->ai_next) {
            tcp::endpoint ep;
            if (it->ai_addrlen > ep.capacity()) continue;
            std::memcpy(ep.data(), it->ai_addr, it->ai_addrlen);
            ep.resize(it->ai_addrlen);
            ep.port(port);
            found.push_back(ep);
          }
          freeaddrinfo(list);
        }
        std::lock_guard lock(lookup->mu);
        if (auto deliver = std::exchange(lookup->deliver, nullptr)) deliver(std::move(found));
      }).detach();
    } catch (const std::system_error& e) {
      RVL_LOG("SOCKS relay: cannot look up {}: {}", quote(host), e.what());
      std::lock_guard lock(lookup->mu);
      if (auto deliver = std::exchange(lookup->deliver, nullptr)) deliver({});
    }
  }
  // Drops every lookup still running: their answers go nowhere.
  void abandonLookups() {
    std::vector<std::weak_ptr<Lookup>> all;
    {
      std::lock_guard lock(mu);
      all.swap(lookups);
    }
    for (auto& weak : all) {
      if (auto l = weak.lock()) {
        std::lock_guard lock(l->mu);
        l->deliver = nullptr;
      }
    }
  }
};

namespace {

// One browser connection, from its SOCKS5 request to the end of the relayed bytes.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(SocksRelay::Impl& relay, tcp::socket client)
      : relay_(relay), client_(std::move(client)), target_(relay.io), timer_(relay.io) {}

  void start() {
    armDeadline(relay_.deadlines.request);
    readExactly(2, [this](std::span<const std::uint8_t> b) {
      if (b[0] != kVersion || b[1] == 0) return close();
      readExactly(b[1], [this](std::span<const std::uint8_t> methods) {
        bool plain = std::ranges::find(methods, kNoAuthentication) != methods.end();
        write({kVersion, plain ? kNoAuthentication : kNoAcceptableMethod}, [this, plain] {
          if (plain) readRequest();
          else close();
        });
      });
    });
  }

 private:
  using Bytes = std::span<const std::uint8_t>;

  // Ends the session when `limit` passes: with a SOCKS5 answer and the failure noted for the
  // host when `browserError` names one, else at once.
  void armDeadline(std::chrono::milliseconds limit, std::string_view browserError = {}) {
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this(), browserError](error_code ec) {
      if (ec) return;
      if (browserError.empty()) return self->close();
      self->failed(kTimedOut, browserError);
    });
  }

  template <class Then>
  void readExactly(std::size_t n, Then then) {
    asio::async_read(client_, asio::buffer(in_.data(), n),
                     [self = shared_from_this(), n, then = std::move(then)](error_code ec, std::size_t) {
                       if (ec) return self->close();
                       then(Bytes(self->in_.data(), n));
                     });
  }

  template <class Then>
  void write(std::vector<std::uint8_t> bytes, Then then) {
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    asio::async_write(client_, asio::buffer(*owned),
                      [self = shared_from_this(), owned, then = std::move(then)](error_code ec, std::size_t) {
                        if (ec) return self->close();
                        then();
                      });
  }

  void readRequest() {
    readExactly(4, [this](Bytes head) {
      if (head[0] != kVersion) return close();
      if (head[1] != kConnect) return answer(kCommandNotSupported);
      switch (head[3]) {
        case 1:
          return readExactly(6, [this](Bytes b) {
            asio::ip::address_v4::bytes_type a;
            std::copy_n(b.begin(), 4, a.begin());
            connectTo(asio::ip::address_v4(a).to_string(), portAt(b, 4));
          });
        case 4:
          return readExactly(18, [this](Bytes b) {
            asio::ip::address_v6::bytes_type a;
            std::copy_n(b.begin(), 16, a.begin());
            connectTo(asio::ip::address_v6(a).to_string(), portAt(b, 16));
          });
        case 3:
          return readExactly(1, [this](Bytes len) {
            if (len[0] == 0) return answer(kAddressTypeNotSupported);
            readExactly(std::size_t{len[0]} + 2, [this, n = len[0]](Bytes b) {
              connectTo(std::string(b.begin(), b.begin() + n), portAt(b, n));
            });
          });
        default:
          return answer(kAddressTypeNotSupported);
      }
    });
  }

  static std::uint16_t portAt(Bytes b, std::size_t at) {
    return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
  }

  void connectTo(std::string host, std::uint16_t port) {
    host_ = std::move(host);
    port_ = port;
    std::string bare(url::bareHost(host_));
    error_code ec;
    auto numeric = asio::ip::make_address(bare, ec);
    if (!ec) return checked({tcp::endpoint(numeric, port)});
    armDeadline(relay_.deadlines.lookup, "net::ERR_NAME_NOT_RESOLVED");
    relay_.lookUp(bare, port, [self = shared_from_this()](std::vector<tcp::endpoint> found) {
      self->checked(std::move(found));
    });
  }

  // Keeps the addresses the guard lets through and connects to the first that answers.
  void checked(std::vector<tcp::endpoint> found) {
    if (closed_ || answered_) return;
    if (found.empty()) return failed(kHostUnreachable, "net::ERR_NAME_NOT_RESOLVED");
    std::vector<tcp::endpoint> allowed;
    for (const tcp::endpoint& ep : found) {
      if (!relay_.guard->refuses(ep.data())) allowed.push_back(ep);
    }
    if (allowed.empty()) {
      if (relay_.noteRefused(endpointKey(host_, port_))) {
        RVL_LOG("Refused a page's connection to {} ({}): an address on RVL's own machine",
                quote(host_), found.front().address().to_string());
      }
      return answer(kNotAllowed);
    }
    armDeadline(relay_.deadlines.connect, "net::ERR_CONNECTION_TIMED_OUT");
    asio::async_connect(target_, allowed, [self = shared_from_this()](error_code ec, const tcp::endpoint&) {
      if (self->closed_ || self->answered_) return;
      if (ec == asio::error::connection_refused) return self->failed(kConnectionRefused, "net::ERR_CONNECTION_REFUSED");
      if (ec) return self->failed(kHostUnreachable, "net::ERR_ADDRESS_UNREACHABLE");
      self->timer_.cancel();
      self->write({kVersion, kSucceeded, 0, 1, 0, 0, 0, 0, 0, 0}, [self] {
        self->pump(self->client_, self->target_, self->up_);
        self->pump(self->target_, self->client_, self->down_);
      });
    });
  }

  // Answers a request that is not carried out, and ends.
  void answer(Reply reply) {
    answered_ = true;
    timer_.cancel();
    write({kVersion, reply, 0, 1, 0, 0, 0, 0, 0, 0}, [this] { close(); });
  }

  // The connection could not be made: the browser only learns that its proxy failed, so the
  // reason is kept for RVL to tell the user in the browser's own words.
  void failed(Reply reply, std::string_view browserError) {
    if (answered_ || closed_) return;
    relay_.noteFailure(endpointKey(host_, port_), std::string(browserError));
    answer(reply);
  }

  // Copies `from` to `to` until `from` ends, then ends the sending side of `to`.
  void pump(tcp::socket& from, tcp::socket& to, std::vector<std::uint8_t>& buf) {
    buf.resize(kRelayBuffer);
    from.async_read_some(asio::buffer(buf), [self = shared_from_this(), &from, &to, &buf](error_code ec, std::size_t n) {
      if (ec) {
        error_code ignored;
        if (ec == asio::error::eof) to.shutdown(tcp::socket::shutdown_send, ignored);
        else self->close();
        // The browser is done with the connection; a site that never answers its end must not
        // keep it open for ever.
        if (!self->closed_ && &from == &self->client_) self->armDeadline(self->relay_.deadlines.afterBrowserEnds);
        if (++self->finished_ == 2) self->close();
        return;
      }
      asio::async_write(to, asio::buffer(buf.data(), n), [self, &from, &to, &buf](error_code wec, std::size_t) {
        if (wec) return self->close();
        self->pump(from, to, buf);
      });
    });
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    error_code ignored;
    timer_.cancel();
    client_.close(ignored);
    target_.close(ignored);
  }

  SocksRelay::Impl& relay_;
  tcp::socket client_;
  tcp::socket target_;
  asio::steady_timer timer_;
  std::array<std::uint8_t, 258> in_{};
  std::vector<std::uint8_t> up_;
  std::vector<std::uint8_t> down_;
  std::string host_;
  std::uint16_t port_ = 0;
  int finished_ = 0;
  bool answered_ = false;
  bool closed_ = false;
};

}  // namespace

void SocksRelay::Impl::accept() {
  acceptor.async_accept([this](error_code ec, tcp::socket client) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      error_code peerEc;
      auto from = client.remote_endpoint(peerEc);
      if (!peerEc && serves(from.address())) std::make_shared<Session>(*this, std::move(client))->start();
    }
    accept();
  });
}

SocksRelay::SocksRelay(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<std::unique_ptr<SocksRelay>> SocksRelay::start(const TargetGuard& guard, const std::string& bindAddress,
                                                      const std::string& peer, RelayDeadlines deadlines) {
  auto impl = std::make_unique<Impl>();
  impl->guard = &guard;
  impl->deadlines = deadlines;
  error_code ec;
  if (!peer.empty()) {
    impl->peer = asio::ip::make_address(peer, ec);
    if (ec) return fail(fmt::format("the browser's address {} is not numeric", quote(peer)));
  }
  auto bindTo = asio::ip::make_address(bindAddress, ec);
  if (ec) return fail(fmt::format("cannot start the browser's relay on {}: not an address", quote(bindAddress)));
  tcp::endpoint local(bindTo, 0);
  impl->acceptor.open(local.protocol(), ec);
  if (!ec) impl->acceptor.bind(local, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(fmt::format("cannot start the browser's relay on {}: {}", bindAddress, ec.message()));
  impl->accept();
  try {
    impl->thread = std::thread([raw = impl.get()] {
      // A handler that throws costs its connection, never the relay.
      for (;;) {
        try {
          raw->io.run();
          return;
        } catch (const std::exception& e) {
          RVL_LOG("SOCKS relay: {}", e.what());
        }
      }
    });
  } catch (const std::system_error& e) {
    return fail(fmt::format("cannot start the browser's relay: {}", e.what()));
  }
  return std::unique_ptr<SocksRelay>(new SocksRelay(std::move(impl)));
}

SocksRelay::~SocksRelay() {
  impl_->abandonLookups();
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string SocksRelay::proxyAddress() const {
  error_code ec;
  auto local = impl_->acceptor.local_endpoint(ec);
  if (local.address().is_v6()) return fmt::format("socks5://[{}]:{}", local.address().to_string(), local.port());
  return fmt::format("socks5://{}:{}", local.address().to_string(), local.port());
}

std::string SocksRelay::failureFor(std::string_view host, std::uint16_t port) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->failures.find(endpointKey(host, port));
  if (it == impl_->failures.end() || std::chrono::steady_clock::now() - it->second.second > kRefusalsKept) return {};
  return it->second.first;
}

bool SocksRelay::refusedSince(std::chrono::steady_clock::time_point when) const {
  std::lock_guard lock(impl_->mu);
  return impl_->lastRefusal >= when;
}

bool SocksRelay::refusedRecently(std::string_view host, std::uint16_t port) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->refused.find(endpointKey(host, port));
  return it != impl_->refused.end() && std::chrono::steady_clock::now() - it->second <= kRefusalsKept;
}

}  // namespace rvl::browser

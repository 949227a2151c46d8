// The browser's relay spoken to by hand, as the browser speaks SOCKS5: an allowed target is
// connected and relayed both ways, including a side that finishes first; a refused address, a name
// that resolves to one, and requests the relay does not serve are answered with SOCKS5's codes and
// never connected. The guard's own table: which addresses and address texts it refuses.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "browser/socks_relay.h"
#include "browser/target_guard.h"
#include "http/allow_list.h"

namespace rvl::browser {
namespace {

using namespace std::chrono_literals;

sockaddr_in v4(const char* ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

TEST(TargetGuard, RefusesItsNetworksAndLeavesTheLanAlone) {
  auto guard = TargetGuard::parse(kDefaultBlock);
  ASSERT_TRUE(guard) << guard.error().message;
  struct Case {
    const char* ip;
    bool refused;
  };
  for (const Case& c : {Case{"127.0.0.1", true}, Case{"127.5.6.7", true}, Case{"0.0.0.0", true},
                        Case{"169.254.169.254", true}, Case{"192.168.1.1", false}, Case{"10.0.0.1", false},
                        Case{"93.184.216.34", false}}) {
    auto a = v4(c.ip, 80);
    EXPECT_EQ(guard->refuses(reinterpret_cast<sockaddr*>(&a)), c.refused) << c.ip;
  }
  sockaddr_in6 mapped{};
  mapped.sin6_family = AF_INET6;
  inet_pton(AF_INET6, "::ffff:127.0.0.1", &mapped.sin6_addr);
  EXPECT_TRUE(guard->refuses(reinterpret_cast<sockaddr*>(&mapped)));

  struct Text {
    const char* address;
    bool refused;
  };
  for (const Text& t : {Text{"http://127.0.0.1:8000/", true}, Text{"http://localhost/x", true},
                        Text{"https://app.localhost/", true}, Text{"http://127.1/", true},
                        Text{"http://2130706433/", true}, Text{"http://[::1]:81/", true},
                        Text{"http://169.254.169.254/latest/", true}, Text{"http://192.168.1.1/", false},
                        Text{"http://example.org/", false}, Text{"mailto:x@localhost", false}}) {
    EXPECT_EQ(guard->refusesAddressText(t.address), t.refused) << t.address;
  }

  auto none = TargetGuard::parse("none");
  ASSERT_TRUE(none);
  auto loop = v4("127.0.0.1", 9222);
  EXPECT_FALSE(none->refuses(reinterpret_cast<sockaddr*>(&loop)));
  none->refuseEndpoint("127.0.0.1", 9222);
  EXPECT_TRUE(none->refuses(reinterpret_cast<sockaddr*>(&loop)));
  auto otherPort = v4("127.0.0.1", 9223);
  EXPECT_FALSE(none->refuses(reinterpret_cast<sockaddr*>(&otherPort)));

  for (const char* bad : {"any", "127.0.0.0/33", "nowhere"}) EXPECT_FALSE(TargetGuard::parse(bad)) << bad;
}

// A socket listening on 127.0.0.1 at a port the system chose, which is put in `port`.
int listenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  auto a = v4("127.0.0.1", 0);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 8);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// A server on 127.0.0.1 that echoes what it reads back in upper case, and counts its visitors.
class EchoServer {
 public:
  EchoServer() {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++visits;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) {
          for (ssize_t i = 0; i < n; ++i) buf[i] = static_cast<char>(std::toupper(buf[i]));
          (void)::write(c, buf, static_cast<std::size_t>(n));
        }
        ::close(c);
      }
    });
  }
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::atomic<int> visits{0};

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A SOCKS5 client of the relay at `proxy` ("socks5://127.0.0.1:PORT").
class Client {
 public:
  explicit Client(const std::string& proxy) {
    auto colon = proxy.rfind(':');
    auto a = v4("127.0.0.1", static_cast<std::uint16_t>(std::stoi(proxy.substr(colon + 1))));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void send(const std::string& bytes) { (void)::write(fd_, bytes.data(), bytes.size()); }
  void finishSending() { ::shutdown(fd_, SHUT_WR); }
  // Reads exactly `n` bytes within 20 s; fewer when the relay closes or the time passes.
  std::string read(std::size_t n) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + 20s;
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      char buf[4096];
      ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }
  // The relay's reply code to a CONNECT request `request` (after the greeting), or -1.
  int connect(const std::string& request) {
    send(std::string("\x05\x01\x00", 3));
    if (read(2) != std::string("\x05\x00", 2)) return -1;
    send(request);
    std::string reply = read(10);
    return reply.size() == 10 && reply[0] == 5 ? static_cast<unsigned char>(reply[1]) : -1;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string byName(const std::string& host, std::uint16_t port) {
  std::string r("\x05\x01\x00\x03", 4);
  r += static_cast<char>(host.size());
  r += host;
  r += static_cast<char>(port >> 8);
  r += static_cast<char>(port & 0xFF);
  return r;
}

std::string byAddress(const char* ip, std::uint16_t port) {
  std::string r("\x05\x01\x00\x01", 4);
  in_addr a{};
  inet_pton(AF_INET, ip, &a);
  r.append(reinterpret_cast<const char*>(&a), 4);
  r += static_cast<char>(port >> 8);
  r += static_cast<char>(port & 0xFF);
  return r;
}

TEST(SocksRelay, RelaysAllowedTargetsAndRefusesTheRest) {
  EchoServer echo;
  auto guard = TargetGuard::parse("127.0.0.2/32,169.254.0.0/16");
  ASSERT_TRUE(guard);
  auto relay = SocksRelay::start(*guard, "127.0.0.1", "");
  ASSERT_TRUE(relay) << relay.error().message;
  const std::string proxy = (*relay)->proxyAddress();
  ASSERT_TRUE(proxy.starts_with("socks5://127.0.0.1:")) << proxy;

  {
    // The browser sends even a numeric address as a name.
    Client c(proxy);
    ASSERT_TRUE(c.connected());
    ASSERT_EQ(c.connect(byName("127.0.0.1", echo.port())), 0);
    std::string big(60000, 'a');  // within what the sockets buffer: the client writes before it reads
    c.send(big);
    c.finishSending();  // the echo still answers all of it after the client's half ends
    EXPECT_EQ(c.read(big.size() + 1), std::string(big.size(), 'A'));
  }
  struct Case {
    const char* what;
    std::string request;
    int reply;
  };
  const Case refused[] = {
      {"a refused address", byAddress("127.0.0.2", echo.port()), 2},
      {"a refused address as a name", byName("127.0.0.2", echo.port()), 2},
      {"link-local metadata", byName("169.254.169.254", 80), 2},
  };
  for (const Case& c : refused) {
    Client client(proxy);
    EXPECT_EQ(client.connect(c.request), c.reply) << c.what;
  }
  EXPECT_TRUE((*relay)->refusedRecently("127.0.0.2", echo.port()));
  EXPECT_TRUE((*relay)->refusedRecently("169.254.169.254", 80));
  EXPECT_FALSE((*relay)->refusedRecently("169.254.169.254", 81));
  EXPECT_FALSE((*relay)->refusedRecently("127.0.0.1", echo.port()));

  {
    // Only CONNECT, and only without authentication.
    Client bind(proxy);
    bind.send(std::string("\x05\x01\x00", 3));
    ASSERT_EQ(bind.read(2), std::string("\x05\x00", 2));
    bind.send(std::string("\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 10));
    EXPECT_EQ(bind.read(10).substr(0, 2), std::string("\x05\x07", 2));
    Client password(proxy);
    password.send(std::string("\x05\x01\x02", 3));
    EXPECT_EQ(password.read(2), std::string("\x05\xFF", 2));
  }
  EXPECT_EQ(echo.visits, 1);
}

// A server that accepts and then neither reads nor writes; it tells when a connection's peer
// closed it.
class SilentServer {
 public:
  SilentServer() { fd_ = listenOnLoopback(port_); }
  ~SilentServer() {
    if (conn_ >= 0) ::close(conn_);
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Accepts the one connection within 20 s and waits up to `limit` for its peer to close it.
  bool peerClosesWithin(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    conn_ = ::accept(fd_, nullptr, nullptr);
    pollfd c{conn_, POLLIN, 0};
    if (::poll(&c, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte;
    return ::read(conn_, &byte, 1) == 0;
  }

 private:
  int fd_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
};

TEST(SocksRelay, EveryWaitEnds) {
  auto guard = TargetGuard::parse("none");
  ASSERT_TRUE(guard);
  RelayDeadlines quick;
  quick.request = 300ms;
  auto relay = SocksRelay::start(*guard, "127.0.0.1", "", quick);
  ASSERT_TRUE(relay);
  const std::string proxy = (*relay)->proxyAddress();
  {
    // A client that never finishes its request is closed.
    Client idle(proxy);
    idle.send(std::string("\x05\x01", 2));
    EXPECT_EQ(idle.read(1), "");
  }
  {
    // A site hears the end of a browser that closed its side.
    SilentServer silent;
    auto browser = std::make_unique<Client>(proxy);
    ASSERT_EQ(browser->connect(byName("127.0.0.1", silent.port())), 0);
    browser.reset();
    EXPECT_TRUE(silent.peerClosesWithin(15s));
  }
  {
    // A port nobody listens on: the browser hears that the proxy failed, RVL why.
    std::uint16_t port = 0;
    {
      SilentServer gone;
      port = gone.port();
    }
    Client c(proxy);
    EXPECT_EQ(c.connect(byName("127.0.0.1", port)), 5);
    EXPECT_EQ((*relay)->failureFor("127.0.0.1", port), "net::ERR_CONNECTION_REFUSED");
  }
}

TEST(SocksRelay, ANameThatResolvesToTheLoopbackIsRefused) {
  EchoServer echo;
  auto guard = TargetGuard::parse(kDefaultBlock);
  ASSERT_TRUE(guard);
  auto relay = SocksRelay::start(*guard, "127.0.0.1", "");
  ASSERT_TRUE(relay);
  // "localhost" comes from the hosts file: no name server is asked.
  Client c((*relay)->proxyAddress());
  EXPECT_EQ(c.connect(byName("localhost", echo.port())), 2);
  EXPECT_EQ(echo.visits, 0);
}

}  // namespace
}  // namespace rvl::browser

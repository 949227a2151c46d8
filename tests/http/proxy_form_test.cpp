// Requests in proxy form, CONNECT and the allowed networks, at the level of the HTTP server.

#include <arpa/inet.h>
#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "harness.h"
#include "http/allow_list.h"
#include "http/http_server.h"
#include "http/proxy_target.h"
#include "http/router.h"

namespace rvl::http {
namespace {

using namespace std::chrono_literals;

TEST(AllowList, MatchesNetworksOfBothFamilies) {
  auto list = AllowList::parse(kDefaultAllow);
  ASSERT_TRUE(list) << list.error().message;
  struct Case {
    const char* address;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},      {"127.255.0.9", true},  {"10.1.2.3", true},
      {"172.16.0.1", true},     {"172.31.255.255", true}, {"172.32.0.1", false},
      {"192.168.7.7", true},    {"192.169.0.1", false}, {"169.254.1.1", true},
      {"8.8.8.8", false},       {"::1", true},          {"::2", false},
      {"fd00::1", true},        {"fe80::1", true},      {"2001:db8::1", false},
      {"::ffff:192.168.1.1", true}, {"::ffff:8.8.8.8", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list->allows(boost::asio::ip::make_address(c.address)), c.allowed) << c.address;
  }
  // Blanks around an entry are ignored, and an address without a prefix length matches itself
  // alone.
  auto one = AllowList::parse(" 192.168.1.0/24 , 2001:db8::5 ");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_TRUE(one->allows(boost::asio::ip::make_address("192.168.1.200")));
  EXPECT_FALSE(one->allows(boost::asio::ip::make_address("192.168.2.1")));
  EXPECT_TRUE(one->allows(boost::asio::ip::make_address("2001:db8::5")));
  EXPECT_FALSE(one->allows(boost::asio::ip::make_address("2001:db8::6")));
  auto any = AllowList::parse("any");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->allows(boost::asio::ip::make_address("8.8.8.8")));
}

TEST(AllowList, BadEntriesAreNamed) {
  // The strings cover an empty list, lengths beyond 32 and 128 bits, a missing or non-numeric
  // length, three octets, a host name, and a trailing comma that leaves an empty last entry.
  for (const char* bad : {"", "10.0.0.0/33", "::1/129", "10.0.0.0/", "10.0.0/8", "host.lan", "10.0.0.0/8,",
                          "10.0.0.0/x"}) {
    auto list = AllowList::parse(bad);
    EXPECT_FALSE(list) << bad;
  }
  // One bad entry fails the whole list even after a good one, and the message quotes the entry at
  // fault.
  auto list = AllowList::parse("10.0.0.0/8,10.0.0.0/99");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message, "network \"10.0.0.0/99\": prefix length must be 0 to 32");
}

TEST(AbsoluteTarget, OtherSitesAndThisProxy) {
  struct Case {
    const char* target;
    const char* local;
    bool own;
    const char* pathAndQuery;
  } cases[] = {
      {"http://example.org/a/b.html", "127.0.0.1:8080", false, "/a/b.html"},
      {"HTTP://Example.org", "127.0.0.1:8080", false, "/"},
      {"http://example.org?q=1", "127.0.0.1:8080", false, "/?q=1"},
      {"http://127.0.0.1:8080/img/x.gif", "127.0.0.1:8080", true, "/img/x.gif"},
      {"http://127.0.0.1:8081/", "127.0.0.1:8080", false, "/"},
      {"https://127.0.0.1:8080/", "127.0.0.1:8080", false, "/"},
      {"http://localhost:8080/?url=x", "127.0.0.1:8080", true, "/?url=x"},
      {"http://localhost:8080/", "192.168.1.5:8080", false, "/"},
      {"http://rvlbox:8080/", "192.168.1.5:8080", true, "/"},
      {"http://RVLBOX.lan:8080/", "192.168.1.5:8080", true, "/"},
      {"http://192.168.1.5/", "192.168.1.5:80", true, "/"},
      {"http://[::1]:8080/map/", "[::1]:8080", true, "/map/"},
      {"http://user@127.0.0.1:8080/#frag", "127.0.0.1:8080", true, "/"},
  };
  for (const auto& c : cases) {
    auto t = readAbsoluteTarget(c.target, c.local, "rvlbox.lan");
    ASSERT_TRUE(t) << c.target;
    EXPECT_EQ(t->namesThisProxy, c.own) << c.target;
    EXPECT_EQ(t->pathAndQuery, c.pathAndQuery) << c.target;
  }
  // Only the scheme is lowercased in the URL; host and path keep their spelling.
  EXPECT_EQ(readAbsoluteTarget("HTTP://Example.org/A", "127.0.0.1:1", "")->url, "http://Example.org/A");
  // Refused are an empty host, a port above 65535, a port that is no number, a target without a
  // scheme, and a scheme other than http or https.
  for (const char* bad : {"http:///path", "http://host:99999/", "http://host:x/", "/path", "ftp://h/"}) {
    EXPECT_FALSE(readAbsoluteTarget(bad, "127.0.0.1:8080", "")) << bad;
  }
}

// A server that answers every path with what it saw, and proxy requests with the address asked.
struct EchoServer {
  // Both handlers are registered before listen(), and the thread starts last, when `port` is
  // already set. The thread captures `this`, so the object has to stay in place until it is
  // joined.
  explicit EchoServer(ServerOptions options = {}) : server(options) {
    server.handle("/", [](ResponseWriter& w, const Request& r) {
      w.write("page " + r.path + " [" + r.rawQuery + "] base=" + r.ownBase());
    });
    server.handleProxy([](ResponseWriter& w, const Request& r) {
      w.write("proxy " + r.method + " " + r.proxyUrl + " base=" + r.ownBase());
    });
    // Port 0 lets the system pick a free port; a failed listen leaves `port` at 0.
    port = server.listen("127.0.0.1:0").value_or(0);
    thread = std::thread([this] { (void)server.serve(); });
  }
  ~EchoServer() {
    // serve() has to be told to stop before the join, or the join would wait on it. Destroying a
    // thread that is still joinable would end the whole test program.
    server.shutdown();
    thread.join();
  }
  Server server;
  std::uint16_t port = 0;
  std::thread thread;
};

TEST(ProxyForm, RoutesOtherSitesToTheProxyHandlerAndOwnAddressesAsUsual) {
  EchoServer s;
  // Built at run time because the port is known only once the server listens.
  std::string own = "http://127.0.0.1:" + std::to_string(s.port);
  struct Case {
    std::string request;
    // Compared together with the blank line that ends the headers, so it must be the entire body.
    // For HEAD it is empty: nothing may follow the headers.
    std::string body;
  } cases[] = {
      {"GET http://example.org/img/a.gif HTTP/1.0\r\n\r\n", "proxy GET http://example.org/img/a.gif base=" + own},
      {"HEAD http://example.org/ HTTP/1.0\r\n\r\n", ""},
      {"POST https://example.org/f HTTP/1.0\r\nContent-Length: 3\r\n\r\na=1",
       "proxy POST https://example.org/f base=" + own},
      {"GET " + own + "/img/x.gif?q HTTP/1.0\r\n\r\n", "page /img/x.gif [q] base=" + own},
      {"GET /plain HTTP/1.0\r\n\r\n", "page /plain [] base="},
  };
  for (const auto& c : cases) {
    std::string answer = e2e::rawExchange(s.port, c.request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n" + c.body)) << c.request << "\n" << answer;
  }
  // A target without a host gets 400 and reaches neither handler. The status line says HTTP/1.1
  // here although the request was 1.0.
  std::string bad = e2e::rawExchange(s.port, "GET http:///x HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(bad.starts_with("HTTP/1.1 400")) << bad;
}

TEST(ProxyForm, ConnectIsAnsweredAtOnce) {
  EchoServer s;
  bool closed = false;
  e2e::RawConnection conn(s.port);
  // HTTP/1.1 connections stay open by default and no header asks for closing, so `closed` turns
  // true only if the server hangs up by itself.
  ASSERT_TRUE(conn.send("CONNECT example.org:443 HTTP/1.1\r\nHost: example.org:443\r\n\r\n"));
  std::string answer = conn.readAll(20s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 501 ")) << answer;
  EXPECT_TRUE(answer.ends_with(std::string(kConnectText))) << answer;
}

// Sends `request` from the source address `from` (any 127.0.0.0/8 address is this machine) and
// returns the whole answer.
std::string exchangeFrom(const char* from, std::uint16_t port, std::string_view request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the source port stays 0 and the system chooses one at bind.
  sockaddr_in src{}, dst{};
  src.sin_family = dst.sin_family = AF_INET;
  inet_pton(AF_INET, from, &src.sin_addr);
  inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
  dst.sin_port = htons(port);
  timeval tv{20, 0};
  // Limits each recv to 20 seconds, so a server that never closes cannot hang the test.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  // Binding before connecting is what fixes the source address the server sees. If any step fails,
  // or the send is partial, the answer stays empty and the callers' checks on its start fail.
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would kill the
  // process.
  if (bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buf[4096];
    ssize_t got;
    while ((got = recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  return answer;
}

TEST(ProxyForm, ClientsOutsideTheAllowedNetworksGet403) {
  ServerOptions options;
  options.allow = std::make_shared<const AllowList>(*AllowList::parse("127.0.0.1/32,127.0.0.3"));
  EchoServer s(options);
  for (const char* inside : {"127.0.0.1", "127.0.0.3"}) {
    std::string answer = exchangeFrom(inside, s.port, "GET http://example.org/ HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200")) << inside << answer;
  }
  // The refusal has to cover ordinary paths as well as proxy requests, so both forms are sent.
  for (std::string_view request : {"GET /shutdown/ HTTP/1.0\r\n\r\n", "GET http://example.org/ HTTP/1.0\r\n\r\n"}) {
    std::string answer = exchangeFrom("127.0.0.2", s.port, request);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with(std::string(kOutsiderText))) << answer;
  }
}

}  // namespace
}  // namespace rvl::http

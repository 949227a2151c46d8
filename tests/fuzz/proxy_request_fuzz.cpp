// Requests in proxy form, as a browser sends them to the HTTP proxy of its settings: the first
// line of the input is the request target (an absolute address; "http://" is put before one that
// has no scheme), the rest the header lines and body. They go through the server's own parsing
// to handlers that check what the rest of the proxy relies on: another site's address reaches the
// proxy handler alone, as an http or https address without spaces or control characters, and an
// address naming this proxy becomes an ordinary request for its path. The answer must be well
// formed HTTP.
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "http/http_server.h"
#include "http/proxy_target.h"
#include "loopback_client.h"
#include "loopback_server.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool plainAddress(std::string_view url) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

uint16_t serverPort() {
  static const uint16_t port = rvl::fuzz::serveOnLoopback([](rvl::http::Server& server) {
    server.handleProxy([](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      check(r.proxyForm && plainAddress(r.proxyUrl) && r.path == "/");
      check(r.ownBase() == "http://" + r.localAddr);
      w.write(r.proxyUrl);
    });
    server.handle("/", [](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      check(r.proxyUrl.empty() && r.path.starts_with('/'));
      w.write(r.method + " " + r.path + "?" + r.rawQuery);
    });
  });
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  std::string target(in.until('\n'));
  const std::string_view rest = in.rest();
  if (!rvl::http::isAbsoluteTarget(target)) target = "http://" + target;

  // The parser alone, for this machine and for an address given as the proxy's own.
  for (std::string_view local : {"127.0.0.1:8080", "[::1]:80"}) {
    if (auto absolute = rvl::http::readAbsoluteTarget(target, local, "rvlhost")) {
      check(absolute->url.starts_with("http://") || absolute->url.starts_with("https://"));
      check(absolute->pathAndQuery.starts_with('/'));
      check(!absolute->namesThisProxy || absolute->url.starts_with("http://"));
    }
  }

  const std::string request = "GET " + target + " HTTP/1.1\r\n" + std::string(rest);
  const std::string answer = rvl::fuzz::exchange(serverPort(), request);
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
  return 0;
}

// The HTTP request path: bytes from a client go through the server's own parsing and route table
// to a handler that answers with the request's form; the answer must be well formed HTTP. The
// server listens on a free port of 127.0.0.1 for the life of the process.
#include "http/http_server.h"
#include "ui/form.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include "loopback_client.h"
#include "loopback_server.h"

namespace {

uint16_t serverPort() {
  static const uint16_t port = rvl::fuzz::serveOnLoopback([](rvl::http::Server& server) {
    server.handle("/", [](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      std::string out = r.method + " " + r.path + "\n";
      for (const auto& [key, value] : rvl::requestForm(r)) out += key + "=" + value + "\n";
      w.write(out);
    });
    server.handle("/flush/", [](rvl::http::ResponseWriter& w, const rvl::http::Request& r) {
      w.write(r.target);
      w.flush();
      w.write(r.body);
    });
  });
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer =
      rvl::fuzz::exchange(serverPort(), std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
  return 0;
}

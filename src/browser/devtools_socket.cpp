// DevTools over a WebSocket, for a browser that RVL attaches to instead of starting (-b): one text
// message is one message, and Beast's own limit holds it to kMaxMessage. A message is read in
// pieces, so that one the connection turns down while it arrives is skipped rather than gathered.

#include <utility>  // before Asio, whose awaitable.hpp uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "browser/deadlines.h"
#include "browser/devtools.h"
#include "browser/devtools_transport.h"

namespace rvl::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Above this the read buffer is given back after each message: one whole-page screenshot must
// not keep its many megabytes for the life of the browser.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 20;
// The most one read takes of a message.
constexpr std::size_t kPiece = std::size_t{1} << 20;

class SocketTransport final : public DevtoolsTransport {
 public:
  SocketTransport() { ws_.read_message_max(DevtoolsConnection::kMaxMessage); }

  asio::io_context& io() override { return io_; }
  websocket::stream<tcp::socket>& ws() { return ws_; }

  void start(MessageHandler onMessage, EndHandler onEnd, UnwantedTest unwanted) override {
    onMessage_ = std::move(onMessage);
    onEnd_ = std::move(onEnd);
    unwanted_ = std::move(unwanted);
    ws_.text(true);
    readNext();
  }

  void write(const std::string& text, WriteHandler done) override {
    ws_.async_write(asio::buffer(text), [done = std::move(done)](beast::error_code ec, std::size_t) { done(ec); });
  }

  void close() override {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

 private:
  void readNext() {
    ws_.async_read_some(buf_, kPiece, [this](beast::error_code ec, std::size_t) {
      if (ec) return onEnd_(ec.message());
      if (skipping_) {
        buf_.consume(buf_.size());
      } else if (!ws_.is_message_done() && buf_.size() >= nextPeek_) {
        nextPeek_ = buf_.size() + kPeekAgainBytes;
        if (unwanted_(text())) {
          skipping_ = true;
          buf_.consume(buf_.size());
        }
      }
      if (ws_.is_message_done()) {
        if (!skipping_) onMessage_(text());
        buf_.consume(buf_.size());
        skipping_ = false;
        nextPeek_ = kPeekBytes;
      }
      if (buf_.size() == 0 && buf_.capacity() > kKeptBuffer) buf_.shrink_to_fit();
      readNext();
    });
  }

  std::string_view text() const { return {static_cast<const char*>(buf_.data().data()), buf_.size()}; }

  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  beast::flat_buffer buf_;
  MessageHandler onMessage_;
  EndHandler onEnd_;
  UnwantedTest unwanted_;
  std::size_t nextPeek_ = kPeekBytes;  // the message so far is judged again at this size
  bool skipping_ = false;              // the rest of this message is a turned-down one's
};

}  // namespace

Result<std::unique_ptr<DevtoolsConnection>> DevtoolsConnection::connect(
    const std::string& wsUrl, EventHandler onEvent, CloseHandler onClose,
    std::chrono::milliseconds timeout) {
  constexpr std::string_view scheme = "ws://";
  if (!wsUrl.starts_with(scheme)) return fail(fmt::format("invalid DevTools address {}", wsUrl));
  std::string rest = wsUrl.substr(scheme.size());
  std::size_t slash = rest.find('/');
  std::string hostPort = rest.substr(0, slash);
  std::string target = slash == std::string::npos ? "/" : rest.substr(slash);
  std::size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return fail(fmt::format("invalid DevTools address {}", wsUrl));
  std::string host = hostPort.substr(0, colon);
  std::string port = hostPort.substr(colon + 1);

  auto cannot = [&](const std::string& why, ErrorKind kind = ErrorKind::Other) {
    return fail(fmt::format("cannot connect to the browser at {}: {}", wsUrl, why), kind);
  };
  auto transport = std::make_unique<SocketTransport>();
  // Connect and handshake run on the io context here, so that the deadline can cut them short.
  beast::error_code result = asio::error::would_block;
  try {
    tcp::resolver resolver(transport->io());
    auto endpoints = resolver.resolve(host, port);
    SocketTransport* raw = transport.get();
    asio::async_connect(raw->ws().next_layer(), endpoints,
                        [raw, &result, &hostPort, &target](beast::error_code ec, const tcp::endpoint&) {
                          if (ec) {
                            result = ec;
                            return;
                          }
                          raw->ws().async_handshake(hostPort, target,
                                                    [&result](beast::error_code hec) { result = hec; });
                        });
    transport->io().run_for(timeout);
    if (result == asio::error::would_block) {
      transport->close();
      transport->io().run();  // lets the aborted handlers finish
      return cannot(fmt::format("no answer within {} seconds", secondsText(timeout)), ErrorKind::TimedOut);
    }
    if (result) return cannot(result.message());
    transport->io().restart();
  } catch (const std::exception& e) {
    return cannot(e.what());
  }
  return over(std::move(transport), std::move(onEvent), std::move(onClose));
}

}  // namespace rvl::browser

// The connection runs on one Asio thread: it keeps one read outstanding and writes queued
// messages one after the other, so the WebSocket is only ever touched from that thread. Callers
// hand their message over with post() and wait on a future for the answer.

#include "browser/devtools.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

namespace rvl::browser {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

struct DevtoolsConnection::Impl {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  beast::flat_buffer readBuf;
  std::deque<std::string> writeQueue;  // only touched on the io thread
  std::thread thread;

  EventHandler onEvent;
  CloseHandler onClose;

  std::mutex mu;  // guards the fields below
  std::int64_t nextId = 1;
  std::map<std::int64_t, std::promise<Result<json>>> pending;
  bool closed = false;
  std::string closeReason;

  std::once_flag joinOnce;

  void startRead() {
    ws.async_read(readBuf, [this](beast::error_code ec, std::size_t) {
      if (ec) return shutDown(ec.message());
      std::string_view text(static_cast<const char*>(readBuf.data().data()), readBuf.size());
      json msg = json::parse(text, nullptr, false);
      readBuf.consume(readBuf.size());
      if (!msg.is_discarded() && msg.is_object()) {
        // A malformed message or a throwing handler must not take the reader thread down.
        try {
          dispatch(std::move(msg));
        } catch (const std::exception&) {
        }
      }
      startRead();
    });
  }

  void dispatch(json msg) {
    if (auto id = msg.find("id"); id != msg.end() && id->is_number_integer()) {
      std::promise<Result<json>> done;
      {
        std::lock_guard lock(mu);
        auto it = pending.find(id->get<std::int64_t>());
        if (it == pending.end()) return;
        done = std::move(it->second);
        pending.erase(it);
      }
      if (auto err = msg.find("error"); err != msg.end() && err->is_object()) {
        std::string text = err->value("message", std::string("unknown error"));
        done.set_value(fail(fmt::format("{} ({})", text, err->value("code", 0))));
      } else {
        auto result = msg.find("result");
        done.set_value(result != msg.end() ? std::move(*result) : json::object());
      }
      return;
    }
    auto method = msg.find("method");
    if (method == msg.end() || !method->is_string()) return;
    Event ev;
    ev.method = method->get<std::string>();
    if (auto s = msg.find("sessionId"); s != msg.end() && s->is_string()) ev.sessionId = s->get<std::string>();
    if (auto p = msg.find("params"); p != msg.end()) ev.params = std::move(*p);
    if (onEvent) onEvent(std::move(ev));
  }

  void send(std::string text) {
    writeQueue.push_back(std::move(text));
    if (writeQueue.size() == 1) writeNext();
  }

  void writeNext() {
    ws.async_write(asio::buffer(writeQueue.front()), [this](beast::error_code ec, std::size_t) {
      writeQueue.pop_front();
      if (ec) {
        // The read fails too once the socket is closed; it reports the end.
        beast::error_code ignored;
        ws.next_layer().close(ignored);
        return;
      }
      if (!writeQueue.empty()) writeNext();
    });
  }

  // Runs on the io thread when the connection ends for whatever reason.
  void shutDown(const std::string& reason) {
    std::map<std::int64_t, std::promise<Result<json>>> failed;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      closeReason = reason;
      failed.swap(pending);
    }
    beast::error_code ignored;
    ws.next_layer().close(ignored);
    if (onClose) onClose();
    for (auto& [id, done] : failed) done.set_value(fail(lostText()));
  }

  std::string lostText() { return fmt::format("DevTools connection lost: {}", closeReason); }
};

DevtoolsConnection::DevtoolsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevtoolsConnection::~DevtoolsConnection() { close(); }

Result<std::unique_ptr<DevtoolsConnection>> DevtoolsConnection::open(const std::string& wsUrl,
                                                                      EventHandler onEvent,
                                                                      CloseHandler onClose) {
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

  auto impl = std::make_unique<Impl>();
  impl->onEvent = std::move(onEvent);
  impl->onClose = std::move(onClose);
  try {
    tcp::resolver resolver(impl->io);
    asio::connect(impl->ws.next_layer(), resolver.resolve(host, port));
    impl->ws.read_message_max(kMaxMessage);
    impl->ws.handshake(hostPort, target);
  } catch (const std::exception& e) {
    return fail(fmt::format("cannot connect to the browser at {}: {}", wsUrl, e.what()));
  }
  impl->ws.text(true);
  Impl* raw = impl.get();
  raw->startRead();
  raw->thread = std::thread([raw] { raw->io.run(); });
  return std::unique_ptr<DevtoolsConnection>(new DevtoolsConnection(std::move(impl)));
}

Result<json> DevtoolsConnection::call(std::string_view sessionId, std::string_view method,
                                      json params) {
  std::future<Result<json>> answer;
  std::string text;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return fail(impl_->lostText());
    std::int64_t id = impl_->nextId++;
    json msg = {{"id", id}, {"method", method}};
    if (!params.is_null()) msg["params"] = std::move(params);
    if (!sessionId.empty()) msg["sessionId"] = sessionId;
    text = msg.dump(-1, ' ', false, json::error_handler_t::replace);
    answer = impl_->pending[id].get_future();
  }
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->send(std::move(text));
  });
  return answer.get();
}

void DevtoolsConnection::close() {
  if (!impl_) return;
  std::call_once(impl_->joinOnce, [this] {
    Impl* impl = impl_.get();
    asio::post(impl->io, [impl] { impl->shutDown("closed"); });
    if (impl->thread.joinable()) impl->thread.join();
    // The thread may have ended before the posted shutdown ran; finish it here.
    impl->shutDown("closed");
  });
}

}  // namespace rvl::browser

// The connection runs on one Asio thread: its transport keeps one read outstanding, and queued
// messages are written one after the other, so the transport is only ever touched from that
// thread. Callers hand their message over with post() and wait on a future for the answer.

#include "browser/devtools.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio.hpp>
#include <fmt/format.h>

#include "browser/deadlines.h"
#include "browser/devtools_text.h"
#include "browser/devtools_transport.h"
#include "util/log.h"

namespace rvl::browser {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

std::string message(std::int64_t id, std::string_view sessionId, std::string_view method, json params) {
  json msg = {{"id", id}, {"method", method}};
  if (!params.is_null()) msg["params"] = std::move(params);
  if (!sessionId.empty()) msg["sessionId"] = sessionId;
  return msg.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

struct DevtoolsConnection::Impl {
  std::unique_ptr<DevtoolsTransport> transport;
  asio::io_context& io;
  std::deque<std::string> writeQueue;  // only touched on the io thread
  std::thread thread;

  EventHandler onEvent;
  CloseHandler onClose;

  std::mutex mu;  // guards the fields below
  std::int64_t nextId = 1;
  std::map<std::int64_t, std::promise<Result<json>>> pending;
  bool closed = false;
  std::string closeReason;

  bool transportClosed = false;  // only touched on the io thread, or after it has ended
  std::once_flag joinOnce;

  explicit Impl(std::unique_ptr<DevtoolsTransport> t) : transport(std::move(t)), io(transport->io()) {}

  void startReading() {
    transport->start([this](std::string_view text) { received(text); },
                     [this](const std::string& reason) { shutDown(reason); },
                     [this](std::string_view head) { return unwanted(head); });
  }

  // A large answer to a call that has given up waiting: its bytes are skipped as they come (a page
  // read that passed its deadline may still send a hundred megabytes).
  bool unwanted(std::string_view head) {
    auto id = answerIdOf(head);
    if (!id) return false;
    {
      std::lock_guard lock(mu);
      if (pending.contains(*id)) return false;
    }
    RVL_LOG("DevTools: the answer to call {} came after its deadline; skipping it as it arrives", *id);
    return true;
  }

  // The message as JSON, or discarded. Pages produce strings that are not valid Unicode, which
  // the browser passes on and the parser rejects; only then is the text made readable and parsed
  // again. A message that still cannot be read is logged with the parser's reason.
  static json parsed(std::string_view text) {
    json msg = json::parse(text, nullptr, false);
    if (!msg.is_discarded()) return msg;
    try {
      return json::parse(readableText(text));
    } catch (const json::exception& e) {
      RVL_LOG("DevTools: a message of {} bytes could not be read and was dropped: {}", text.size(), e.what());
    }
    return json(json::value_t::discarded);
  }

  void received(std::string_view text) {
    json msg = parsed(text);
    if (msg.is_discarded() || !msg.is_object()) return;
    // A malformed message or a throwing handler must not take the reader thread down; what it
    // costs is one event, and the log says which.
    auto m = msg.find("method");
    std::string what = m != msg.end() && m->is_string() ? m->get<std::string>() : "answer";
    try {
      dispatch(std::move(msg));
    } catch (const std::exception& e) {
      RVL_LOG("DevTools: {} dropped: {}", what, e.what());
    } catch (...) {
      RVL_LOG("DevTools: {} dropped: unknown exception", what);
    }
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
    transport->write(writeQueue.front(), [this](boost::system::error_code ec) {
      writeQueue.pop_front();
      if (ec) {
        // The read fails too once the channel is closed; it reports the end.
        transport->close();
        return;
      }
      if (!writeQueue.empty()) writeNext();
    });
  }

  // Marks the connection ended and fails every pending call; the first reason given stays. From
  // any thread.
  void failPending(const std::string& reason) {
    std::map<std::int64_t, std::promise<Result<json>>> failed;
    {
      std::lock_guard lock(mu);
      if (closed) return;
      closed = true;
      closeReason = reason;
      failed.swap(pending);
    }
    for (auto& [id, done] : failed) done.set_value(fail(lostText()));
  }

  // Runs on the io thread (or after it has ended) when the connection ends for whatever reason.
  void shutDown(const std::string& reason) {
    failPending(reason);
    if (transportClosed) return;
    transportClosed = true;
    transport->close();
    if (onClose) onClose();
  }

  // The reader thread's body. Whatever escapes a handler ends the connection, as a lost browser
  // does, so that every waiting call fails at once instead of the process stopping; the loop then
  // runs on so that the aborted operations finish.
  void runContained() {
    for (;;) {
      std::string why;
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        why = e.what();
      } catch (...) {
        why = "unknown exception";
      }
      RVL_LOG("DevTools reader failed: {}", why);
      try {
        shutDown("reader failed: " + why);
      } catch (...) {
        // onClose threw as well; the connection is marked ended all the same.
      }
    }
  }

  // Under `mu`, or once `closed` is set.
  std::string lostText() { return fmt::format("DevTools connection lost: {}", closeReason); }
};

DevtoolsConnection::DevtoolsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

DevtoolsConnection::~DevtoolsConnection() { close(); }

Result<std::unique_ptr<DevtoolsConnection>> DevtoolsConnection::over(std::unique_ptr<DevtoolsTransport> transport,
                                                                     EventHandler onEvent, CloseHandler onClose) {
  auto impl = std::make_unique<Impl>(std::move(transport));
  impl->onEvent = std::move(onEvent);
  impl->onClose = std::move(onClose);
  Impl* raw = impl.get();
  // The transport starts on the reader thread, which does all its reading and writing.
  asio::post(raw->io, [raw] { raw->startReading(); });
  try {
    raw->thread = std::thread([raw] { raw->runContained(); });
  } catch (const std::system_error& e) {
    return fail(fmt::format("cannot start the DevTools reader: {}", e.what()));
  }
  return std::unique_ptr<DevtoolsConnection>(new DevtoolsConnection(std::move(impl)));
}

Result<json> DevtoolsConnection::call(std::string_view sessionId, std::string_view method,
                                      json params, std::chrono::milliseconds timeout,
                                      bool endOnTimeout) {
  std::future<Result<json>> answer;
  std::string text;
  std::int64_t id = 0;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return fail(impl_->lostText());
    id = impl_->nextId++;
    text = message(id, sessionId, method, std::move(params));
    answer = impl_->pending[id].get_future();
  }
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->send(std::move(text));
  });
  if (answer.wait_for(timeout) == std::future_status::ready) return answer.get();
  {
    std::lock_guard lock(impl_->mu);
    // The answer may have come in the meantime; it still counts.
    if (!impl_->pending.contains(id)) return answer.get();
    impl_->pending.erase(id);
  }
  std::string why = fmt::format("{} timed out after {} seconds", method, secondsText(timeout));
  if (!endOnTimeout) return fail(why, ErrorKind::TimedOut);
  impl_->failPending(why);
  asio::post(impl_->io, [impl = impl_.get(), why] { impl->shutDown(why); });
  return fail(why, ErrorKind::TimedOut);
}

void DevtoolsConnection::send(std::string_view sessionId, std::string_view method, json params) {
  std::string text;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->closed) return;
    text = message(impl_->nextId++, sessionId, method, std::move(params));
  }
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->send(std::move(text));
  });
}

bool DevtoolsConnection::open() const {
  std::lock_guard lock(impl_->mu);
  return !impl_->closed;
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

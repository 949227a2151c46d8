// The DevTools connection against a scripted peer that plays the browser's side, over both
// transports: a WebSocket on 127.0.0.1 (a browser attached with -b) and a pair of pipes (a browser
// started here), and the pipe's framing of messages however its reads cut them.

#include "browser/devtools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rvl::browser {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

enum class Transport { socket, pipe };

// The browser's end of the connection, as the peer's script sees it.
class Peer {
 public:
  virtual ~Peer() = default;
  // The next message; null once the connection has ended.
  virtual json read() = 0;
  virtual void write(const json& message) { writeText(message.dump()); }
  // One message as it is, valid JSON or not.
  virtual void writeText(std::string_view text) = 0;
  // Ends the connection from the browser's side.
  virtual void close() = 0;
};

class SocketPeer final : public Peer {
 public:
  explicit SocketPeer(beast::websocket::stream<tcp::socket>& ws) : ws_(ws) { ws_.text(true); }
  json read() override {
    beast::flat_buffer buffer;
    beast::error_code ended;
    ws_.read(buffer, ended);
    return ended ? json() : json::parse(beast::buffers_to_string(buffer.data()));
  }
  void writeText(std::string_view text) override { ws_.write(asio::buffer(text)); }
  void close() override {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

 private:
  beast::websocket::stream<tcp::socket>& ws_;
};

// Reads and writes the raw bytes of the browser's two pipe ends; every wait is bounded.
class PipePeer final : public Peer {
 public:
  PipePeer(int commands, int answers) : commands_(commands), answers_(answers) {}
  ~PipePeer() override { close(); }

  json read() override {
    const auto until = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      if (std::size_t end = pending_.find('\0'); end != std::string::npos) {
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return json::parse(text);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{commands_, POLLIN, 0};
      if (commands_ < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return json();
      char buf[65536];
      ssize_t got = ::read(commands_, buf, sizeof buf);
      if (got <= 0) return json();
      pending_.append(buf, static_cast<std::size_t>(got));
    }
  }
  void writeText(std::string_view text) override { writeRaw(std::string(text) + '\0'); }
  // Writes `bytes` as they are, in one write call where the pipe takes them.
  void writeRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t put = ::write(answers_, bytes.data(), bytes.size());
      ASSERT_GT(put, 0);
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
  // Stops reading commands, keeping the answer pipe open.
  void closeCommands() {
    if (commands_ >= 0) ::close(std::exchange(commands_, -1));
  }
  void close() override {
    closeCommands();
    if (answers_ >= 0) ::close(std::exchange(answers_, -1));
  }

 private:
  int commands_;
  int answers_;
  std::string pending_;
};

// A browser end of the DevTools connection: `talk` runs on a thread of its own with the peer, and
// is waited for when the test ends.
class FakeBrowser {
 public:
  FakeBrowser(Transport transport, std::function<void(Peer&)> talk) : transport_(transport) {
    if (transport == Transport::socket) {
      acceptor_ = std::make_unique<tcp::acceptor>(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      thread_ = std::thread([this, talk = std::move(talk)] {
        beast::websocket::stream<tcp::socket> ws(acceptor_->accept());
        ws.accept();
        SocketPeer peer(ws);
        talk(peer);
      });
      return;
    }
    int commands[2], answers[2];
    EXPECT_EQ(::pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(answers, O_CLOEXEC), 0);
    toBrowser_ = commands[1];
    fromBrowser_ = answers[0];
    peer_ = std::make_unique<PipePeer>(commands[0], answers[1]);
    thread_ = std::thread([this, talk = std::move(talk)] { talk(*peer_); });
  }
  ~FakeBrowser() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  Result<std::unique_ptr<DevtoolsConnection>> connect(DevtoolsConnection::EventHandler onEvent = {},
                                                      DevtoolsConnection::CloseHandler onClose = {}) {
    if (transport_ == Transport::pipe) {
      return DevtoolsConnection::overPipe(std::exchange(toBrowser_, -1), std::exchange(fromBrowser_, -1),
                                          std::move(onEvent), std::move(onClose));
    }
    std::string url = "ws://127.0.0.1:" + std::to_string(acceptor_->local_endpoint().port()) + "/devtools/browser/test";
    return DevtoolsConnection::connect(url, std::move(onEvent), std::move(onClose), 10s);
  }

 private:
  Transport transport_;
  asio::io_context ioc_;
  std::unique_ptr<tcp::acceptor> acceptor_;
  int toBrowser_ = -1, fromBrowser_ = -1;
  std::unique_ptr<PipePeer> peer_;
  std::thread thread_;
};

json answer(const json& call, json result) { return {{"id", call["id"]}, {"result", std::move(result)}}; }

// Reads until the client goes.
void readToEnd(Peer& peer) {
  while (!peer.read().is_null()) {
  }
}

class Devtools : public ::testing::TestWithParam<Transport> {};

INSTANTIATE_TEST_SUITE_P(Over, Devtools, ::testing::Values(Transport::socket, Transport::pipe),
                         [](const auto& info) { return info.param == Transport::socket ? "Socket" : "Pipe"; });

TEST_P(Devtools, AnEventHandlerThatThrowsCostsThatEventAloneAndIsLogged) {
  FakeBrowser browser(GetParam(), [](Peer& peer) {
    peer.write({{"method", "Test.throwsStd"}, {"params", json::object()}});
    peer.write({{"method", "Test.throwsOther"}, {"params", json::object()}});
    json call = peer.read();
    peer.write(answer(call, {{"answered", true}}));
    readToEnd(peer);
  });

  ::testing::internal::CaptureStderr();
  auto conn = browser.connect([](Event&& ev) {
    if (ev.method == "Test.throwsStd") throw std::runtime_error("handler broke");
    throw 7;
  });
  ASSERT_TRUE(conn) << conn.error().message;
  // Both events came before the answer, on the same reader thread, which still answers calls.
  auto result = (*conn)->call("", "Test.call", json::object(), 10s);
  (*conn)->close();
  browser.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["answered"], true);
  EXPECT_NE(log.find("DevTools: Test.throwsStd dropped: handler broke\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DevTools: Test.throwsOther dropped: unknown exception\n"), std::string::npos) << log;
}

// A call past its deadline fails as timed out (callers decide by that, never by the text); its
// late answer is dropped rather than taken for a later call's. It ends the connection unless told
// not to, and the calls after it then fail at once.
TEST_P(Devtools, ACallPastItsDeadlineFailsAsTimedOut) {
  FakeBrowser browser(GetParam(), [](Peer& peer) {
    json slow = peer.read();
    json next = peer.read();  // sent only once the slow call has timed out
    peer.write(answer(slow, {{"for", "slow"}}));
    peer.write(answer(next, {{"for", "next"}}));
    readToEnd(peer);  // never answers again
  });

  auto conn = browser.connect();
  ASSERT_TRUE(conn) << conn.error().message;
  auto kept = (*conn)->call("", "Test.slow", json::object(), 100ms, false);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().timedOut());
  EXPECT_EQ(kept.error().message, "Test.slow timed out after 0.1 seconds");
  EXPECT_TRUE((*conn)->open());
  auto next = (*conn)->call("", "Test.next", json::object(), 30s);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ((*next)["for"], "next");

  auto ending = (*conn)->call("", "Test.slow", json::object(), 100ms);
  ASSERT_FALSE(ending);
  EXPECT_TRUE(ending.error().timedOut());
  auto after = (*conn)->call("", "Test.other", json::object(), 30s);
  ASSERT_FALSE(after);
  EXPECT_FALSE(after.error().timedOut()) << after.error().message;
  (*conn)->close();
  browser.join();
}


// Text that pages make invalid reaches the connection as escapes the JSON parser rejects: half an
// emoji is read as U+FFFD and the message goes through; a message that cannot be read at all is
// logged with the parser's reason, and the messages after it still arrive.
TEST_P(Devtools, InvalidTextIsReadAsReplacementAndUnreadableMessagesAreLogged) {
  FakeBrowser browser(GetParam(), [](Peer& peer) {
    json call = peer.read();
    peer.writeText(R"({"method":"Test.broken","params":{"s":)");
    peer.writeText(R"({"id":)" + call["id"].dump() + R"(,"result":{"s":"Great news \ud83d"}})");
    readToEnd(peer);
  });
  ::testing::internal::CaptureStderr();
  auto conn = browser.connect();
  ASSERT_TRUE(conn) << conn.error().message;
  auto result = (*conn)->call("", "Test.call", json::object(), 30s);
  (*conn)->close();
  browser.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["s"], "Great news \xEF\xBF\xBD");
  EXPECT_NE(log.find("DevTools: a message of 38 bytes could not be read and was dropped: [json.exception.parse_error"),
            std::string::npos)
      << log;
}

// A large answer to a call that has given up waiting is skipped as it arrives, and the framing
// holds: the answer right behind it (in the same write, on the pipe) is read whole.
TEST_P(Devtools, ALateLargeAnswerIsSkippedAsItArrives) {
  const std::string big(8 << 20, 'x');
  FakeBrowser browser(GetParam(), [&](Peer& peer) {
    json slow = peer.read();
    json next = peer.read();  // sent only once the slow call has timed out
    std::string late = answer(slow, {{"big", big}}).dump();
    std::string nextAnswer = answer(next, {{"for", "next"}}).dump();
    if (auto* pipe = dynamic_cast<PipePeer*>(&peer)) {
      pipe->writeRaw(late + '\0' + nextAnswer + '\0');
    } else {
      peer.writeText(late);
      peer.writeText(nextAnswer);
    }
    readToEnd(peer);
  });
  ::testing::internal::CaptureStderr();
  auto conn = browser.connect();
  ASSERT_TRUE(conn) << conn.error().message;
  auto slow = (*conn)->call("", "Test.slow", json::object(), 100ms, false);
  auto next = (*conn)->call("", "Test.next", json::object(), 30s);
  (*conn)->close();
  browser.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(slow);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ((*next)["for"], "next");
  EXPECT_NE(log.find("DevTools: the answer to call 1 came after its deadline; skipping it as it arrives"),
            std::string::npos)
      << log;
}

// A browser that goes away fails the call waiting on it at once, runs the close handler once and
// leaves the connection closed.
TEST_P(Devtools, APeerThatGoesAwayEndsTheConnectionOnce) {
  std::atomic<int> closes{0};
  FakeBrowser browser(GetParam(), [](Peer& peer) {
    peer.read();
    peer.close();
  });
  auto conn = browser.connect({}, [&] { ++closes; });
  ASSERT_TRUE(conn) << conn.error().message;
  auto waiting = (*conn)->call("", "Test.waits", json::object(), 30s);
  ASSERT_FALSE(waiting);
  EXPECT_FALSE(waiting.error().timedOut()) << waiting.error().message;
  EXPECT_TRUE(waiting.error().message.starts_with("DevTools connection lost: ")) << waiting.error().message;
  EXPECT_FALSE((*conn)->open());
  (*conn)->close();
  browser.join();
  EXPECT_EQ(closes, 1);
}

// The pipe carries NUL-ended messages that its reads cut anywhere: a message in two reads, several
// in one read, and one larger than the pipe holds at once. Events keep their order.
TEST(DevtoolsPipe, MessagesArriveWholeHoweverTheReadsCutThem) {
  const std::string big(3 << 20, 'x');
  FakeBrowser browser(Transport::pipe, [&](Peer& peer) {
    auto& pipe = static_cast<PipePeer&>(peer);
    std::string split = json{{"method", "Test.split"}, {"params", {{"n", 1}}}}.dump() + '\0';
    pipe.writeRaw(split.substr(0, 10));
    // The rest only once the client's call has come, long after the first part.
    json call = peer.read();
    pipe.writeRaw(split.substr(10));
    std::string several;
    for (int n = 2; n <= 4; ++n) several += json{{"method", "Test.batch"}, {"params", {{"n", n}}}}.dump() + '\0';
    pipe.writeRaw(several);
    peer.write(answer(call, {{"big", big}}));
    readToEnd(peer);
  });

  std::mutex mu;
  std::vector<int> seen;
  auto conn = browser.connect([&](Event&& ev) {
    std::lock_guard lock(mu);
    seen.push_back(ev.params.value("n", 0));
  });
  ASSERT_TRUE(conn) << conn.error().message;
  auto result = (*conn)->call("", "Test.call", json::object(), 30s);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)["big"], big);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  }
  EXPECT_TRUE((*conn)->open());
  (*conn)->close();
  browser.join();
}

// A browser that no longer reads its commands ends the connection: the write fails (and raises
// no signal that would end the program) and the call fails at once instead of waiting its deadline.
TEST(DevtoolsPipe, ABrowserThatStopsReadingEndsTheConnection) {
  FakeBrowser browser(Transport::pipe, [](Peer& peer) { static_cast<PipePeer&>(peer).closeCommands(); });
  browser.join();
  auto conn = browser.connect();
  ASSERT_TRUE(conn) << conn.error().message;
  auto call = (*conn)->call("", "Test.unread", json::object(), 30s);
  ASSERT_FALSE(call);
  EXPECT_FALSE(call.error().timedOut()) << call.error().message;
  EXPECT_FALSE((*conn)->open());
  (*conn)->close();
}

}  // namespace
}  // namespace rvl::browser

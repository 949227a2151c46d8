// The DevTools connection against a scripted peer on 127.0.0.1 that plays the browser's side.

#include "browser/devtools.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace rvl::browser {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// A browser end of the DevTools connection on 127.0.0.1: `talk` runs on a thread of its own with
// the accepted WebSocket, and is waited for when the test ends.
class FakeBrowser {
 public:
  explicit FakeBrowser(std::function<void(beast::websocket::stream<tcp::socket>&)> talk)
      : acceptor_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, talk = std::move(talk)] {
      beast::websocket::stream<tcp::socket> ws(acceptor_.accept());
      ws.accept();
      talk(ws);
    });
  }
  ~FakeBrowser() { join(); }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  std::string url() const {
    return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/devtools/browser/test";
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

TEST(Devtools, AnEventHandlerThatThrowsCostsThatEventAloneAndIsLogged) {
  FakeBrowser browser([](beast::websocket::stream<tcp::socket>& ws) {
    ws.text(true);
    ws.write(asio::buffer(std::string(R"({"method":"Test.throwsStd","params":{}})")));
    ws.write(asio::buffer(std::string(R"({"method":"Test.throwsOther","params":{}})")));
    beast::flat_buffer buffer;
    ws.read(buffer);
    json call = json::parse(beast::buffers_to_string(buffer.data()));
    ws.write(asio::buffer(json{{"id", call["id"]}, {"result", {{"answered", true}}}}.dump()));
    beast::error_code ended;
    ws.read(buffer, ended);  // until the client goes
  });

  ::testing::internal::CaptureStderr();
  auto conn = DevtoolsConnection::connect(
      browser.url(),
      [](Event&& ev) {
        if (ev.method == "Test.throwsStd") throw std::runtime_error("handler broke");
        throw 7;
      },
      {}, 10s);
  ASSERT_TRUE(conn) << conn.error().message;
  // Both events came before the answer, on the same reader thread, which still answers calls.
  auto answer = (*conn)->call("", "Test.call", json::object(), 10s);
  (*conn)->close();
  browser.join();
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["answered"], true);
  EXPECT_NE(log.find("DevTools: Test.throwsStd dropped: handler broke\n"), std::string::npos) << log;
  EXPECT_NE(log.find("DevTools: Test.throwsOther dropped: unknown exception\n"), std::string::npos) << log;
}

// A call past its deadline fails as timed out (callers decide by that, never by the text); it
// ends the connection unless told not to, and the calls after it then fail at once.
TEST(Devtools, ACallPastItsDeadlineFailsAsTimedOut) {
  FakeBrowser browser([](beast::websocket::stream<tcp::socket>& ws) {
    beast::flat_buffer buffer;
    beast::error_code ended;
    while (!ended) ws.read(buffer, ended);  // never answers
  });

  auto conn = DevtoolsConnection::connect(browser.url(), {}, {}, 10s);
  ASSERT_TRUE(conn) << conn.error().message;
  auto kept = (*conn)->call("", "Test.slow", json::object(), 100ms, false);
  ASSERT_FALSE(kept);
  EXPECT_TRUE(kept.error().timedOut());
  EXPECT_EQ(kept.error().message, "Test.slow timed out after 0.1 seconds");
  EXPECT_TRUE((*conn)->open());

  auto ending = (*conn)->call("", "Test.slow", json::object(), 100ms);
  ASSERT_FALSE(ending);
  EXPECT_TRUE(ending.error().timedOut());
  auto after = (*conn)->call("", "Test.other", json::object(), 30s);
  ASSERT_FALSE(after);
  EXPECT_FALSE(after.error().timedOut()) << after.error().message;
  (*conn)->close();
  browser.join();
}

}  // namespace
}  // namespace rvl::browser

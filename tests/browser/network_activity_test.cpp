#include "browser/network_activity.h"

#include <gtest/gtest.h>

namespace rvl::browser {
namespace {

using namespace std::chrono_literals;
using Clock = NetworkActivity::Clock;
using nlohmann::json;

Event ev(std::string method, json params) { return Event{"S", std::move(method), std::move(params)}; }
Event sent(std::string id, std::string type = "Fetch") {
  return ev("Network.requestWillBeSent", {{"requestId", id}, {"type", type}});
}
Event finished(std::string id) { return ev("Network.loadingFinished", {{"requestId", id}}); }
Event failed(std::string id) { return ev("Network.loadingFailed", {{"requestId", id}}); }

TEST(NetworkActivity, IdleOnlyOnceEveryRequestHasEnded) {
  const Clock::time_point t0{};
  NetworkActivity net(t0);
  EXPECT_EQ(net.idleFor(t0 + 1s), 1s);

  net.onEvent(sent("1"), t0 + 1s);
  net.onEvent(sent("2"), t0 + 1s);
  net.onEvent(sent("1"), t0 + 1s);  // a redirect: the same request
  EXPECT_EQ(net.idleFor(t0 + 2s), 0s);
  net.onEvent(finished("1"), t0 + 2s);
  EXPECT_EQ(net.idleFor(t0 + 3s), 0s);
  net.onEvent(failed("2"), t0 + 3s);
  EXPECT_EQ(net.idleFor(t0 + 3500ms), 500ms);
  // The end of a request never seen changes nothing.
  net.onEvent(finished("9"), t0 + 4s);
  EXPECT_EQ(net.idleFor(t0 + 4s), 1s);
}

TEST(NetworkActivity, EndlessStreamsAndAnOldDocumentsRequestsDoNotCount) {
  const Clock::time_point t0{};
  NetworkActivity net(t0);
  net.onEvent(sent("es", "EventSource"), t0);
  EXPECT_EQ(net.idleFor(t0 + 1s), 1s);

  net.onEvent(sent("old"), t0 + 1s);
  // A subframe's navigation keeps the page's requests; the main frame's new document does not.
  net.onEvent(ev("Page.frameNavigated", {{"frame", {{"id", "C"}, {"parentId", "F"}}}}), t0 + 2s);
  EXPECT_EQ(net.idleFor(t0 + 2s), 0s);
  net.onEvent(ev("Page.frameNavigated", {{"frame", {{"id", "F"}}}}), t0 + 2s);
  EXPECT_EQ(net.idleFor(t0 + 3s), 1s);
  // Events with missing or odd fields are ignored.
  net.onEvent(ev("Network.requestWillBeSent", json::array()), t0 + 3s);
  net.onEvent(ev("Page.frameNavigated", {{"frame", 5}}), t0 + 3s);
  EXPECT_EQ(net.idleFor(t0 + 3s), 1s);
}

// An image that goes unheard of (a tracker whose server never answers) stops holding the page
// after a while, which then counts as idle since it was last heard of; a fetch holds it until it ends.
TEST(NetworkActivity, MinorRequestsHoldThePageOnlyWhileHeardFrom) {
  const Clock::time_point t0{};
  NetworkActivity net(t0);
  net.onEvent(sent("img", "Image"), t0 + 1s);
  EXPECT_EQ(net.idleFor(t0 + 1500ms), 0s);
  net.onEvent(ev("Network.dataReceived", {{"requestId", "img"}}), t0 + 1500ms);
  EXPECT_EQ(net.idleFor(t0 + 2s), 0s);
  EXPECT_EQ(net.idleFor(t0 + 3s), 1500ms);

  net.onEvent(sent("data", "Fetch"), t0 + 3s);
  EXPECT_EQ(net.idleFor(t0 + 9s), 0s);
  net.onEvent(finished("data"), t0 + 9s);
  EXPECT_EQ(net.idleFor(t0 + 9500ms), 500ms);
}

// The page waits on its servers while requests are in flight and none of them is heard from; what
// they bring in counts as the page arriving.
TEST(NetworkActivity, StalledWhileRequestsInFlightGoUnheardOf) {
  const Clock::time_point t0{};
  NetworkActivity net(t0);
  EXPECT_EQ(net.stalledFor(t0 + 5s), 0s);

  net.onEvent(sent("1"), t0 + 1s);
  EXPECT_EQ(net.stalledFor(t0 + 3s), 2s);
  net.onEvent(ev("Network.responseReceived", {{"requestId", "1"}}), t0 + 3s);
  EXPECT_EQ(net.stalledFor(t0 + 3500ms), 500ms);
  EXPECT_EQ(net.arrivals(), 1u);
  // Data of a request not in flight (an endless stream, say) is not the page arriving.
  net.onEvent(ev("Network.dataReceived", {{"requestId", "9"}}), t0 + 4s);
  EXPECT_EQ(net.stalledFor(t0 + 4s), 1s);
  EXPECT_EQ(net.arrivals(), 1u);
  net.onEvent(ev("Network.dataReceived", {{"requestId", "1"}}), t0 + 4s);
  EXPECT_EQ(net.stalledFor(t0 + 4s), 0s);
  net.onEvent(sent("2"), t0 + 5s);
  EXPECT_EQ(net.stalledFor(t0 + 6s), 1s);
  net.onEvent(finished("1"), t0 + 6s);
  net.onEvent(failed("2"), t0 + 6s);
  EXPECT_EQ(net.arrivals(), 4u);
  EXPECT_EQ(net.stalledFor(t0 + 9s), 0s);
}

}  // namespace
}  // namespace rvl::browser

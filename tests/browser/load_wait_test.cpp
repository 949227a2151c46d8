// The load wait against scripted event sequences: which events finish it, which error it returns,
// and that it ends with the context or the time limit; and the wait after input that may or may
// not navigate.

#include <gtest/gtest.h>

#include <thread>

#include "browser/load_wait.h"
#include "browser/turn.h"
#include "fake_tab.h"
#include "support/eventually.h"
#include "ui/texts.h"

namespace rvl::browser {
namespace {

using nlohmann::json;
using rvl::testing::FakeTab;

struct Ev {
  std::string method;
  json params;
};

Ev docRequest(const std::string& frame, const std::string& id) {
  return {"Network.requestWillBeSent",
          {{"frameId", frame}, {"requestId", id}, {"loaderId", id}, {"type", "Document"}}};
}
Ev init(const std::string& frame, const std::string& loader) {
  return {"Page.lifecycleEvent", {{"frameId", frame}, {"name", "init"}, {"loaderId", loader}}};
}
Ev loaded() { return {"Page.loadEventFired", {{"timestamp", 1.0}}}; }
Ev stopped(const std::string& frame) { return {"Page.frameStoppedLoading", {{"frameId", frame}}}; }
Ev failed(const std::string& id, bool canceled) {
  return {"Network.loadingFailed", {{"requestId", id}, {"errorText", "net::ERR_FAILED"}, {"canceled", canceled}}};
}

// Runs the wait with a step that plays `events`, with a short time limit.
Status play(const std::vector<Ev>& events) {
  FakeTab tab;
  return waitForLoad(
      tab,
      [&]() -> Status {
        for (const Ev& e : events) tab.emit(e.method, e.params);
        return {};
      },
      std::chrono::milliseconds(300));
}

TEST(LoadWait, FinishesOrFailsAsTheEventsSay) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    std::string error;  // empty: success
  };
  std::vector<Case> cases = {
      {"load after init", {docRequest("F", "L1"), init("F", "L1"), loaded()}, ""},
      {"frame stopped after init", {init("F", "L1"), stopped("F")}, ""},
      // The old document's load event, before the new one's init, does not count.
      {"load before init is ignored", {loaded(), docRequest("F", "L1")}, "page load timed out after 0.3 seconds"},
      {"subframe stop is ignored", {init("F", "L1"), stopped("child")}, "page load timed out after 0.3 seconds"},
      {"in-document navigation", {{"Page.navigatedWithinDocument", {{"frameId", "F"}}}}, ""},
      // The document request seen before the loader id is known is replayed and its failure counts.
      {"failed document, then stop", {docRequest("F", "L1"), init("F", "L1"), failed("L1", false), stopped("F")},
       "page load error net::ERR_FAILED"},
      {"canceled document ends at once", {docRequest("F", "L1"), failed("L1", true)}, "page load error net::ERR_FAILED"},
      {"other request's failure is ignored", {docRequest("F", "L1"), init("F", "L1"), failed("X", true), loaded()}, ""},
      // A new main frame (cross-process navigation) replaces the frame id.
      {"new main frame", {{"Page.frameNavigated", {{"frame", {{"id", "F2"}}}}}, init("F2", "L2"), stopped("F2")}, ""},
      {"child frame does not replace it", {{"Page.frameNavigated", {{"frame", {{"id", "C"}, {"parentId", "F"}}}}}, init("C", "L2"), stopped("C")},
       "page load timed out after 0.3 seconds"},
      // Back to a page kept in the back/forward cache: no document request and no init follow.
      {"restored from the back/forward cache",
       {{"Page.frameStartedLoading", {{"frameId", "F"}}},
        {"Page.frameNavigated", {{"frame", {{"id", "F"}}}, {"type", "BackForwardCacheRestore"}}}},
       ""},
      {"restored child frame is not the page",
       {{"Page.frameNavigated", {{"frame", {{"id", "C"}, {"parentId", "F"}}}, {"type", "BackForwardCacheRestore"}}}},
       "page load timed out after 0.3 seconds"},
  };
  for (const Case& c : cases) {
    Status st = play(c.events);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << c.name << ": " << st.error().message;
    } else {
      EXPECT_EQ(st ? std::string("success") : st.error().message, c.error) << c.name;
      if (!st) {
        EXPECT_EQ(st.error().timedOut(), c.error.starts_with("page load timed out")) << c.name;
      }
    }
  }
}

TEST(LoadWait, StepErrorEndsTheWaitAndEventsFromAnotherThreadFinishIt) {
  FakeTab tab;
  Status st = waitForLoad(tab, [] { return Status(fail("Cannot navigate (-32000)")); });
  EXPECT_EQ(st.error().message, "Cannot navigate (-32000)");
  EXPECT_EQ(st.error().kind, ErrorKind::Other);

  std::thread browser;
  st = waitForLoad(tab, [&]() -> Status {
    browser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      tab.emit("Page.lifecycleEvent", {{"frameId", "F"}, {"name", "init"}, {"loaderId", "L"}});
      tab.emit("Page.loadEventFired", json::object());
    });
    return {};
  });
  browser.join();
  EXPECT_TRUE(st);
}

TEST(LoadWait, EndsWithTheContext) {
  FakeTab tab;
  std::thread canceler;
  Status st = waitForLoad(tab, [&]() -> Status {
    canceler = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      tab.end();
    });
    return {};
  });
  canceler.join();
  EXPECT_EQ(st.error().message, text::kContextCanceled);
  EXPECT_TRUE(st.error().canceled());
}

// Within a turn the wait holds the request's slot only while the page may have work for it: the
// command that starts a navigation goes out without it, it comes back when the page arrives, goes
// while the page's requests are unheard of, and comes back with their next bytes. Input that may
// navigate runs with it.
TEST(LoadWait, HoldsTheSlotOnlyWhileThePageHasWorkForIt) {
  using namespace std::chrono_literals;
  using rvl::testing::eventually;
  WorkSlots slots(1);
  WorkHold work(slots, 60s);
  ASSERT_TRUE(work.take());
  auto free = [&] { return slots.wait(0ms).has_value(); };
  FakeTab tab;
  tab.work = &work;
  tab.limits.load = 60s;

  bool heldInStep = true;
  std::thread browser;
  Status st = waitForLoad(tab, [&]() -> Status {
    heldInStep = work.held();
    browser = std::thread([&] {
      tab.emit("Network.requestWillBeSent", docRequest("F", "L1").params);
      EXPECT_TRUE(free()) << "the slot is held while the server has not answered";
      tab.emit("Network.responseReceived", {{"requestId", "L1"}});
      EXPECT_TRUE(eventually([&] { return !free(); })) << "the page arrived without taking a slot";
      tab.emit(init("F", "L1").method, init("F", "L1").params);
      tab.emit("Network.requestWillBeSent", {{"requestId", "img"}, {"type", "Image"}});
      EXPECT_TRUE(eventually([&] { return free(); })) << "a page waiting on its servers kept the slot";
      tab.emit("Network.dataReceived", {{"requestId", "img"}});
      EXPECT_TRUE(eventually([&] { return !free(); }));
      tab.emit(loaded().method, loaded().params);
    });
    return {};
  });
  browser.join();
  EXPECT_TRUE(st) << st.error().message;
  EXPECT_FALSE(heldInStep);
  EXPECT_TRUE(work.held());

  work.setDown();
  st = waitForNavigation(tab, [&]() -> Status {
    heldInStep = work.held();
    return {};
  }, 10ms);
  EXPECT_TRUE(st) << st.error().message;
  EXPECT_TRUE(heldInStep);
}

// Input that navigates is waited for up to the load limit; input that does not returns after the
// window, whatever happens on the page later.
TEST(LoadWait, InputWaitsOnlyForANavigationItStarts) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    std::string error;  // empty: success
  };
  Ev requested{"Page.frameRequestedNavigation", {{"frameId", "F"}, {"url", "http://x/"}}};
  std::vector<Case> cases = {
      {"nothing navigates", {}, ""},
      {"a child frame navigates", {{"Page.frameStartedLoading", {{"frameId", "C"}}}}, ""},
      {"the page navigates and loads", {requested, docRequest("F", "L1"), init("F", "L1"), loaded()}, ""},
      // Had the wait not followed the navigation, this would be a success.
      {"the page navigates and never loads", {requested, {"Page.frameStartedLoading", {{"frameId", "F"}}}},
       "page load timed out after 0.3 seconds"},
      {"a document request alone shows the navigation", {docRequest("F", "L1")},
       "page load timed out after 0.3 seconds"},
      {"anchor link", {{"Page.navigatedWithinDocument", {{"frameId", "F"}}}}, ""},
  };
  for (const Case& c : cases) {
    FakeTab tab;
    tab.limits.load = std::chrono::milliseconds(300);
    Status st = waitForNavigation(
        tab,
        [&]() -> Status {
          for (const Ev& e : c.events) tab.emit(e.method, e.params);
          return {};
        },
        std::chrono::milliseconds(50));
    EXPECT_EQ(st ? std::string() : st.error().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace rvl::browser

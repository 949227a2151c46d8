#pragma once
// Which requests of a tab's page are in flight, learnt from the tab's Network events, so that a
// capture can wait until the page has stopped fetching what it shows. A request counts from
// Network.requestWillBeSent until its loadingFinished or loadingFailed. Streams that never end by
// design (EventSource) are not counted, and a new document in the main frame forgets the old one's
// requests, whose end events may never come.
//
//   NetworkActivity net;                    // fed from the DevTools reader thread
//   net.onEvent(ev);
//   if (net.idleFor() >= 300ms) ...         // zero while a request is in flight

#include <chrono>
#include <mutex>
#include <set>
#include <string>

#include "browser/event.h"

namespace rvl::browser {

class NetworkActivity {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NetworkActivity(Clock::time_point start = Clock::now()) : idleSince_(start) {}

  // Takes one event of the tab; any thread.
  void onEvent(const Event& ev, Clock::time_point at = Clock::now());

  // How long no request has been in flight, as of `now`; zero while one is.
  Clock::duration idleFor(Clock::time_point now = Clock::now()) const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> inFlight_;
  Clock::time_point idleSince_;
};

}  // namespace rvl::browser

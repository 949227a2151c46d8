#pragma once
// Which requests of a tab's page are in flight, learnt from the tab's Network events, so that a
// capture can wait until the page has stopped fetching what it shows. A request is in flight from
// Network.requestWillBeSent until its loadingFinished or loadingFailed. Streams that never end by
// design (EventSource) are not counted, and a new document in the main frame forgets the old one's
// requests, whose end events may never come. It also tells when the page is only waiting on its
// servers: requests in flight and none of them heard from for a while (the slot of browser work
// is set down then, see turn.h).
//
// The page waits on a request of a kind that its layout or its scripts need (a document, a style
// sheet, a script, a font, a fetch or XHR) until it ends. Any other (an image, media, a ping) is
// waited on only while it is heard from: one unheard of for kMinorPatience (a tracker pixel whose
// server never answers) no longer holds the page, which counts as idle since it was last heard of.
//
//   NetworkActivity net;                    // fed from the DevTools reader thread
//   net.onEvent(ev);
//   if (net.idleFor() >= 300ms) ...         // zero while the page waits on a request
//   if (net.stalledFor() >= 1s) ...         // zero while none is, or while one is answering

#include <chrono>
#include <cstdint>
#include <mutex>
#include <map>
#include <string>

#include "browser/event.h"

namespace rvl::browser {

class NetworkActivity {
 public:
  using Clock = std::chrono::steady_clock;

  explicit NetworkActivity(Clock::time_point start = Clock::now()) : idleSince_(start), lastHeard_(start) {}

  // Takes one event of the tab; any thread.
  void onEvent(const Event& ev, Clock::time_point at = Clock::now());

  // How long an image or other minor request may go unheard of before the page stops waiting on it.
  static constexpr std::chrono::seconds kMinorPatience{1};

  // How long the page has waited on none of its requests, as of `now`; zero while it waits on one.
  Clock::duration idleFor(Clock::time_point now = Clock::now()) const;

  // With requests in flight, how long since anything was last heard of them (a request sent, a
  // response, data, an end), as of `now`; zero while none is in flight.
  Clock::duration stalledFor(Clock::time_point now = Clock::now()) const;

  // How many responses, pieces of data and ends of the page's requests have come so far: when it
  // grows, the page is arriving.
  std::uint64_t arrivals() const;

 private:
  struct Request {
    bool needed = false;             // of a kind the page's layout or scripts wait for
    Clock::time_point lastHeard;
  };

  mutable std::mutex mu_;
  std::map<std::string, Request, std::less<>> inFlight_;
  Clock::time_point idleSince_;  // when the last request ended (or the document was replaced)
  Clock::time_point lastHeard_;
  std::uint64_t arrivals_ = 0;
};

}  // namespace rvl::browser

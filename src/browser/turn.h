#pragma once
// Turns on the shared tab. A request's browser work (its action and, in image-map mode, the
// capture up to the screenshot) is one unit: while one request holds the turn no other request
// sends the tab anything, so nobody's screenshot shows another's page. Turns are given in
// arrival order.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>

#include "browser/tab.h"
#include "util/error.h"

namespace rvl::browser {

class TurnQueue;

// One request's hold on the tab. Dropping it hands the tab to the next request.
class TabTurn {
 public:
  TabTurn(TurnQueue& queue, std::uint64_t ticket) : queue_(queue), ticket_(ticket) {}
  ~TabTurn();
  TabTurn(const TabTurn&) = delete;
  TabTurn& operator=(const TabTurn&) = delete;

  // The tab the request works on for the whole turn; null when there was none.
  std::shared_ptr<Tab> tab;
  // Set once the end of the tab's context has been reported into the answer, so that the rest of
  // the request does not report it again.
  bool endReported = false;

 private:
  TurnQueue& queue_;
  std::uint64_t ticket_;
};

class TurnQueue {
 public:
  // Waits until every earlier turn has ended, at most `limit`; then fails with "the browser is
  // busy: no turn on it within N seconds".
  Result<std::shared_ptr<TabTurn>> wait(std::chrono::milliseconds limit);

 private:
  friend class TabTurn;
  void release(std::uint64_t ticket);

  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::deque<std::uint64_t> waiting_;  // the front holds the turn
};

}  // namespace rvl::browser

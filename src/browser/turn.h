#pragma once
// Turns on a user's tab, and the slots of browser work that all users share. A request's browser
// work (its action and, in image-map mode, the capture up to the screenshot) is one unit: while
// one request holds the turn no other request of that user sends the tab anything, so nobody's
// screenshot shows another request's page. Turns are given in arrival order. Beside that, at most
// so many users' requests work in the browser at once, since pages loading side by side share
// the machine's cores. A slot bounds work that costs CPU and memory (layout, paint, screenshot,
// serialising), never a wait on the network: a request whose page only waits on its servers
// sets its slot down and takes one again when the page arrives (see WorkHold), so that users on
// sites that never answer hold up nobody else.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>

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

 private:
  TurnQueue& queue_;
  std::uint64_t ticket_;
};

class TurnQueue {
 public:
  // Waits until every earlier turn has ended, at most `limit`; then fails with "the browser is
  // busy: no turn on it within N seconds".
  Result<std::unique_ptr<TabTurn>> wait(std::chrono::milliseconds limit);

  // How many requests hold the turn or wait for it.
  std::size_t queued();

 private:
  friend class TabTurn;
  void release(std::uint64_t ticket);

  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t next_ = 0;
  std::deque<std::uint64_t> waiting_;  // the front holds the turn
};

class WorkSlots;

// One request's slot of browser work. Dropping it hands the slot to the next request.
class WorkSlot {
 public:
  explicit WorkSlot(WorkSlots& slots) : slots_(slots) {}
  ~WorkSlot();
  WorkSlot(const WorkSlot&) = delete;
  WorkSlot& operator=(const WorkSlot&) = delete;

 private:
  WorkSlots& slots_;
};

class WorkSlots {
 public:
  // `count` 0 or less: no limit.
  explicit WorkSlots(std::int64_t count) : free_(count), limited_(count > 0) {}

  // Waits for a free slot at most `limit`; then fails like TurnQueue::wait.
  Result<std::unique_ptr<WorkSlot>> wait(std::chrono::milliseconds limit);

  // How many requests wait for a slot.
  std::int64_t waiting();

 private:
  friend class WorkSlot;
  void release();

  std::mutex mu_;
  std::condition_variable cv_;
  std::int64_t free_;
  const bool limited_;
  std::int64_t waiting_ = 0;  // under mu_
};

// A request's share of the slots: one slot or none, as its work needs. It is taken with the turn,
// set down while the page only waits on the network (load_wait.h) and taken again when the page
// arrives and before the capture; whatever it holds goes back when it goes, on every path. All
// the request's waiting for others, for the user's turn first and then for slots, comes out of
// one budget, the turn limit: the time its own page spends loading never uses it up. For the
// request's own thread only.
class WorkHold {
 public:
  // `limit` is the turn limit that the budget starts from; `waited` has already been spent on it.
  WorkHold(WorkSlots& slots, std::chrono::milliseconds limit, std::chrono::milliseconds waited = {});

  // Holds a slot on return: waits for one within what is left of the budget, and fails with
  // busyError(limit) when none comes. Does nothing when a slot is held.
  Status take();
  // The same, waiting at most `within` too; returns whether a slot is held.
  bool takeWithin(std::chrono::milliseconds within);
  // Gives the slot back; nothing when none is held.
  void setDown() { slot_.reset(); }
  bool held() const { return slot_ != nullptr; }

 private:
  WorkSlots& slots_;
  const std::chrono::milliseconds limit_;
  std::chrono::milliseconds left_;
  std::unique_ptr<WorkSlot> slot_;
};

// The error of a request that got no turn in time.
Error busyError(std::chrono::milliseconds limit);

}  // namespace rvl::browser

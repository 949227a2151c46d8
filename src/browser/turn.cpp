/*
 * Hands out a user's tab by ticket and the shared work slots by count, both as objects whose
 * destructors give the hold back. Such an object refers to its queue or pool, which must therefore
 * outlive it. WorkHold sits on top of the slots and charges every wait to one budget.
 */
#include "browser/turn.h"

#include <algorithm>

#include <fmt/format.h>

#include "browser/deadlines.h"

namespace rvl::browser {

TabTurn::~TabTurn() { queue_.release(ticket_); }

Error busyError(std::chrono::milliseconds limit) {
  return Error{fmt::format("the browser is busy: no turn on it within {} seconds", secondsText(limit)),
               ErrorKind::TimedOut};
}

Result<std::unique_ptr<TabTurn>> TurnQueue::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::uint64_t ticket = next_++;
  waiting_.push_back(ticket);
  bool mine = cv_.wait_for(lock, limit, [&] { return waiting_.front() == ticket; });
  if (!mine) {
    // A ticket left behind would reach the front with nobody to release it and block the queue for
    // good.
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    return std::unexpected(busyError(limit));
  }
  return std::make_unique<TabTurn>(*this, ticket);
}

std::size_t TurnQueue::queued() {
  std::lock_guard lock(mu_);
  return waiting_.size();
}

void TurnQueue::release(std::uint64_t ticket) {
  {
    std::lock_guard lock(mu_);
    auto it = std::find(waiting_.begin(), waiting_.end(), ticket);
    if (it != waiting_.end()) waiting_.erase(it);
  }
  // Everyone is woken because only the waiter whose ticket is now in front can go on.
  cv_.notify_all();
}

}  // namespace rvl::browser

namespace rvl::browser {

WorkSlot::~WorkSlot() { slots_.release(); }

Result<std::unique_ptr<WorkSlot>> WorkSlots::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  ++waiting_;
  // Without a limit the count still falls and may go negative; release() evens it out.
  const bool got = !limited_ || cv_.wait_for(lock, limit, [this] { return free_ > 0; });
  --waiting_;
  if (!got) return std::unexpected(busyError(limit));
  --free_;
  return std::make_unique<WorkSlot>(*this);
}

WorkHold::WorkHold(WorkSlots& slots, std::chrono::milliseconds limit, std::chrono::milliseconds waited)
    : slots_(slots), limit_(limit), left_(std::max(limit - waited, std::chrono::milliseconds::zero())) {}

Status WorkHold::take() {
  if (takeWithin(left_)) return {};
  return std::unexpected(busyError(limit_));
}

bool WorkHold::takeWithin(std::chrono::milliseconds within) {
  if (slot_) return true;
  const auto start = std::chrono::steady_clock::now();
  // Even with nothing left of the budget, a slot that is free right now is still taken.
  auto slot = slots_.wait(std::clamp(within, std::chrono::milliseconds::zero(), left_));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Failed waits are charged too: with 30 s left, a 12 s wait leaves 18 s.
  left_ = std::max(left_ - waited, std::chrono::milliseconds::zero());
  if (!slot) return false;
  slot_ = std::move(*slot);
  return true;
}

std::int64_t WorkSlots::waiting() {
  std::lock_guard lock(mu_);
  return waiting_;
}

void WorkSlots::release() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  cv_.notify_one();
}

}  // namespace rvl::browser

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
  cv_.notify_all();
}

}  // namespace rvl::browser

namespace rvl::browser {

WorkSlot::~WorkSlot() { slots_.release(); }

Result<std::unique_ptr<WorkSlot>> WorkSlots::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  ++waiting_;
  const bool got = !limited_ || cv_.wait_for(lock, limit, [this] { return free_ > 0; });
  --waiting_;
  if (!got) return std::unexpected(busyError(limit));
  --free_;
  return std::make_unique<WorkSlot>(*this);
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

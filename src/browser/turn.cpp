#include "browser/turn.h"

#include <algorithm>

#include <fmt/format.h>

namespace rvl::browser {

TabTurn::~TabTurn() { queue_.release(ticket_); }

Result<std::shared_ptr<TabTurn>> TurnQueue::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  std::uint64_t ticket = next_++;
  waiting_.push_back(ticket);
  bool mine = cv_.wait_for(lock, limit, [&] { return waiting_.front() == ticket; });
  if (!mine) {
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), ticket));
    return fail(fmt::format("the browser is busy: no turn on it within {} seconds", secondsText(limit)));
  }
  return std::make_shared<TabTurn>(*this, ticket);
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

#include "store/bounded_store.h"

#include <vector>

namespace rvl {

void StoreLedger::setLimits(StoreLimits limits) {
  std::lock_guard lock(mu_);
  limits_ = limits;
  trimLocked();
}

std::size_t StoreLedger::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

std::size_t StoreLedger::sweep() {
  std::lock_guard lock(mu_);
  std::size_t before = bytes_;
  // Used-up entries lie anywhere in the order; the few held are scanned whole.
  const auto now = clock_();
  for (auto it = order_.begin(); it != order_.end();) {
    auto next = std::next(it);
    if (it->usedUntil && now >= *it->usedUntil) dropLocked(it);
    it = next;
  }
  return (before - bytes_) + trimLocked();
}

StoreLedger::Position StoreLedger::appendLocked(LedgerClient* store, const std::string& key,
                                                std::size_t bytes, StoreOwner owner) {
  if (owner.request == 0) owner.request = newRequest();
  if (!owner.user.empty()) {
    UserMark& mark = users_[owner.user];
    mark.latest = owner.request;
    ++mark.entries;
  }
  bytes_ += bytes;
  return order_.insert(order_.end(), Entry{store, key, bytes, clock_(), std::move(owner)});
}

void StoreLedger::forgetLocked(Position at) {
  if (!at->owner.user.empty()) {
    auto mark = users_.find(at->owner.user);
    if (mark != users_.end() && --mark->second.entries == 0) users_.erase(mark);
  }
  bytes_ -= at->bytes;
  order_.erase(at);
}

bool StoreLedger::expiredLocked(Position at) const {
  if (at->usedUntil && clock_() >= *at->usedUntil) return true;
  if (limits_.maxAge.count() <= 0 || clock_() - at->added < limits_.maxAge) return false;
  if (at->owner.user.empty()) return true;
  auto mark = users_.find(at->owner.user);
  return mark == users_.end() || mark->second.latest != at->owner.request;
}

void StoreLedger::useLocked(Position at, std::chrono::steady_clock::duration window) {
  if (!limits_.keepUsed && !at->usedUntil) at->usedUntil = clock_() + window;
}

void StoreLedger::dropLocked(Position at) {
  std::string key = at->key;  // the entry goes while its store drops the key
  at->store->dropLocked(key);
}

std::size_t StoreLedger::trimLocked() {
  std::size_t before = bytes_;
  if (order_.empty()) return 0;
  // The newest entry's request keeps all its entries: its page is being written now.
  const std::uint64_t newest = order_.back().owner.request;
  for (auto it = order_.begin(); limits_.maxBytes > 0 && bytes_ > limits_.maxBytes && it != order_.end();) {
    auto next = std::next(it);
    if (it->owner.request != newest) dropLocked(it);
    it = next;
  }
  // Oldest first: the scan ends at the first entry young enough to stay.
  const auto now = clock_();
  for (auto it = order_.begin(); limits_.maxAge.count() > 0 && it != order_.end() && now - it->added >= limits_.maxAge;) {
    auto next = std::next(it);
    if (expiredLocked(it)) dropLocked(it);
    it = next;
  }
  return before - bytes_;
}

void StoreLedger::capUserLocked(const LedgerClient* store, const std::string& user, std::size_t cap) {
  std::vector<Position> theirs;  // newest first
  for (auto it = order_.end(); it != order_.begin();) {
    --it;
    if (it->store == store && it->owner.user == user) theirs.push_back(it);
  }
  for (std::size_t i = cap; i < theirs.size(); ++i) dropLocked(theirs[i]);
}

StoreLedger& processLedger() {
  // Never destroyed: the process's stores live until exit and still reach it then.
  static StoreLedger* ledger = new StoreLedger();
  return *ledger;
}

}  // namespace rvl

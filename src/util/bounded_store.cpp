#include "util/bounded_store.h"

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
  return trimLocked();
}

StoreLedger::Position StoreLedger::appendLocked(LedgerClient* store, const std::string& key,
                                                std::size_t bytes) {
  bytes_ += bytes;
  return order_.insert(order_.end(), Entry{store, key, bytes, clock_()});
}

void StoreLedger::forgetLocked(Position at) {
  bytes_ -= at->bytes;
  order_.erase(at);
}

bool StoreLedger::expiredLocked(Position at) const {
  return limits_.maxAge.count() > 0 && clock_() - at->added >= limits_.maxAge;
}

void StoreLedger::dropOldestLocked() {
  const Entry& oldest = order_.front();
  std::string key = oldest.key;  // the entry goes while its store drops the key
  oldest.store->dropLocked(key);
}

std::size_t StoreLedger::trimLocked() {
  std::size_t before = bytes_;
  // The entry just put is the newest and stays even when it alone passes the cap: the page that
  // shows it is being written now.
  while (limits_.maxBytes > 0 && bytes_ > limits_.maxBytes && order_.size() > 1) {
    dropOldestLocked();
  }
  while (!order_.empty() && expiredLocked(order_.begin())) dropOldestLocked();
  return before - bytes_;
}

StoreLedger& processLedger() {
  // Never destroyed: the process's stores live until exit and still reach it then.
  static StoreLedger* ledger = new StoreLedger();
  return *ledger;
}

}  // namespace rvl

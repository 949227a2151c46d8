#pragma once
// In-memory stores whose entries wait for one later request (pictures, image maps, page images)
// and the bounds they share. Every store of one ledger is guarded by the ledger's one lock, held
// for a single put, lookup or removal. The ledger keeps all their entries in the order they were
// put, so that
//   - an entry older than `maxAge` has expired: lookups no longer find it and sweep() frees it;
//   - when the bytes of all entries together pass `maxBytes`, the oldest entries of any store
//     are evicted until they fit again (the newest entry always stays, however large).
// An expired or evicted key is simply absent, as if it had never been put.
//
//   StoreLedger& ledger = processLedger();
//   BoundedStore<Picture> pictures(ledger, [](const Picture& p) { return p ? p->size() : 0; });
//   pictures.put("/img/x.gif", pic);  auto got = pictures.lookup("/img/x.gif");

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace rvl {

struct StoreLimits {
  std::chrono::steady_clock::duration maxAge = std::chrono::minutes(30);  // zero: no expiry
  std::size_t maxBytes = std::size_t{256} << 20;                          // zero: no cap
};

class StoreLedger;

// What the ledger needs of a store: dropping one of its keys, with the ledger's lock held.
class LedgerClient {
 public:
  virtual void dropLocked(const std::string& key) = 0;

 protected:
  ~LedgerClient() = default;
};

class StoreLedger {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit StoreLedger(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}
  StoreLedger(const StoreLedger&) = delete;
  StoreLedger& operator=(const StoreLedger&) = delete;

  void setLimits(StoreLimits limits);
  // Bytes held by all stores of this ledger.
  std::size_t bytes() const;
  // Frees every expired entry; returns the bytes freed.
  std::size_t sweep();

 private:
  template <class V>
  friend class BoundedStore;
  struct Entry {
    LedgerClient* store;
    std::string key;
    std::size_t bytes;
    std::chrono::steady_clock::time_point added;
  };
  using Position = std::list<Entry>::iterator;

  // All of these with mu_ held.
  Position appendLocked(LedgerClient* store, const std::string& key, std::size_t bytes);
  void forgetLocked(Position at);
  bool expiredLocked(Position at) const;
  // Drops the oldest entries until the bytes fit, then every expired one; returns bytes freed.
  std::size_t trimLocked();
  void dropOldestLocked();

  mutable std::mutex mu_;
  Clock clock_;
  StoreLimits limits_;
  std::list<Entry> order_;  // oldest first
  std::size_t bytes_ = 0;
};

// The ledger of the process's stores; never destroyed.
StoreLedger& processLedger();

template <class V>
class BoundedStore final : private LedgerClient {
 public:
  using SizeOf = std::function<std::size_t(const V&)>;
  BoundedStore(StoreLedger& ledger, SizeOf sizeOf) : ledger_(ledger), sizeOf_(std::move(sizeOf)) {}
  ~BoundedStore() {
    std::lock_guard lock(ledger_.mu_);
    for (auto& [key, slot] : entries_) ledger_.forgetLocked(slot.at);
  }
  BoundedStore(const BoundedStore&) = delete;
  BoundedStore& operator=(const BoundedStore&) = delete;

  // Stores `value` under `key`, replacing any earlier value; may evict the oldest entries of
  // every store of the ledger.
  void put(std::string key, V value) {
    std::size_t bytes = key.size() + sizeOf_(value);
    std::lock_guard lock(ledger_.mu_);
    dropLocked(key);
    auto at = ledger_.appendLocked(this, key, bytes);
    entries_.insert_or_assign(std::move(key), Slot{std::move(value), at});
    ledger_.trimLocked();
  }
  // The value under `key`, or nothing when it is absent or expired.
  std::optional<V> lookup(std::string_view key) const {
    std::lock_guard lock(ledger_.mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || ledger_.expiredLocked(it->second.at)) return std::nullopt;
    return it->second.value;
  }
  // Removes `key`; an absent key is no error.
  void remove(std::string_view key) {
    std::lock_guard lock(ledger_.mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    ledger_.forgetLocked(it->second.at);
    entries_.erase(it);
  }
  // Entries held, expired ones not yet swept included.
  std::size_t size() const {
    std::lock_guard lock(ledger_.mu_);
    return entries_.size();
  }

 private:
  struct Slot {
    V value;
    StoreLedger::Position at;
  };

  void dropLocked(const std::string& key) override {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    ledger_.forgetLocked(it->second.at);
    entries_.erase(it);
  }

  StoreLedger& ledger_;
  SizeOf sizeOf_;
  std::map<std::string, Slot, std::less<>> entries_;  // under the ledger's lock
};

}  // namespace rvl

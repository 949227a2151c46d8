#pragma once
// In-memory stores whose entries wait for one later request (pictures, image maps, page images)
// and the bounds they share. Every store of one ledger is guarded by the ledger's one lock, held
// for a single put, lookup or removal. The ledger keeps all their entries in the order they were
// put, each with its owner (the user and the request that filed it), so that
//   - when the bytes of all entries together pass `maxBytes`, the oldest entries of any store
//     are evicted until they fit again; the entries of the request that filed the newest entry
//     always stay, however large (its page is being written now, and a picture too large for
//     the cap must not push out its own map);
//   - an entry older than `maxAge` has expired: lookups no longer find it and sweep() frees it;
//     but the entries of each user's latest request do not expire (a user may read a page for
//     an hour before clicking it): only the byte cap and the user's next request end them;
//   - an entry marked with useUp() stays findable for the short window given there (some
//     browsers ask for an image twice in a row), then it has expired, whoever owns it;
//   - a store made with a per-user cap keeps each user's newest entries of that store only
//     (the image maps of a user's recent pages, say): a put past the cap drops that user's
//     oldest entry of the store.
// An expired or evicted key is simply absent, as if it had never been put.
//
//   StoreLedger& ledger = processLedger();
//   BoundedStore<Picture> pictures(ledger, [](const Picture& p) { return p ? p->size() : 0; });
//   StoreOwner owner{"10.0.0.5", ledger.newRequest()};
//   pictures.put("/img/x.gif", pic, owner);  auto got = pictures.lookup("/img/x.gif");

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
  bool keepUsed = false;  // useUp() marks nothing: a fetched entry stays as long as any other (-n)
};

// Who filed an entry.
struct StoreOwner {
  std::string user;           // the user's key (an account, or a client's address); empty: no user
  std::uint64_t request = 0;  // from StoreLedger::newRequest(); 0: the entry is a request alone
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
  // A new request number, for the owner of the entries that one request files.
  std::uint64_t newRequest() { return ++lastRequest_; }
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
    StoreOwner owner;  // request never 0 here
    std::optional<std::chrono::steady_clock::time_point> usedUntil = {};  // set by the first use()
  };
  using Position = std::list<Entry>::iterator;
  // Per user: the request that filed their newest entry, and how many entries they hold.
  struct UserMark {
    std::uint64_t latest = 0;
    std::size_t entries = 0;
  };

  // All of these with mu_ held.
  Position appendLocked(LedgerClient* store, const std::string& key, std::size_t bytes, StoreOwner owner);
  void forgetLocked(Position at);
  bool expiredLocked(Position at) const;
  // Starts the window of a used-up entry, unless an earlier use started it.
  void useLocked(Position at, std::chrono::steady_clock::duration window);
  // Drops the oldest entries until the bytes fit, then every expired one; returns bytes freed.
  std::size_t trimLocked();
  // Drops the oldest entries of `store` filed by `user` beyond the newest `cap` of them.
  void capUserLocked(const LedgerClient* store, const std::string& user, std::size_t cap);
  void dropLocked(Position at);

  mutable std::mutex mu_;
  Clock clock_;
  StoreLimits limits_;
  std::list<Entry> order_;  // oldest first
  std::size_t bytes_ = 0;
  std::map<std::string, UserMark, std::less<>> users_;  // users holding entries
  std::atomic<std::uint64_t> lastRequest_{0};
};

// How long a picture or page image that was fetched can be fetched again.
inline constexpr std::chrono::seconds kRefetchWindow{60};

// The ledger of the process's stores; never destroyed.
StoreLedger& processLedger();

template <class V>
class BoundedStore final : private LedgerClient {
 public:
  using SizeOf = std::function<std::size_t(const V&)>;
  // `perUserCap`: how many entries of this store one user keeps at most; 0 for no cap.
  BoundedStore(StoreLedger& ledger, SizeOf sizeOf, std::size_t perUserCap = 0)
      : ledger_(ledger), sizeOf_(std::move(sizeOf)), perUserCap_(perUserCap) {}
  ~BoundedStore() {
    std::lock_guard lock(ledger_.mu_);
    for (auto& [key, slot] : entries_) ledger_.forgetLocked(slot.at);
  }
  BoundedStore(const BoundedStore&) = delete;
  BoundedStore& operator=(const BoundedStore&) = delete;

  // Stores `value` under `key` for `owner`, replacing any earlier value; may evict the oldest
  // entries of every store of the ledger, other than the owner's request's own.
  void put(std::string key, V value, StoreOwner owner = {}) {
    std::size_t bytes = key.size() + sizeOf_(value);
    std::lock_guard lock(ledger_.mu_);
    dropLocked(key);
    const std::string user = owner.user;
    auto at = ledger_.appendLocked(this, key, bytes, std::move(owner));
    entries_.insert_or_assign(std::move(key), Slot{std::move(value), at});
    if (perUserCap_ > 0 && !user.empty()) ledger_.capUserLocked(this, user, perUserCap_);
    ledger_.trimLocked();
  }
  // The value under `key`, or nothing when it is absent or expired.
  std::optional<V> lookup(std::string_view key) const {
    std::lock_guard lock(ledger_.mu_);
    auto it = entries_.find(key);
    if (it == entries_.end() || ledger_.expiredLocked(it->second.at)) return std::nullopt;
    return it->second.value;
  }
  // Marks `key` used up by a fetch: it stays findable for `window` from the first such mark
  // (some browsers ask twice in a row), then it is absent. An absent key is no error.
  void useUp(std::string_view key, std::chrono::steady_clock::duration window) {
    std::lock_guard lock(ledger_.mu_);
    auto it = entries_.find(key);
    if (it != entries_.end()) ledger_.useLocked(it->second.at, window);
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
  const std::size_t perUserCap_;
  std::map<std::string, Slot, std::less<>> entries_;  // under the ledger's lock
};

}  // namespace rvl

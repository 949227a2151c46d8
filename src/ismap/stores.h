#pragma once
// The two in-memory stores of image-map mode: `img` holds each capture's encoded picture under its
// picture path until it has been served, `ismap` holds a copy of the capture's request record under
// its map path until the picture has been clicked. Every put, lookup and removal holds the store's
// lock for that one step only; a lookup hands out a shared immutable buffer or a copy, so callers
// never work on a value while the lock is held.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "rvl/request.h"

namespace rvl {

template <class V>
class LockedStore {
 public:
  // Stores `value` under `key`, replacing any earlier value.
  void put(std::string key, V value) {
    std::lock_guard lock(mu_);
    entries_.insert_or_assign(std::move(key), std::move(value));
  }
  // The value under `key`, or nothing when the key is absent.
  std::optional<V> lookup(std::string_view key) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  // Removes `key`; an absent key is no error.
  void remove(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (it != entries_.end()) entries_.erase(it);
  }
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, V, std::less<>> entries_;
};

// A stored picture: the whole file (GIF, PNG or JPEG), never changed once filed.
using Picture = std::shared_ptr<const std::string>;

using PictureStore = LockedStore<Picture>;
using MapStore = LockedStore<RvlReq>;

// Keyed by "/img/<id>.<ext>".
extern PictureStore img;
// Keyed by "/map/<id>.map"; the filed records' response writer and request are stale.
extern MapStore ismap;

// The picture and map paths of a capture with identifier `seq`.
std::string imgPathFor(std::string_view seq, std::string_view ext);
std::string mapPathFor(std::string_view seq);

}  // namespace rvl

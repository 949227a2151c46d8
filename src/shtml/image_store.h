#pragma once
// The store of html mode's page images: encoded images wait here under their identifier (for
// example "<22-char id>.gif") from the moment the page is converted until the old browser fetches
// them from /imgz/. It shares the bounds of its ledger (store/bounded_store.h) with the picture and
// map stores: an image not fetched in time expires, the oldest go first when the bytes held pass
// the cap, and either then answers "not found" like an id never added. The ledger's lock is held
// only for the single map operation; stored bytes are never changed after add, so get hands out
// the stored buffer itself.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "store/bounded_store.h"
#include "util/error.h"

namespace rvl::shtml {

struct ImageContainer {
  std::shared_ptr<const std::string> data;
  std::string url;  // the image's source address as it stood in the page
  std::chrono::system_clock::time_point added;
};

class ImageStore {
 public:
  explicit ImageStore(StoreLedger& ledger = processLedger());
  // Stores the bytes under id for owner (the page request's images never evict each other),
  // stamped with the current time; replaces an entry of the same id.
  void add(std::string_view id, std::string_view url, std::string data, StoreOwner owner = {});
  // The stored bytes of id (the entry stays), or the error "not found".
  Result<std::shared_ptr<const std::string>> get(std::string_view id) const;
  // Marks id fetched: it can be fetched again for kRefetchWindow, then it is "not found".
  void useUp(std::string_view id);
  // Removes id if present; an absent id is no error.
  void del(std::string_view id);
  // Images held, expired ones not yet swept included.
  std::size_t size() const;

 private:
  BoundedStore<ImageContainer> img_;
};

// The process's one image store.
extern ImageStore htmlImages;

}  // namespace rvl::shtml

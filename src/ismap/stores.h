#pragma once
// The two in-memory stores of image-map mode: `capturedPictures` holds each capture's encoded
// picture under its picture path until it has been served, `clickMaps` holds a copy of the
// capture's request record under its map path while it is one of its user's newest kMapsPerUser maps: an old browser shows older
// pages from its own cache on Back, and a click on any of them must still work. Both share the bounds of the process's store
// ledger (store/bounded_store.h) with the page images of html mode: an entry not used in time
// expires, and the oldest entries go first when the bytes held pass the cap; an expired or evicted
// path is not found, like one never filed. Every put, lookup and removal holds the ledger's lock for
// that one step only; a lookup hands out a shared immutable buffer or a copy, so callers never work
// on a value while the lock is held.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "store/bounded_store.h"
#include "ui/request.h"

namespace rvl {

// A stored picture: the whole file (GIF, PNG or JPEG), never changed once filed.
using Picture = std::shared_ptr<const std::string>;

using PictureStore = BoundedStore<Picture>;
using MapStore = BoundedStore<RvlReq>;

// The bytes a stored picture or record holds, for the ledger's cap.
std::size_t pictureBytes(const Picture& pic);
std::size_t recordBytes(const RvlReq& req);

// Keyed by "/img/<id>.<ext>".
extern PictureStore capturedPictures;

// The picture paths whose page has been answered while their picture is still being encoded. A
// request for such a picture waits until it has been filed in `capturedPictures` (or failed),
// within a limit.
class PicturesInProgress {
 public:
  // Marks `path` as being encoded until the returned mark is dropped, which the encoding does
  // after filing the picture (or failing to).
  class Mark {
   public:
    Mark(PicturesInProgress& owner, std::string path) : owner_(&owner), path_(std::move(path)) {}
    Mark(Mark&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), path_(std::move(other.path_)) {}
    Mark& operator=(Mark&&) = delete;
    ~Mark();

   private:
    PicturesInProgress* owner_;
    std::string path_;
  };
  [[nodiscard]] Mark start(std::string path);

  // Waits while `path` is being encoded; false when `limit` passed first.
  bool waitFor(std::string_view path, std::chrono::milliseconds limit);

 private:
  std::mutex mu_;
  std::condition_variable done_;
  std::set<std::string, std::less<>> paths_;
};

extern PicturesInProgress picturesBeingEncoded;

// How many image maps a user keeps: the pages of their recent history.
inline constexpr std::size_t kMapsPerUser = 32;
// Keyed by "/map/<id>.map"; the filed records carry the settings alone (settingsOnly).
extern MapStore clickMaps;

// The picture and map paths of a capture with identifier `seq`.
std::string imgPathFor(std::string_view seq, std::string_view ext);
std::string mapPathFor(std::string_view seq);

}  // namespace rvl

/*
 * Defines the process-wide stores, the sizes they report to the ledger, and the marks that let a
 * request wait for a picture. Dropping a mark removes its path under the lock and wakes the
 * waiters, which then check their own path again.
 */
#include "ismap/stores.h"

#include <fmt/format.h>

namespace rvl {

std::size_t pictureBytes(const Picture& pic) {
  return sizeof(std::string) + (pic ? pic->capacity() : 0);
}

std::size_t recordBytes(const RvlReq& req) {
  return sizeof(RvlReq) + req.url.capacity() + req.keys.capacity() + req.buttons.capacity() +
         req.imgType.capacity() + req.rvlMode.capacity();
}

PictureStore capturedPictures(processLedger(), pictureBytes);
PicturesInProgress picturesBeingEncoded;
MapStore clickMaps(processLedger(), recordBytes, kMapsPerUser);

PicturesInProgress::Mark::~Mark() {
  // A moved-from mark has no owner, so a path is not removed twice.
  if (!owner_) return;
  {
    std::lock_guard lock(owner_->mu_);
    owner_->paths_.erase(path_);
  }
  owner_->done_.notify_all();
}

PicturesInProgress::Mark PicturesInProgress::start(std::string path) {
  std::lock_guard lock(mu_);
  paths_.insert(path);
  return Mark(*this, std::move(path));
}

bool PicturesInProgress::waitFor(std::string_view path, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // A path not in progress returns true at once; true does not mean that the picture was filed.
  return done_.wait_for(lock, limit, [&] { return !paths_.contains(path); });
}

std::string imgPathFor(std::string_view seq, std::string_view ext) {
  return fmt::format("/img/{}.{}", seq, ext);
}

std::string mapPathFor(std::string_view seq) { return fmt::format("/map/{}.map", seq); }

}  // namespace rvl

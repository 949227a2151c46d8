/*
 * Files encoded images in a BoundedStore, sized by containerBytes, and hands the bytes out by
 * shared pointer, so a reader keeps them even after the entry is gone.
 */
#include "shtml/image_store.h"

#include <utility>

namespace rvl::shtml {

namespace {

// Counts capacity rather than length, since spare room in the strings is held too; the extra
// sizeof is for the string object behind data.
std::size_t containerBytes(const ImageContainer& c) {
  return sizeof(ImageContainer) + sizeof(std::string) + c.url.capacity() + (c.data ? c.data->capacity() : 0);
}

}  // namespace

ImageStore htmlImages;

ImageStore::ImageStore(StoreLedger& ledger) : img_(ledger, containerBytes) {}

void ImageStore::add(std::string_view id, std::string_view url, std::string data, StoreOwner owner) {
  img_.put(std::string(id),
           ImageContainer{std::make_shared<const std::string>(std::move(data)), std::string(url),
                          std::chrono::system_clock::now()},
           std::move(owner));
}

Result<std::shared_ptr<const std::string>> ImageStore::get(std::string_view id) const {
  auto entry = img_.lookup(id);
  if (!entry) return fail("not found");
  return entry->data;
}

void ImageStore::useUp(std::string_view id) { img_.useUp(id, kRefetchWindow); }

void ImageStore::del(std::string_view id) { img_.remove(id); }

std::size_t ImageStore::size() const { return img_.size(); }

}  // namespace rvl::shtml

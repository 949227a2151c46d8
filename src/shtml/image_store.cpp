#include "shtml/image_store.h"

#include <utility>

namespace rvl::shtml {

ImageStore imgStor;

void ImageStore::add(std::string_view id, std::string_view url, std::string data) {
  ImageContainer entry{std::make_shared<const std::string>(std::move(data)), std::string(url),
                       std::chrono::system_clock::now()};
  std::lock_guard lock(mu_);
  img_.insert_or_assign(std::string(id), std::move(entry));
}

Result<std::shared_ptr<const std::string>> ImageStore::get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = img_.find(id);
  if (it == img_.end()) return fail("not found");
  return it->second.data;
}

void ImageStore::del(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = img_.find(id);
  if (it != img_.end()) img_.erase(it);
}

}  // namespace rvl::shtml

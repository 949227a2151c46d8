#include "util/thread_entry.h"

#include <exception>
#include <string>

#include "util/log.h"

namespace rvl {

bool runGuarded(std::string_view what, const std::function<void()>& body) noexcept {
  const char* reason = "an exception of unknown type";
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
    // Logged here, while the exception and its text still live.
    try {
      RVL_LOG("{} stopped by an exception: {}", what, reason);
    } catch (...) {
    }
    return false;
  } catch (...) {
  }
  try {
    RVL_LOG("{} stopped by {}", what, reason);
  } catch (...) {
  }
  return false;
}

}  // namespace rvl

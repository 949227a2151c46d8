#pragma once
// Waits for a condition by polling it, up to a deadline generous enough for a loaded machine: tests
// wait for what they need to have happened instead of sleeping and hoping it did.

#include <chrono>
#include <functional>
#include <thread>

namespace rvl::testing {

// True as soon as `done()` is; false when it is still false after `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace rvl::testing

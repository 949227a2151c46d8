#pragma once
// A one-shot signal between threads: fired once, waited for by any number.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rvl::browser {

class Latch {
 public:
  void fire() {
    {
      std::lock_guard lock(mu_);
      fired_ = true;
    }
    cv_.notify_all();
  }

  // True when the latch fired before `timeout` passed.
  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [this] { return fired_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool fired_ = false;
};

}  // namespace rvl::browser

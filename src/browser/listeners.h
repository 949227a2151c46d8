#pragma once
// Subscriptions: a list of callbacks that a producer thread calls in order, and the handle that
// removes one again. Once a Subscription is gone its callback is not running and never runs
// again, so a callback may safely refer to the subscriber's local state.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace rvl::browser {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  Subscription(Subscription&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  // Removes the callback now; waits if it is running on another thread.
  void reset() {
    if (auto remove = std::exchange(remove_, nullptr)) remove();
  }

 private:
  std::function<void()> remove_;
};

template <class... Args>
class ListenerList {
 public:
  // The list must outlive the returned subscription.
  Subscription add(std::function<void(Args...)> fn) {
    auto entry = std::make_shared<Entry>();
    entry->fn = std::move(fn);
    {
      std::lock_guard lock(mu_);
      entries_.push_back(entry);
    }
    return Subscription([this, entry] {
      {
        std::lock_guard lock(mu_);
        std::erase(entries_, entry);
      }
      std::lock_guard running(entry->mu);
      entry->active = false;
    });
  }

  // Calls every current callback, in the order they were added.
  void notify(const Args&... args) {
    std::vector<std::shared_ptr<Entry>> now;
    {
      std::lock_guard lock(mu_);
      now = entries_;
    }
    for (auto& entry : now) {
      std::lock_guard running(entry->mu);
      if (entry->active) entry->fn(args...);
    }
  }

 private:
  struct Entry {
    std::mutex mu;
    bool active = true;
    std::function<void(Args...)> fn;
  };
  std::mutex mu_;
  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace rvl::browser

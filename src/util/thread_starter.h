#pragma once
// How a component starts its helper threads. A starter runs `body` on a new thread and hands the
// thread back, or throws std::system_error when none can be had, as std::thread does; a test can
// stand in a starter that fails, to show that the component goes on without the thread.

#include <functional>
#include <thread>
#include <utility>

namespace rvl {

using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// Starts `body` with `starter`, or with std::thread when the starter is empty.
inline std::thread startThread(const ThreadStarter& starter, std::function<void()> body) {
  return starter ? starter(std::move(body)) : std::thread(std::move(body));
}

}  // namespace rvl

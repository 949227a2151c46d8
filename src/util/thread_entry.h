#pragma once
// No exception leaves a thread's entry: one that did would end the process at once, past the stop
// sequence that takes the browser and its profiles away. A thread whose body may throw runs it
// through runGuarded, which logs what escaped and lets the thread decide what to do next.
//
//   std::thread([] { while (runGuarded("The sweeper", sweepOnce)) {} });

#include <functional>
#include <string_view>

namespace rvl {

// Runs `body`; true when it returned, false when an exception left it, which is then logged as
// "<what> stopped by an exception: <reason>".
bool runGuarded(std::string_view what, const std::function<void()>& body) noexcept;

}  // namespace rvl

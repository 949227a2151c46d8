#include "app/exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace rvl {

void exitProcess(int status) {
  static std::atomic<bool> exiting{false};
  if (exiting.exchange(true)) {
    // Another thread is already ending the process; running exit twice is undefined. This one
    // sleeps until then; any long nap will do.
    constexpr std::chrono::hours kNap{1};
    for (;;) std::this_thread::sleep_for(kNap);
  }
  // Connection, browser and encoder threads may still be running: leave without running static
  // destructors under their feet (a joinable thread destroyed at exit aborts the process).
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace rvl

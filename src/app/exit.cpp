#include "app/exit.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace rvl {

void exitProcess(int status) {
  static std::atomic<bool> exiting{false};
  if (exiting.exchange(true)) {
    // Another thread is already ending the process; running exit twice is undefined.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  // Connection, browser and encoder threads may still be running: leave without running static
  // destructors under their feet (a joinable thread destroyed at exit aborts the process).
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace rvl

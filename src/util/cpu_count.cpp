/*
 * Works the processor count out once, on the first call, and returns that same number afterwards,
 * even if the affinity mask changes later.
 */
#include "util/cpu_count.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace rvl {

int usableCpuCount() {
  static const int n = [] {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
    unsigned logical = std::thread::hardware_concurrency();
    return logical == 0 ? 1 : static_cast<int>(logical);
  }();
  return n;
}

}  // namespace rvl

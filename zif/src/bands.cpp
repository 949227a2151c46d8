#include "bands.h"

#include <system_error>

#if defined(__linux__)
#include <sched.h>
#endif
#include <thread>
#include <vector>

namespace zif::detail {

BandSplit splitRows(std::int64_t rows, std::ptrdiff_t workers) {
  std::int64_t per = rows / workers;
  if (per < 1) return {static_cast<std::ptrdiff_t>(rows), 1};
  return {workers, per};
}

void forEachBand(const BandSplit& split, std::int64_t rows,
                 const std::function<void(std::int64_t, std::int64_t)>& band) {
  if (split.workers <= 0) return;
  auto bounds = [&](std::ptrdiff_t i) {
    std::int64_t first = i * split.rowsPerWorker;
    std::int64_t last = i == split.workers - 1 ? rows : first + split.rowsPerWorker;
    return std::pair{first, last};
  };
  std::vector<std::thread> threads;
  threads.reserve(split.workers - 1);
  for (std::ptrdiff_t i = 0; i + 1 < split.workers; ++i) {
    auto [first, last] = bounds(i);
    try {
      threads.emplace_back(band, first, last);
    } catch (const std::system_error&) {
      band(first, last);  // out of threads: the caller does this band itself
    }
  }
  auto [first, last] = bounds(split.workers - 1);
  band(first, last);
  for (auto& t : threads) t.join();
}

std::ptrdiff_t defaultWorkers() {
  static const std::ptrdiff_t n = [] {
#if defined(__linux__)
    // The processors this process may run on, which a container or taskset can narrow.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return std::ptrdiff_t{CPU_COUNT(&set)};
#endif
    unsigned hc = std::thread::hardware_concurrency();
    return hc == 0 ? std::ptrdiff_t{1} : static_cast<std::ptrdiff_t>(hc);
  }();
  return n;
}

}  // namespace zif::detail

#pragma once
// Division of an image's rows among worker threads, and the fork and join that runs the bands.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zif::detail {

struct BandSplit {
  std::ptrdiff_t workers;      // bands to run; 0 for an image with no rows
  std::int64_t rowsPerWorker;  // rows of every band but the last, which also takes the remainder
};

// rowsPerWorker = rows / workers; with fewer rows than workers every worker gets one row and the
// worker count becomes the row count. `workers` must be at least 1.
BandSplit splitRows(std::int64_t rows, std::ptrdiff_t workers);

// Runs band(first, last) for every band of `split` over rows [0, rows) and returns when all have
// finished. The calling thread works through the bands together with the process's helper threads
// (one fewer than the logical processors), so at most that many bands run at once; `band` must be
// safe to call concurrently for different bands.
void forEachBand(const BandSplit& split, std::int64_t rows,
                 const std::function<void(std::int64_t first, std::int64_t last)>& band);

// The number of logical processors, counted once per process; at least 1.
std::ptrdiff_t defaultWorkers();

}  // namespace zif::detail

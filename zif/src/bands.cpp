#include "bands.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace zif::detail {
namespace {

// One call's bands. Whoever runs it claims band numbers until none are left; the caller waits
// until every claimed band has finished. A helper that arrives late claims nothing and never
// touches the caller's data, only this record, which it co-owns.
struct Job {
  BandSplit split;
  std::int64_t rows;
  const std::function<void(std::int64_t, std::int64_t)>* band;
  std::atomic<std::ptrdiff_t> next{0};
  std::ptrdiff_t finished = 0;  // guarded by mu
  std::mutex mu;
  std::condition_variable done;

  void run() {
    for (;;) {
      const std::ptrdiff_t i = next.fetch_add(1);
      if (i >= split.workers) return;
      const std::int64_t first = i * split.rowsPerWorker;
      const std::int64_t last = i == split.workers - 1 ? rows : first + split.rowsPerWorker;
      (*band)(first, last);
      std::lock_guard lock(mu);
      if (++finished == split.workers) done.notify_all();
    }
  }
};

// Helper threads shared by all calls, started on first use and kept for the life of the process:
// starting threads for every image would cost more than mapping a small one. With the calling
// thread they give as many bands at once as there are logical processors.
class Helpers {
 public:
  static Helpers& get() {
    static Helpers* helpers = new Helpers(defaultWorkers() - 1);  // never destroyed: threads outlive exit
    return *helpers;
  }

  // Offers `job` to up to `count` idle or soon idle helpers.
  void offer(const std::shared_ptr<Job>& job, std::ptrdiff_t count) {
    {
      std::lock_guard lock(mu_);
      for (std::ptrdiff_t i = 0; i < count && i < threads_; ++i) queue_.push_back(job);
    }
    wake_.notify_all();
  }

 private:
  explicit Helpers(std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i) {
      try {
        std::thread([this] { loop(); }).detach();
        ++threads_;
      } catch (const std::system_error&) {
        break;  // fewer helpers: callers do more of their bands themselves
      }
    }
  }

  void loop() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [&] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->run();
    }
  }

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;
  std::ptrdiff_t threads_ = 0;
};

}  // namespace

BandSplit splitRows(std::int64_t rows, std::ptrdiff_t workers) {
  std::int64_t per = rows / workers;
  if (per < 1) return {static_cast<std::ptrdiff_t>(rows), 1};
  return {workers, per};
}

void forEachBand(const BandSplit& split, std::int64_t rows,
                 const std::function<void(std::int64_t, std::int64_t)>& band) {
  if (split.workers <= 0) return;
  if (split.workers == 1) {
    band(0, rows);
    return;
  }
  auto job = std::make_shared<Job>();
  job->split = split;
  job->rows = rows;
  job->band = &band;
  Helpers::get().offer(job, split.workers - 1);
  job->run();
  std::unique_lock lock(job->mu);
  job->done.wait(lock, [&] { return job->finished == split.workers; });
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

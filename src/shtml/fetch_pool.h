#pragma once
// Runs a page's image jobs a few at a time on helper threads and hands each outcome back in the
// order the jobs were added, together with the log lines the job wrote, so that the caller can
// log and apply them exactly as if the jobs had run one after the other on its own thread.
// A job that throws fails alone (its outcome carries the exception's text); a job for which no
// thread can be had, while none runs, fails with the reason; the pool and the page go on.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/error.h"
#include "util/thread_starter.h"

namespace rvl::shtml {

class FetchPool {
 public:
  using Job = std::function<Result<std::int64_t>()>;

  struct Outcome {
    Result<std::int64_t> result;
    std::vector<std::string> logLines;  // as the job wrote them, not yet on standard error
  };

  // At most `width` (>= 1) jobs run at once; threads start only when there is work.
  explicit FetchPool(std::size_t width, ThreadStarter startThread = {});  // empty starter: std::thread
  // Waits for the jobs that are running; jobs not yet started are dropped.
  ~FetchPool();
  FetchPool(const FetchPool&) = delete;
  FetchPool& operator=(const FetchPool&) = delete;

  // Queues a job; the number returned is its ticket for take.
  std::size_t add(Job job);
  // Waits until the job of `ticket` has finished and hands over its outcome (once per ticket).
  // The wait is as long as the job itself, which bounds its own work.
  Outcome take(std::size_t ticket);

 private:
  void work();
  // Runs one job; an exception out of it becomes its error.
  static Result<std::int64_t> runContained(const Job& job);

  const std::size_t width_;
  ThreadStarter startThread_;
  std::mutex mu_;
  std::condition_variable finished_;
  std::deque<std::size_t> queue_;      // tickets waiting for a thread
  std::vector<Job> jobs_;              // by ticket
  std::vector<std::optional<Outcome>> outcomes_;  // by ticket, filled when the job ends
  std::size_t idle_ = 0;               // threads waiting for a job
  bool stopping_ = false;
  std::condition_variable queued_;
  std::vector<std::thread> threads_;
};

}  // namespace rvl::shtml

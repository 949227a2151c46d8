#include "shtml/fetch_pool.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "util/log.h"

namespace rvl::shtml {

FetchPool::FetchPool(std::size_t width, ThreadStarter startThread)
    : width_(width ? width : 1), startThread_(std::move(startThread)) {
  threads_.reserve(width_);  // a thread once started is always kept: no reallocation can fail then
}

FetchPool::~FetchPool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

std::size_t FetchPool::add(Job job) {
  std::lock_guard lock(mu_);
  std::size_t ticket = jobs_.size();
  jobs_.push_back(std::move(job));
  outcomes_.emplace_back();
  queue_.push_back(ticket);
  // A new thread only when every thread is busy: a page with one image costs one thread.
  if (idle_ == 0 && threads_.size() < width_) {
    try {
      threads_.push_back(startThread(startThread_, [this] { work(); }));
      return ticket;
    } catch (const std::system_error& e) {
      // The threads already running take the job in turn; with none, nothing would ever run it.
      if (threads_.empty()) {
        queue_.pop_back();
        jobs_[ticket] = nullptr;
        outcomes_[ticket].emplace(
            Outcome{fail(fmt::format("unable to start an image thread: {}", e.what())), {}});
        return ticket;
      }
    }
  }
  queued_.notify_one();
  return ticket;
}

FetchPool::Outcome FetchPool::take(std::size_t ticket) {
  std::unique_lock lock(mu_);
  finished_.wait(lock, [&] { return outcomes_[ticket].has_value(); });
  Outcome out = std::move(*outcomes_[ticket]);
  outcomes_[ticket].reset();
  return out;
}

void FetchPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping
    std::size_t ticket = queue_.front();
    queue_.pop_front();
    Job job = std::move(jobs_[ticket]);
    lock.unlock();

    std::vector<std::string> lines;
    Result<std::int64_t> result = [&] {
      log::Capture capture(lines);
      return runContained(job);
    }();

    lock.lock();
    outcomes_[ticket].emplace(Outcome{std::move(result), std::move(lines)});
    finished_.notify_all();
  }
}

Result<std::int64_t> FetchPool::runContained(const Job& job) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(fmt::format("image job failed: {}", e.what()));
  } catch (...) {
    return fail("image job failed: unknown exception");
  }
}

}  // namespace rvl::shtml

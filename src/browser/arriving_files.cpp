/*
 * Tracks downloads by link path in one mutex-guarded map, where a null watch marks a failure.
 * Success erases the entry and failure replaces it; both then wake the waiting fetches. No timer
 * runs: expired failures go at the next add or await.
 */
#include "browser/arriving_files.h"

namespace rvl::browser {

void ArrivingFiles::add(const std::string& path, std::shared_ptr<DownloadWatch> watch) {
  std::lock_guard lock(mu_);
  pruneLocked();
  entries_.insert_or_assign(path, Entry{std::move(watch), {}, {}});
}

void ArrivingFiles::arrived(const std::string& path) {
  {
    std::lock_guard lock(mu_);
    entries_.erase(path);
  }
  cv_.notify_all();
}

void ArrivingFiles::failed(const std::string& path, std::string line, std::chrono::steady_clock::duration keep) {
  {
    std::lock_guard lock(mu_);
    entries_.insert_or_assign(path, Entry{nullptr, std::move(line), std::chrono::steady_clock::now() + keep});
  }
  cv_.notify_all();
}

Arrival ArrivingFiles::await(const std::string& path, bool wait) {
  std::unique_lock lock(mu_);
  pruneLocked();
  auto it = entries_.find(path);
  if (wait && it != entries_.end() && it->second.watch != nullptr) {
    // Looks the path up afresh, since the entry may be erased or replaced while the wait releases
    // the lock.
    auto arrivingNow = [&] {
      auto now = entries_.find(path);
      return now != entries_.end() && now->second.watch != nullptr;
    };
    const std::chrono::milliseconds limit = it->second.watch->deadlines().downloadAnswer;
    // Wake-ups for other paths don't extend the limit.
    cv_.wait_for(lock, limit, [&] { return !arrivingNow(); });
    it = entries_.find(path);
  }
  Arrival a;
  if (it == entries_.end()) return a;
  if (it->second.watch == nullptr) {
    a.state = Arrival::State::failed;
    a.failure = it->second.failure;
    return a;
  }
  a.state = Arrival::State::arriving;
  // This copy keeps the watch alive once unlocked, when the entry may vanish.
  std::shared_ptr<DownloadWatch> watch = it->second.watch;
  lock.unlock();
  a.received = watch->announced().size;
  return a;
}

void ArrivingFiles::pruneLocked() {
  const auto now = std::chrono::steady_clock::now();
  // Downloads under way stay, however old.
  std::erase_if(entries_, [&](const auto& e) { return e.second.watch == nullptr && e.second.forgetAt <= now; });
}

ArrivingFiles& arrivingFiles() {
  static ArrivingFiles files;
  return files;
}

}  // namespace rvl::browser

#pragma once
// Files the browser goes on downloading after their page has been answered with a link to where
// the file will be (/dl/<id>/<name>). Each is known by that link's path until it has arrived (the
// /dl/ store then has it) or failed (its path then says why, for as long as a file would have
// been kept). A fetch of the link in the meantime waits for it a while.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "browser/downloads.h"

namespace rvl::browser {

// What a fetch of a link finds among the arriving files.
struct Arrival {
  enum class State {
    unknown,   // not arriving: the file is in the /dl/ store, or never was
    arriving,  // still on its way after the wait
    failed,    // the download failed
  };
  State state = State::unknown;
  std::uint64_t received = 0;  // bytes so far, while arriving
  std::string failure;         // the line that says why, when failed
};

class ArrivingFiles {
 public:
  // Registers `path` for the download that `watch` follows.
  void add(const std::string& path, std::shared_ptr<DownloadWatch> watch);
  // The file is in the /dl/ store under `path` now: its waiters are woken and find it there.
  void arrived(const std::string& path);
  // The download failed: `line` says why to every fetch of `path` for `keep`.
  void failed(const std::string& path, std::string line, std::chrono::steady_clock::duration keep);
  // What became of the file at `path`; with `wait`, first waits while it is still arriving, at
  // most as long as a page waits for its file (Deadlines::downloadAnswer of the downloading tab).
  Arrival await(const std::string& path, bool wait);

 private:
  struct Entry {
    std::shared_ptr<DownloadWatch> watch;  // null once failed
    std::string failure;
    std::chrono::steady_clock::time_point forgetAt;  // when failed
  };
  // Forgets the failures whose time has passed. Under mu_.
  void pruneLocked();

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Entry, std::less<>> entries_;  // under mu_
};

// The process's arriving files.
ArrivingFiles& arrivingFiles();

}  // namespace rvl::browser

#pragma once
// Files instead of pages. When an address is a file the browser cannot show (an archive, a
// program, often a PDF), Chromium downloads it instead of loading a document. Every tab
// downloads into a folder of its own inside the browser's temporary profile, each file named by
// the browser's id for it, so that the files go with the profile when the browser stops.
//
// A request watches its tab's events while its action runs (DownloadWatch); when a download
// began, the request answers with the file instead of a capture (app/download_answer.h).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "browser/deadlines.h"
#include "browser/devtools.h"
#include "browser/tab.h"
#include "util/error.h"

namespace rvl::browser {

// The folder that a tab whose profile is `profileDir` downloads into.
std::string downloadFolder(const std::string& profileDir);

// Tells the browser to download into `folder` without asking, each file named by its id, and to
// report the downloads as events of the tab's session.
Status enableDownloads(DevtoolsConnection& conn, const std::string& sessionId,
                       const std::string& folder, std::chrono::milliseconds deadline);

// A file the browser has finished downloading.
struct DownloadedFile {
  std::string path;  // on disk, inside the profile
  std::string name;  // as the site suggested it
  std::string url;   // where it came from
  std::uint64_t size = 0;
};

// Watches one tab for the first download that begins after it was made, and follows that
// download to its end.
class DownloadWatch {
 public:
  explicit DownloadWatch(std::shared_ptr<Tab> tab);
  ~DownloadWatch();
  DownloadWatch(const DownloadWatch&) = delete;
  DownloadWatch& operator=(const DownloadWatch&) = delete;

  // Whether a download has begun.
  bool begun() const;

  // Whether a download may be on its way: the browser gave up loading a document (it does so
  // when the response turns out to be a file, a moment before it announces the download). Then
  // waits up to `grace` for the download to begin; returns begun().
  bool awaitAfterAbort(std::chrono::milliseconds grace);

  // Waits up to `wait` for the download to end: complete, failed, past `maxBytes`, or its tab's
  // context ended. True when it has; finish() then returns at once.
  bool endsWithin(std::uint64_t maxBytes, std::chrono::milliseconds wait);

  // The file as the browser announced it: its name and address, and in `size` the bytes
  // received so far.
  DownloadedFile announced() const;

  // The deadlines of the tab that downloads.
  const Deadlines& deadlines() const { return tab_->deadlines(); }

  // Waits until the download is complete and returns the file. Fails when the browser cancels or
  // interrupts it, when its size passes `maxBytes` or `limit` has passed since it began (both
  // cancel it; nothing is kept), or when the tab's context ends.
  Result<DownloadedFile> finish(std::uint64_t maxBytes, std::chrono::milliseconds limit);

 private:
  void onEvent(const Event& ev);
  // Whether the download has ended in any way (see endsWithin). Under mu_.
  bool endedLocked(std::uint64_t maxBytes) const;

  std::shared_ptr<Tab> tab_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool begun_ = false;      // under mu_
  std::chrono::steady_clock::time_point begunAt_;  // under mu_
  bool ended_ = false;      // under mu_: the tab's context ended
  bool aborted_ = false;    // under mu_: a document load was cancelled
  std::string guid_;        // under mu_
  std::string state_;       // under mu_: "inProgress", "completed" or "canceled"
  std::uint64_t received_ = 0;  // under mu_
  std::uint64_t total_ = 0;     // under mu_: 0 when the site did not say
  DownloadedFile file_;         // under mu_
  Subscription events_;
  Subscription done_;
};

}  // namespace rvl::browser

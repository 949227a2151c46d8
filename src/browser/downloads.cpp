/*
 * Follows the first download that begins in a tab, from the browser's events to a finished file on
 * disk. Event callbacks record progress under one mutex and wake the waiting methods, which judge
 * that shared state by a common end test. Downloads must first be enabled with events on, and a
 * watch must exist before the download begins, or it misses the opening event and reports that
 * none began.
 */
#include "browser/downloads.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "util/log.h"

namespace rvl::browser {

using json = nlohmann::json;

std::string downloadFolder(const std::string& profileDir) {
  return (std::filesystem::path(profileDir) / "rvl-downloads").string();
}

Status enableDownloads(DevtoolsConnection& conn, const std::string& sessionId,
                       const std::string& folder, std::chrono::milliseconds deadline) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("unable to make the download folder {}: {}", folder, ec.message()));
  // Named by id, so that a site cannot choose where in the profile its file lands.
  RVL_TRY_STATUS(conn.call(sessionId, "Browser.setDownloadBehavior",
                           {{"behavior", "allowAndName"}, {"downloadPath", folder}, {"eventsEnabled", true}},
                           deadline));
  return {};
}

// Both callbacks capture this, so the handles kept here must not outlive the watch. The end of the
// tab is recorded as well, so that waiters wake even when no further download event comes.
DownloadWatch::DownloadWatch(std::shared_ptr<Tab> tab) : tab_(std::move(tab)) {
  events_ = tab_->subscribe([this](const Event& ev) { onEvent(ev); });
  done_ = tab_->onDone([this] {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  });
}

DownloadWatch::~DownloadWatch() {
  // The subscriptions go first: no callback may run on a half-destroyed watch.
  events_.reset();
  done_.reset();
}

void DownloadWatch::onEvent(const Event& ev) {
  if (!ev.params.is_object()) return;
  std::lock_guard lock(mu_);
  if (ev.method == "Browser.downloadWillBegin") {
    if (begun_) return;  // only the first download of the request is its answer
    begun_ = true;
    begunAt_ = std::chrono::steady_clock::now();
    guid_ = ev.params.value("guid", "");
    file_.name = ev.params.value("suggestedFilename", "");
    file_.url = ev.params.value("url", "");
    state_ = "inProgress";
  } else if (ev.method == "Network.loadingFailed") {
    // Only a cancelled load of a document counts, as that is how a navigation that turns into a
    // download looks; failed images or scripts are ignored.
    if (ev.params.value("type", "") != "Document" || !ev.params.value("canceled", false)) return;
    aborted_ = true;
  } else if (ev.method == "Browser.downloadProgress") {
    // Progress of another download in the same browser carries a different guid and must not
    // change this one's state.
    if (!begun_ || ev.params.value("guid", "") != guid_) return;
    received_ = ev.params.value("receivedBytes", std::uint64_t{0});
    total_ = ev.params.value("totalBytes", std::uint64_t{0});
    state_ = ev.params.value("state", state_);
    if (state_ == "completed") {
      file_.path = ev.params.value("filePath", "");
      file_.size = received_;
    }
  } else {
    return;
  }
  cv_.notify_all();
}

bool DownloadWatch::begun() const {
  std::lock_guard lock(mu_);
  return begun_;
}

bool DownloadWatch::awaitAfterAbort(std::chrono::milliseconds grace) {
  std::unique_lock lock(mu_);
  // Without an abort this returns at once, so ordinary pages pay no delay. After one, the
  // download's opening event may still be on its way, and the grace period gives it time to
  // arrive.
  if (aborted_) cv_.wait_for(lock, grace, [&] { return begun_ || ended_; });
  return begun_;
}

bool DownloadWatch::endedLocked(std::uint64_t maxBytes) const {
  // The announced total counts as well as the received bytes, so a file too large ends the wait
  // early: with a limit of 1000 and a total of 5000, it ends at 0 received. Exactly 1000 is still
  // allowed.
  return ended_ || state_ != "inProgress" || received_ > maxBytes || total_ > maxBytes;
}

bool DownloadWatch::endsWithin(std::uint64_t maxBytes, std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // True also when no download began, as there is nothing to wait for; false means it is still
  // running after the wait.
  return !begun_ || cv_.wait_for(lock, wait, [&] { return endedLocked(maxBytes); });
}

DownloadedFile DownloadWatch::announced() const {
  std::lock_guard lock(mu_);
  DownloadedFile f = file_;
  // The stored size is set only on completion, so the bytes received so far stand in for it.
  f.size = received_;
  return f;
}

Result<DownloadedFile> DownloadWatch::finish(std::uint64_t maxBytes, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  if (!begun_) return fail("no download began");
  // The limit counts from the download's beginning, not from this call: with 10 minutes allowed
  // and 3 already gone, 7 remain.
  const auto deadline = begunAt_ + limit;
  auto tooLarge = [&] { return received_ > maxBytes || total_ > maxBytes; };
  bool settled = cv_.wait_until(lock, deadline, [&] { return endedLocked(maxBytes); });
  std::string why;
  ErrorKind kind = ErrorKind::Other;
  // The order of these tests matters: a tab that ended wins even over a completed file, and a
  // completed file over the limit falls through to the size error below.
  if (ended_) {
    return contextCanceled();
  } else if (state_ == "completed" && !tooLarge()) {
    // The event gives the path the browser chose; a missing one is our folder and the id.
    std::error_code ec;
    // The size on disk replaces the count from the events, and a failure here shows that the file
    // is missing or unreadable.
    auto size = std::filesystem::file_size(file_.path, ec);
    if (ec) return fail(fmt::format("the downloaded file is gone: {}", ec.message()));
    file_.size = size;
    return file_;
  } else if (state_ == "canceled") {
    return fail("the browser cancelled the download");
  } else if (tooLarge()) {
    why = fmt::format("file too large: {} bytes, at most {}", std::max(received_, total_), maxBytes);
  } else if (!settled) {
    kind = ErrorKind::TimedOut;
    why = fmt::format("download timed out after {} seconds",
                      std::chrono::duration_cast<std::chrono::seconds>(limit).count());
  } else {
    why = fmt::format("the download ended as {}", state_);
  }
  // Copied while the lock is held, then released before calling into the tab, because the event
  // callbacks need the same mutex.
  std::string guid = guid_;
  std::string path = file_.path;
  lock.unlock();
  // Cancelling removes the partial file; a completed one that is too large is removed here.
  tab_->post("Browser.cancelDownload", {{"guid", guid}});
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return fail(why, kind);
}

}  // namespace rvl::browser

#include "app/download_answer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "browser/arriving_files.h"
#include "browser/deadlines.h"
#include "browser/downloads.h"
#include "config/config.h"
#include "store/bounded_store.h"
#include "ui/template.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/ascii_case.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/short_id.h"
#include "util/size_label.h"

namespace rvl {
namespace {

using browser::arrivingFiles;
using browser::Arrival;
using browser::Deadlines;
using browser::DownloadedFile;
using browser::DownloadWatch;
using browser::secondsText;

constexpr std::string_view kRoute = "/dl/";

// A downloaded file waiting on disk; the file goes when the last holder lets go of it.
struct StoredFile {
  DownloadedFile file;
  StoredFile(const StoredFile&) = delete;
  StoredFile& operator=(const StoredFile&) = delete;
  explicit StoredFile(DownloadedFile f) : file(std::move(f)) {}
  ~StoredFile() {
    std::error_code ec;
    std::filesystem::remove(file.path, ec);
  }
};
using FileEntry = std::shared_ptr<const StoredFile>;

BoundedStore<FileEntry>& files() {
  static BoundedStore<FileEntry> store(processLedger(), [](const FileEntry& f) {
    return f ? static_cast<std::size_t>(f->file.size) : 0;
  });
  return store;
}

// How long a downloaded file can be fetched again after its first fetch: a downloader may fetch
// twice (once to learn the type, once to save), and a person may save it a second time. -ex
// shortens it, as it shortens how long anything stored is kept.
std::chrono::steady_clock::duration refetchWindow() {
  constexpr std::chrono::steady_clock::duration kFileRefetchWindow = std::chrono::minutes(10);
  const auto age = std::chrono::duration_cast<std::chrono::steady_clock::duration>(cfg.storeAge);
  return age > std::chrono::steady_clock::duration::zero() ? std::min(kFileRefetchWindow, age) : kFileRefetchWindow;
}

// The window above as the page says it: "10 minutes", "30 seconds".
std::string windowText() {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(refetchWindow()).count();
  if (seconds >= 120 && seconds % 60 == 0) return fmt::format("{} minutes", seconds / 60);
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

// The name a user's system can take: ASCII letters, digits and "._-" (other bytes become "_"),
// no leading dot, never empty.
std::string safeName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.' || c == '_' || c == '-';
    out += plain ? static_cast<char>(c) : '_';
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  if (out.size() > 100) out.erase(0, out.size() - 100);  // keeps the extension
  return out.empty() ? std::string("download") : out;
}

// The type by the name's extension; old browsers decide what to do with a file by its type.
std::string_view typeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
      {".pdf", "application/pdf"},       {".zip", "application/zip"},
      {".gz", "application/gzip"},       {".tgz", "application/gzip"},
      {".tar", "application/x-tar"},     {".bz2", "application/x-bzip2"},
      {".7z", "application/x-7z-compressed"}, {".lzh", "application/x-lzh"},
      {".exe", "application/octet-stream"}, {".txt", "text/plain"},
      {".ps", "application/postscript"}, {".rtf", "application/rtf"},
      {".doc", "application/msword"},    {".xls", "application/vnd.ms-excel"},
      {".gif", "image/gif"},             {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},           {".png", "image/png"},
      {".mp3", "audio/mpeg"},            {".wav", "audio/wav"},
      {".mid", "audio/midi"},            {".mpg", "video/mpeg"},
      {".avi", "video/x-msvideo"},       {".iso", "application/octet-stream"},
  }};
  std::string lower = asciiLower(name);
  for (const auto& [ext, type] : kTypes) {
    if (lower.ends_with(ext)) return type;
  }
  return "application/octet-stream";
}

// Streams the file in pieces after headers that give its exact length, type and name.
void streamFile(http::ResponseWriter& w, const DownloadedFile& f, const std::string& name) {
  std::ifstream in(f.path, std::ios::binary);
  if (!in) {
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.writeHeader(500);
    w.write(fmt::format("Unable to read the downloaded file {}\n", name));
    return;
  }
  w.setHeader("Content-Type", typeFor(name));
  w.setHeader("Content-Length", std::to_string(f.size));
  w.setHeader("Content-Disposition", fmt::format("attachment; filename=\"{}\"", name));
  w.setHeader("X-Content-Type-Options", "nosniff");
  w.setHeader("Cache-Control", "max-age=0");
  if (!w.flush()) return;
  std::array<char, 64 * 1024> buf;
  std::uint64_t left = f.size;
  while (left > 0 && in) {
    in.read(buf.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(left, buf.size())));
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || !w.write(std::string_view(buf.data(), got))) return;
    left -= got;
  }
}

std::uint64_t sizeLimit() {
  return cfg.downloadMiB > 0 ? static_cast<std::uint64_t>(cfg.downloadMiB) << 20 : 0;
}

std::string downloadFailure(const std::string& url, std::string_view why) {
  return fmt::format("Unable to download {}: {}", url, why);
}

void logDownloaded(const std::string& client, const DownloadedFile& file, const std::string& name) {
  RVL_LOG("{} Downloaded {} as {}, {} bytes", client, quote(file.url), name, file.size);
}

// Follows the download to its end on a thread of its own and stores the file under `path`, or
// notes why it failed; until then `path` is one of the arriving files. False when no thread can
// be had: the caller waits for the file itself.
bool followToTheEnd(const std::shared_ptr<DownloadWatch>& watch, const std::string& path, const std::string& url,
                    const std::string& client) {
  arrivingFiles().add(path, watch);
  auto follow = [watch, path, url, client] {
    std::string why;
    try {
      auto file = watch->finish(sizeLimit(), watch->deadlines().download);
      if (file) {
        auto stored = std::make_shared<const StoredFile>(std::move(*file));
        logDownloaded(client, stored->file, path.substr(path.rfind('/') + 1));
        files().put(path, std::move(stored));
        arrivingFiles().arrived(path);
        return;
      }
      why = file.error().message;
    } catch (const std::exception& e) {
      why = e.what();
    } catch (...) {
      why = "unknown exception";
    }
    std::string line = downloadFailure(url, why);
    RVL_LOG("{} {}", client, line);
    arrivingFiles().failed(path, std::move(line), refetchWindow());
  };
  try {
    std::thread(std::move(follow)).detach();
    return true;
  } catch (const std::system_error& e) {
    RVL_LOG("{} No thread to follow the download of {}: {}; waiting for it", client, quote(url), e.what());
    arrivingFiles().arrived(path);  // it never was anywhere else: forgotten
    return false;
  }
}

// The page's answer while its file is still on its way: the UI page, or for a browser that uses
// the proxy as its HTTP proxy a page of its own, with one line and the link to where the file
// will be. The latter says 202 (accepted, not done): no cache keeps it for the file's address.
void answerArriving(http::ResponseWriter& w, const RvlReq& req, std::vector<std::string> lead,
                    const std::string& path, std::uint64_t sofar) {
  std::string base = req.r != nullptr ? req.r->ownBase() : std::string();
  std::string name = path.substr(path.rfind('/') + 1);
  std::string line = fmt::format(
      "<P>This address is a file, still arriving ({} so far): it will be at <A HREF=\"{}{}\">{}</A>. "
      "It can be fetched again for {} after the first time.</P>\n",
      sizeLabel(static_cast<std::int64_t>(sofar)), base, path, tmpl::escapeHtml(name), windowText());
  if (req.r != nullptr && !req.r->proxyUrl.empty()) {
    w.setHeader("Content-Type", "text/html");
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(202);
    w.write(fmt::format("<HTML><HEAD><TITLE>{}</TITLE></HEAD><BODY>\n", tmpl::escapeHtml(name)));
    writeLead(w, lead);
    w.write(fmt::format("{}</BODY></HTML>\n", line));
    return;
  }
  UiParams ui;
  ui.text = std::move(line);
  ui.lead = std::move(lead);
  printUI(w, req, ui);
}

// A fetch of a file still on its way, after its wait: 503 with the time to try again, so that
// neither a downloader nor a cache takes the answer for the file, with a line and a link that
// an old browser shows (it shows the body of any answer).
void answerNotYet(http::ResponseWriter& w, const std::string& path, std::uint64_t sofar) {
  w.setHeader("Content-Type", "text/html");
  w.setHeader("Cache-Control", "no-store");
  w.setHeader("Retry-After", "10");
  w.writeHeader(503);
  w.write(fmt::format(
      "<HTML><HEAD><TITLE>Not there yet</TITLE></HEAD><BODY>\n<P>The file is still arriving ({} so far). "
      "<A HREF=\"{}\">Try again</A> in a moment.</P>\n</BODY></HTML>\n",
      sizeLabel(static_cast<std::int64_t>(sofar)), path));
}

}  // namespace

void answerDownload(http::ResponseWriter& w, RvlReq& req, browser::Turn& turn, std::vector<std::string> lead) {
  const bool proxied = req.r != nullptr && !req.r->proxyUrl.empty();
  turn.release();
  std::shared_ptr<DownloadWatch> watch = std::move(req.download);
  const Deadlines deadlines = watch->deadlines();
  if (!watch->endsWithin(sizeLimit(), deadlines.downloadAnswer)) {
    // Long enough for an old browser to wait in silence: the page tells where the file will be.
    DownloadedFile sofar = watch->announced();
    std::string path = fmt::format("{}{}/{}", kRoute, newShortId(), safeName(sofar.name));
    if (followToTheEnd(watch, path, req.url, req.client())) {
      RVL_LOG("{} Still downloading {} after {} s: answering with {}", req.client(), quote(sofar.url),
              secondsText(deadlines.downloadAnswer), path);
      answerArriving(w, req, std::move(lead), path, sofar.size);
      return;
    }
  }
  auto file = watch->finish(sizeLimit(), deadlines.download);
  watch.reset();
  if (!file) {
    std::string line = downloadFailure(req.url, file.error().message);
    RVL_LOG("{} {}", req.client(), line);
    if (proxied) {
      // Asked for as the file itself: a 500, so that no downloader keeps the page for the file.
      setPageHeaders(w);
      w.writeHeader(500);
    }
    UiParams ui;
    ui.text = fmt::format("<P>{}</P>\n", tmpl::escapeHtml(line));
    ui.lead = std::move(lead);
    printUI(w, req, ui);
    return;
  }
  auto stored = std::make_shared<const StoredFile>(std::move(*file));
  std::string name = safeName(stored->file.name);
  logDownloaded(req.client(), stored->file, name);
  if (proxied) {
    // The file is the answer, byte for byte: the lead has no place in it.
    streamFile(w, stored->file, name);
    return;  // the file goes with `stored`
  }
  std::string path = fmt::format("{}{}/{}", kRoute, newShortId(), name);
  files().put(path, stored);
  std::string base = req.r != nullptr ? req.r->ownBase() : std::string();
  UiParams ui;
  ui.text = fmt::format(
      "<P>This address is a file: <A HREF=\"{}{}\">{}</A> ({}). It can be fetched again for {} after the first time.</P>\n",
      base, path, tmpl::escapeHtml(name), sizeLabel(static_cast<std::int64_t>(stored->file.size)), windowText());
  ui.lead = std::move(lead);
  printUI(w, req, ui);
}

void dlServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} File Request for {}", r.remoteAddr, r.path);
  FileEntry entry = files().lookup(r.path).value_or(nullptr);
  if (!entry) {
    // A file still on its way is waited for a while (not for a HEAD, which only asks about it);
    // one that arrives meanwhile is in the store when the wait ends.
    Arrival arrival = arrivingFiles().await(r.path, r.method != "HEAD");
    if (arrival.state == Arrival::State::arriving) return answerNotYet(w, r.path, arrival.received);
    if (arrival.state == Arrival::State::failed) {
      w.setHeader("Content-Type", "text/plain; charset=utf-8");
      w.writeHeader(500);
      w.write(arrival.failure + "\n");
      return;
    }
    entry = files().lookup(r.path).value_or(nullptr);
  }
  if (!entry) {
    // Not found, and said so: a downloader stores what a 200 brings as the file.
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.writeHeader(404);
    w.write(fmt::format("{}{}\n", text::kNoSuchFile, r.path));
    return;
  }
  // The file goes once its window has passed and `entry` has let go of it.
  if (r.method != "HEAD") files().useUp(r.path, refetchWindow());
  streamFile(w, entry->file, r.path.substr(r.path.rfind('/') + 1));
}

}  // namespace rvl

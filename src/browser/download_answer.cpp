#include "browser/download_answer.h"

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

#include "util/ascii_case.h"
#include "browser/downloads.h"
#include "rvl/config.h"
#include "rvl/template.h"
#include "rvl/ui.h"
#include "util/bounded_store.h"
#include "util/log.h"
#include "util/quote.h"
#include "util/short_id.h"
#include "util/size_label.h"
#include "util/texts.h"

namespace rvl::browser {
namespace {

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

}  // namespace

void answerDownload(RvlReq& req, Turn& turn) {
  http::ResponseWriter& w = *req.w;
  const bool proxied = req.r != nullptr && !req.r->proxyUrl.empty();
  turn.release();
  auto file = req.download->finish(sizeLimit(), kDownloadTimeLimit);
  req.download.reset();
  if (!file) {
    std::string line = fmt::format("Unable to download {}: {}", req.url, file.error().message);
    RVL_LOG("{} {}", req.client(), line);
    if (proxied) {
      // Asked for as the file itself: a 500, so that no downloader keeps the page for the file.
      setPageHeaders(w);
      w.writeHeader(500);
    }
    UiParams ui;
    ui.text = fmt::format("<P>{}</P>\n", tmpl::escapeHtml(line));
    printUI(req, ui);
    return;
  }
  auto stored = std::make_shared<const StoredFile>(std::move(*file));
  std::string name = safeName(stored->file.name);
  RVL_LOG("{} Downloaded {} as {}, {} bytes", req.client(), quote(stored->file.url), name, stored->file.size);
  if (proxied) {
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
  printUI(req, ui);
}

void dlServer(http::ResponseWriter& w, const http::Request& r) {
  RVL_LOG("{} File Request for {}", r.remoteAddr, r.path);
  FileEntry entry = files().lookup(r.path).value_or(nullptr);
  if (!entry) {
    // Not found, and said so: a downloader stores what a 200 brings as the file.
    w.setHeader("Content-Type", "text/plain; charset=utf-8");
    w.writeHeader(404);
    w.write(fmt::format("{}{}\n", text::kNoSuchFile, r.path));
    return;
  }
  // The file goes once its window has passed and `entry` has let go of it.
  if (!cfg.noDel && r.method != "HEAD") files().useUp(r.path, refetchWindow());
  streamFile(w, entry->file, r.path.substr(r.path.rfind('/') + 1));
}

}  // namespace rvl::browser

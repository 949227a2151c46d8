/*
 * Runs an HTTP server on its own thread for a test and picks the answer to each request. Patterns
 * given to handle() go to their own handlers; other requests reach serveFallback(), which tries a
 * fixed answer, then the test's handler for "/", then the folder, then not found. Requests and the
 * test share the answers, the counts and the release flag under one mutex; the folder and the "/"
 * handler are read without it, so they must be set before start().
 */
#include "support/fixture_site.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "http/router.h"

namespace rvl::testing {
namespace {

// The lookup is case-sensitive and sees the last extension only: "a.min.js" is found as ".js",
// while "a.PNG" gives an empty string, for which serveFallback() sets no Content-Type.
std::string contentTypeFor(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css"},                  {".js", "text/javascript"},
      {".png", "image/png"},                 {".gif", "image/gif"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},               {".svg", "image/svg+xml"},
      {".txt", "text/plain; charset=utf-8"}, {".json", "application/json"}};
  auto it = kTypes.find(file.extension().string());
  return it == kTypes.end() ? "" : it->second;
}

}  // namespace

FixtureSite::FixtureSite(std::string host) : host_(std::move(host)) {}

FixtureSite::FixtureSite(std::map<std::string, FixtureAnswer> answers)
    : host_("127.0.0.1"), answers_(std::move(answers)) {
  start();
}

FixtureSite::~FixtureSite() {
  // Held handlers first: the shutdown waits for every request that is still being answered.
  release();
  server_.shutdown();
  // The thread uses server_, so it must end before the members go. There is none to join when
  // start() was not called or could not listen.
  if (thread_.joinable()) thread_.join();
}

void FixtureSite::serveFiles(std::filesystem::path root) { root_ = std::filesystem::weakly_canonical(root); }

void FixtureSite::handle(std::string pattern, http::Handler handler) {
  if (pattern == "/") {
    // start() registers "/" for serveFallback(), which calls this handler and does the counting,
    // so it is only stored here.
    rootHandler_ = std::move(handler);
    return;
  }
  server_.handle(std::move(pattern), [this, handler = std::move(handler)](http::ResponseWriter& w, const http::Request& r) {
    count(r.path);
    handler(w, r);
  });
}

void FixtureSite::answer(const std::string& path, FixtureAnswer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

void FixtureSite::start() {
  server_.handle("/", [this](http::ResponseWriter& w, const http::Request& r) { serveFallback(w, r); });
  auto port = server_.listen(host_ + ":0");
  // On failure port_ stays 0 and no thread runs.
  if (!port) return;
  port_ = *port;
  thread_ = std::thread([this] { (void)server_.serve(); });
}

std::string FixtureSite::url(std::string_view path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + std::string(path);
}

int FixtureSite::requests(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(path);
  return it == counts_.end() ? 0 : it->second;
}

bool FixtureSite::hold(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // letGo_ is never reset, so once release() has run this returns true at once; a timeout gives
  // false.
  return released_.wait_for(lock, limit, [this] { return letGo_; });
}

void FixtureSite::release() {
  {
    std::lock_guard lock(mu_);
    letGo_ = true;
  }
  released_.notify_all();
}

void FixtureSite::count(const std::string& path) {
  std::lock_guard lock(mu_);
  ++counts_[path];
}

void FixtureSite::serveFallback(http::ResponseWriter& w, const http::Request& r) {
  count(r.path);
  std::optional<FixtureAnswer> fixed;
  {
    std::lock_guard lock(mu_);
    // Copied, so that mu_ is free again before hold() locks it and answer() may replace the entry
    // meanwhile.
    if (auto it = answers_.find(r.path); it != answers_.end()) fixed = it->second;
  }
  if (fixed) {
    if (fixed->hang) {
      hold();
      return;  // nothing said: the connection ends without an answer
    }
    if (fixed->delay.count() > 0) {
      std::unique_lock lock(mu_);
      released_.wait_for(lock, fixed->delay, [this] { return letGo_; });
    }
    if (!fixed->contentType.empty()) w.setHeader("Content-Type", fixed->contentType);
    if (!fixed->location.empty()) w.setHeader("Location", fixed->location);
    w.setHeader("Cache-Control", "no-store");
    w.writeHeader(fixed->status);
    w.write(fixed->body);
    return;
  }
  if (rootHandler_) {
    rootHandler_(w, r);
    return;
  }
  if (root_.empty()) {
    http::notFound(w, r);
    return;
  }
  // The route table has already cleaned the path, so it cannot climb out of the folder.
  auto file = root_ / std::filesystem::path(r.path).relative_path();
  // relative_path() dropped the leading slash: joining an absolute path would have replaced root_
  // altogether.
  if (std::filesystem::is_directory(file)) file /= "index.html";
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    http::notFound(w, r);
    return;
  }
  std::ostringstream data;
  data << in.rdbuf();
  if (auto type = contentTypeFor(file); !type.empty()) w.setHeader("Content-Type", type);
  w.write(data.str());
}

}  // namespace rvl::testing

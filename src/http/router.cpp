/*
 * Picks the handler for a request from a list of patterns, or answers with a redirect or 404.
 * serve runs its checks in a fixed order: requests for other sites leave first, then unclean paths
 * are redirected, then missing trailing slashes, so match sees only paths in clean form. Redirect
 * targets go through escapePath, which turns '%' into %25 and so expects a path that is already
 * decoded.
 */
#include "http/router.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "util/html_escape.h"

namespace rvl::http {

void Router::handle(std::string pattern, Handler handler) {
  for (auto& route : routes_) {
    if (route.first == pattern) {
      route.second = std::move(handler);
      return;
    }
  }
  routes_.emplace_back(std::move(pattern), std::move(handler));
}

void Router::handleProxy(Handler handler) { proxy_ = std::move(handler); }

bool Router::hasPattern(std::string_view pattern) const {
  return std::ranges::any_of(routes_, [&](const auto& route) { return route.first == pattern; });
}

// Scans the routes and returns a pointer into routes_, which a later handle() may invalidate. With
// "/" and "/map/" registered, "/map/x" hits both and the longer wins; equal lengths cannot tie,
// because handle keeps patterns unique.
const Handler* Router::match(std::string_view path) const {
  const std::pair<std::string, Handler>* best = nullptr;
  for (const auto& route : routes_) {
    const std::string& p = route.first;
    bool hit = p.ends_with('/') ? path.starts_with(p) : path == p;
    if (hit && (best == nullptr || p.size() > best->first.size())) best = &route;
  }
  return best ? &best->second : nullptr;
}

void Router::serve(ResponseWriter& w, const Request& r) const {
  if (!r.proxyUrl.empty()) {
    proxy_ ? proxy_(w, r) : notFound(w, r);
    return;
  }
  std::string query = r.rawQuery.empty() ? "" : "?" + r.rawQuery;
  std::string clean = cleanPath(r.path);
  // cleanPath leaves its own result unchanged, which keeps this redirect from repeating.
  if (clean != r.path) {
    redirect(w, r, escapePath(clean) + query, 301);
    return;
  }
  // /map asks for the subtree /map/ unless a route of its own takes it.
  if (!r.path.ends_with('/') && !hasPattern(r.path) && hasPattern(r.path + "/")) {
    redirect(w, r, escapePath(r.path + "/") + query, 301);
    return;
  }
  if (const Handler* h = match(r.path)) {
    (*h)(w, r);
  } else {
    notFound(w, r);
  }
}

void notFound(ResponseWriter& w, const Request&) {
  w.setHeader("Content-Type", "text/plain; charset=utf-8");
  w.setHeader("X-Content-Type-Options", "nosniff");
  w.writeHeader(404);
  w.write("404 page not found");
}

void redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  w.setHeader("Location", location);
  if (r.method == "GET" || r.method == "HEAD") {
    w.setHeader("Content-Type", "text/html; charset=utf-8");
  }
  w.writeHeader(status);
  if (r.method == "GET") {
    w.write(fmt::format("<a href=\"{}\">Moved Permanently</a>.\n\n", escapeHtml(location)));
  }
}

// Keeps a stack of segments that ".." pops; at the root there is nothing to pop and it is dropped.
// "/a//b/../c/." leaves a and c, and its final "." makes the result "/a/c/".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  // A trailing slash, or a last segment of "." or "..", leaves the path naming a folder.
  bool folder = path.ends_with('/') || path.ends_with("/.") || path.ends_with("/..");
  // One test covers both cases, so "/" does not become "//".
  if (out.empty() || folder) out += '/';
  return out;
}

std::string escapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // '?' is not in the list: "/a?b" becomes "/a%3Fb", so "b" is not read as a query.
    if (std::isalnum(c) || std::string_view("-._~/!$&'()*+,;=:@").find(c) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace rvl::http

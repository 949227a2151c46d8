#pragma once
// The route table. A pattern that ends in '/' takes every path that begins with it, any other
// pattern only its own path; the longest matching pattern wins. A request for a slash pattern's
// path without the slash (/map) is redirected (301) to the pattern (/map/), and a path with
// "." or ".." segments or doubled slashes to its clean form. Anything else gets 404. A request
// in proxy form for another site (Request::proxyUrl) goes to the proxy handler, whatever its path.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http.h"

namespace rvl::http {

class Router {
 public:
  // Adds a route; a later route with the same pattern replaces the earlier one.
  void handle(std::string pattern, Handler handler);
  // Sets the handler of requests for other sites; without one they get 404.
  void handleProxy(Handler handler);

  // Runs the handler that the request's path selects.
  void serve(ResponseWriter& w, const Request& r) const;

 private:
  const Handler* match(std::string_view path) const;
  bool hasPattern(std::string_view pattern) const;

  std::vector<std::pair<std::string, Handler>> routes_;
  Handler proxy_;
};

// The standard not-found answer: status 404, body "404 page not found".
void notFound(ResponseWriter& w, const Request& r);

// A redirect to `location` with `status` (301, 302, ...), with a short link for browsers that
// do not follow it.
void redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);

// `path` with "." and ".." resolved and repeated slashes collapsed; keeps a trailing slash.
std::string cleanPath(std::string_view path);

// `path` with the bytes that may not stand in a URL path percent-encoded.
std::string escapePath(std::string_view path);

}  // namespace rvl::http

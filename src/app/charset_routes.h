#pragma once
// The routes that answer with pages, wrapped so that every byte of their answers, the UI page and
// the error pages among them, reaches the client in its own character set (http/charset_writer.h).

#include "http/http.h"

namespace rvl {

// The page route: the charset setting comes with the request's form.
http::Handler pagesInClientCharset(http::Handler pages);

// The image-map route: a click carries no form, so the setting is the one filed with the map.
http::Handler mapsInClientCharset(http::Handler maps);

// Pages asked for through the proxy setting: the client's Accept-Charset alone.
http::Handler proxyInClientCharset(http::Handler proxy);

}  // namespace rvl

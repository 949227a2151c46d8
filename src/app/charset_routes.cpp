/*
 * Wraps route handlers so that their output passes through a CharsetWriter on its way to the
 * client. The three public wrappers share inClientCharset() and differ only in where the charset
 * setting comes from: the form, the filed map or nowhere.
 */
#include "app/charset_routes.h"

#include <functional>
#include <string>
#include <utility>

#include "http/charset_writer.h"
#include "ismap/stores.h"
#include "ui/answer_charset.h"
#include "ui/form.h"

namespace rvl {
namespace {

using SettingOf = std::function<std::string(const http::Request&)>;

// The setting is looked up for each request before the handler runs; finish() must follow the
// handler, once its whole answer has been written.
http::Handler inClientCharset(http::Handler handler, SettingOf settingOf) {
  return [handler = std::move(handler), settingOf = std::move(settingOf)](http::ResponseWriter& w,
                                                                          const http::Request& r) {
    http::CharsetWriter encoded(w, requestCharset(r, settingOf(r)));
    handler(encoded, r);
    encoded.finish();
  };
}

}  // namespace

http::Handler pagesInClientCharset(http::Handler pages) {
  return inClientCharset(std::move(pages),
                         [](const http::Request& r) { return formValue(requestForm(r), kCharsetKey); });
}

// A path with no filed map yields an empty setting, just as for proxy requests.
http::Handler mapsInClientCharset(http::Handler maps) {
  return inClientCharset(std::move(maps), [](const http::Request& r) {
    auto filed = clickMaps.lookup(r.path);
    return filed ? filed->charset : std::string();
  });
}

http::Handler proxyInClientCharset(http::Handler proxy) {
  return inClientCharset(std::move(proxy), [](const http::Request&) { return std::string(); });
}

}  // namespace rvl

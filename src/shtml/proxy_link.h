#pragma once
// Addresses that keep the old browser inside the proxy in html mode and the reader view.

#include <cstdint>
#include <string>
#include <string_view>

namespace rvl::shtml {

// "/?m=<mode>&t=<imgType>&s=<maxSize>&url=<dest form-escaped>", and "&cs=<charset>" when a charset
// setting is given: following it asks the proxy for dest in the same text mode ("html", or "read"
// for the reader view) with the same image type, maximum image size and charset setting.
std::string proxyLink(std::string_view dest, std::string_view mode, std::string_view imgType, std::int64_t maxSize,
                      std::string_view charset = {});

// The link to `dest` for a browser that uses the proxy as its HTTP proxy: the plain http://
// address of the target, so that following it comes through the proxy setting again. An https://
// target is written with http:// and its host remembered as speaking HTTPS (shtml/https_hosts.h);
// other schemes stay as they are.
std::string plainLink(std::string_view dest);

// The store key of a page image: id + "." + the extension of imgType ("zif" images are GIF files).
std::string imageKey(std::string_view id, std::string_view imgType);

}  // namespace rvl::shtml

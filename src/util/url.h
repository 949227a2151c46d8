#pragma once
// Web addresses: parsing into parts and resolving a reference against a base the way a browser
// does for http and https pages (RFC 3986 with the browser's leniencies: surrounding blanks
// trimmed, tabs and newlines dropped, backslashes taken as slashes, host in lower case, default
// port dropped, dot segments removed, unsafe characters percent-encoded).

#include <optional>
#include <string>
#include <string_view>

namespace rvl::url {

// For http and https every part is filled; any other scheme keeps everything after its colon,
// untouched, in `path`.
struct Url {
  std::string scheme;    // lower case, without ':'
  std::string host;      // lower case; empty when there is no authority
  std::string port;      // empty when absent or the scheme's default
  std::string userinfo;  // without '@'
  std::string path;      // "/" at least for http and https
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // The address written out again, e.g. "http://h:81/p?q#f".
  std::string str() const;
};

// A host as a socket library takes it: an IPv6 address without its brackets ("[::1]" -> "::1");
// anything else unchanged.
std::string_view bareHost(std::string_view host);

// Parses an absolute address. Any scheme is accepted; http and https need a host. Returns nothing
// for a relative reference or an address a browser would reject.
std::optional<Url> parse(std::string_view address);

// Resolves `ref` against the absolute http(s) address `base`. A reference with a scheme of its
// own other than http/https (data:, mailto:, ...) comes back unchanged apart from trimming.
// Returns nothing when `base` is not an absolute http(s) address or the result is not valid.
std::optional<std::string> resolve(std::string_view base, std::string_view ref);
// The same against a base parsed once; `base` must be an http(s) address from parse().
std::optional<std::string> resolve(const Url& base, std::string_view ref);

}  // namespace rvl::url

#pragma once
// HTTP Basic authentication as old browsers speak it: the credentials of an Authorization or
// Proxy-Authorization header, and the challenge that asks for them.

#include <optional>
#include <string>
#include <string_view>

namespace rvl {

struct Credentials {
  std::string name;
  std::string password;
};

// The name and password of a header value "Basic <base64 of name:password>" (the scheme in any
// case); nothing for another scheme, bad Base64 or a decoded text without a colon. The password
// may hold colons; the name cannot.
std::optional<Credentials> parseBasic(std::string_view headerValue);

// The challenge's header value, naming the realm the browser shows at its password prompt.
std::string basicChallenge(std::string_view realm);

}  // namespace rvl

/*
 * Takes a Basic header value apart in steps (scheme, Base64, first colon), giving up with nothing
 * at the first that fails, and formats the matching challenge.
 */
#include "http/basic_auth.h"

#include <fmt/format.h>

#include "util/ascii_case.h"
#include "util/base64.h"

namespace rvl {

std::optional<Credentials> parseBasic(std::string_view value) {
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  value = trim(value);
  constexpr std::string_view kScheme = "basic";
  // The size test comes first so that the character after the scheme exists; it must be a blank,
  // which rejects "basicabc".
  if (value.size() <= kScheme.size() || !equalsIgnoringCase(value.substr(0, kScheme.size()), kScheme) ||
      (value[kScheme.size()] != ' ' && value[kScheme.size()] != '\t')) {
    return std::nullopt;
  }
  auto decoded = base64::decode(trim(value.substr(kScheme.size())));
  if (!decoded) return std::nullopt;
  // Splitting at the first colon turns "ann:a:b" into "ann" and "a:b".
  auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string basicChallenge(std::string_view realm) { return fmt::format("Basic realm=\"{}\"", realm); }

}  // namespace rvl

/*
 * Turns a list of networks into records of address family, bytes and prefix length, and tests
 * clients against them. Both parse and allows send addresses through unmapped and bytesOf, so that
 * the two sides are compared in the same form. A list that was never parsed holds no network and
 * allows nobody.
 */
#include "http/allow_list.h"

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace rvl {
namespace {

namespace ip = boost::asio::ip;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

ip::address unmapped(const ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

std::array<std::uint8_t, 16> bytesOf(const ip::address& a) {
  std::array<std::uint8_t, 16> out{};
  if (a.is_v4()) {
    auto b = a.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), out.begin());
  } else {
    out = a.to_v6().to_bytes();
  }
  return out;
}

bool prefixMatches(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b,
                   unsigned prefix) {
  unsigned whole = prefix / 8;
  if (!std::equal(a.begin(), a.begin() + whole, b.begin())) return false;
  unsigned rest = prefix % 8;
  // Returning here also keeps a[whole] in range: a prefix of 128 gives whole = 16, one past the
  // last byte.
  if (rest == 0) return true;
  auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

Result<AllowList> AllowList::parse(std::string_view text) {
  AllowList list;
  if (trim(text) == "any") {
    list.any_ = true;
    return list;
  }
  std::size_t start = 0;
  // The <= gives a trailing comma, or an empty text, one last round with an empty entry, which is
  // then rejected.
  while (start <= text.size()) {
    std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view entry = trim(text.substr(start, comma - start));
    start = comma + 1;
    auto bad = [&](std::string_view why) {
      return fail(fmt::format("network \"{}\": {}", entry, why));
    };
    if (entry.empty()) return bad("empty entry");
    std::string_view addrText = entry.substr(0, entry.find('/'));
    boost::system::error_code ec;
    ip::address addr = unmapped(ip::make_address(std::string(addrText), ec));
    if (ec) return bad("not an IP address");
    Network net;
    net.v6 = addr.is_v6();
    net.bytes = bytesOf(addr);
    unsigned maxPrefix = net.v6 ? 128 : 32;
    net.prefix = maxPrefix;
    if (addrText.size() < entry.size()) {
      std::string_view len = entry.substr(addrText.size() + 1);
      auto res = std::from_chars(len.data(), len.data() + len.size(), net.prefix);
      // std::from_chars stops at the first character that is no digit; the check of res.ptr
      // refuses "24x".
      if (len.empty() || res.ec != std::errc() || res.ptr != len.data() + len.size() ||
          net.prefix > maxPrefix) {
        return bad(fmt::format("prefix length must be 0 to {}", maxPrefix));
      }
    }
    list.networks_.push_back(net);
  }
  return list;
}

bool AllowList::allows(const ip::address& client) const {
  if (any_) return true;
  ip::address a = unmapped(client);
  auto bytes = bytesOf(a);
  return std::ranges::any_of(networks_, [&](const Network& n) {
    // Without the family test an IPv6 address could match an IPv4 network through its first four
    // bytes.
    return n.v6 == a.is_v6() && prefixMatches(bytes, n.bytes, n.prefix);
  });
}

}  // namespace rvl

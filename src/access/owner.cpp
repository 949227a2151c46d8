#include "access/owner.h"

#include <boost/asio/ip/address.hpp>

#include <memory>

#include "http/allow_list.h"
#include "http/page_requests.h"
#include "util/url.h"

namespace rvl {
namespace {

// Written once during start-up, read without locks afterwards; null: nobody is the owner.
std::unique_ptr<const AllowList> admins;

// The address part of the peer's "host:port" or "[v6]:port".
bool peerIsAdmin(std::string_view peer) {
  std::string_view host = url::bareHost(peer.substr(0, peer.rfind(':')));
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && admins->allows(address);
}

}  // namespace

Status setAdminNetworks(std::string_view text) {
  if (text == "none") {
    admins.reset();
    return {};
  }
  RVL_TRY(list, AllowList::parse(text));
  admins = std::make_unique<const AllowList>(std::move(list));
  return {};
}

std::string notOwnerBecause(const http::Request& r) {
  if (!admins) return "nobody may over HTTP (-admin none)";
  if (!peerIsAdmin(r.remoteAddr)) return "not in the networks of -admin";
  if (r.proxyForm) return "sent in proxy form, as any page's link can be";
  if (sentByAPage(r)) return "asked for by a web page";
  return {};
}

}  // namespace rvl

#pragma once
// The owner of this RVL: the one client that may stop it (/shutdown/) and see its settings
// (/about/). Everyone else in -allow uses it, but a service shared by several people must not be
// stoppable by any of them. A request is the owner's when all of these hold:
//  - its client's address is in the -admin networks (default: this machine's loopback); with
//    -accounts every request that gets this far has signed in, so any account signed in from
//    those networks is the owner, while no account is the owner from elsewhere;
//  - it came in origin form: an absolute-form target comes through an old browser's proxy
//    setting, where any link on any page shown sends it, so it is never the owner's;
//  - it was not sent by a page in a browser of today (http/page_requests.h), such as the one RVL
//    drives.
//
//   if (Status set = setAdminNetworks(cfg.admin); !set) ...fatal...
//   if (std::string why = notOwnerBecause(r); !why.empty()) ...refuse, logging why...

#include <string>
#include <string_view>

#include "http/http.h"
#include "util/error.h"

namespace rvl {

inline constexpr const char* kDefaultAdmin = "127.0.0.0/8,::1/128";

// Sets the owner's networks from a list as -allow reads it, "any" (every client served) or
// "none" (nobody: RVL then stops only on a signal). Call once before serving; until then nobody
// is the owner. Fails, changing nothing, on a list that does not read.
Status setAdminNetworks(std::string_view text);

// Why `r` is not the owner's, in a few words for the log; empty when it is.
std::string notOwnerBecause(const http::Request& r);

inline bool isOwner(const http::Request& r) { return notOwnerBecause(r).empty(); }

}  // namespace rvl

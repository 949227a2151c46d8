/*
 * Checks who counts as the owner from a request's peer address, proxy form and headers. The -admin
 * list is state kept between calls, so each test sets its own before asking.
 */
#include "access/owner.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

http::Request from(std::string peer, bool proxyForm = false,
                   std::vector<std::pair<std::string, std::string>> headers = {}) {
  http::Request r;
  r.remoteAddr = std::move(peer);
  r.proxyForm = proxyForm;
  r.headers = std::move(headers);
  return r;
}

// Header names match whole and in any case: "ORIGIN" refuses, "Originator" does not. Proxy form
// refuses even under "any".
TEST(Owner, AddressFormAndHeadersDecide) {
  struct Case {
    const char* admin;
    http::Request request;
    const char* why;  // empty: the owner's
  } cases[] = {
      {kDefaultAdmin, from("127.0.0.1:40000"), ""},
      {kDefaultAdmin, from("127.9.9.9:1"), ""},
      {kDefaultAdmin, from("[::1]:40000"), ""},
      {kDefaultAdmin, from("192.168.1.5:40000"), "not in the networks of -admin"},
      {kDefaultAdmin, from("[fe80::1%2]:40000"), "not in the networks of -admin"},
      {kDefaultAdmin, from("127.0.0.1:40000", true), "sent in proxy form"},
      {kDefaultAdmin, from("127.0.0.1:40000", false, {{"sec-fetch-site", "same-origin"}}), "asked for by a web page"},
      {kDefaultAdmin, from("127.0.0.1:40000", false, {{"ORIGIN", "null"}}), "asked for by a web page"},
      {kDefaultAdmin, from("127.0.0.1:40000", false, {{"Originator", "x"}}), ""},
      {"127.0.0.1", from("127.0.0.2:40000"), "not in the networks of -admin"},
      {"192.168.1.0/24", from("192.168.1.77:40000"), ""},
      {"any", from("203.0.113.9:40000"), ""},
      {"any", from("203.0.113.9:40000", true), "sent in proxy form"},
      {"none", from("127.0.0.1:40000"), "nobody may over HTTP (-admin none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.admin) + " " + c.request.remoteAddr);
    ASSERT_TRUE(setAdminNetworks(c.admin));
    std::string why = notOwnerBecause(c.request);
    EXPECT_TRUE(why.starts_with(c.why)) << why;
    // Every string starts with an empty one, so for an owner's row the check above would pass on
    // any refusal; this one catches it.
    EXPECT_EQ(why.empty(), std::string_view(c.why).empty()) << why;
  }
}

TEST(Owner, BadListChangesNothing) {
  ASSERT_TRUE(setAdminNetworks("127.0.0.1"));
  // An IPv4 prefix has at most 32 bits, so /33 cannot be read.
  auto bad = setAdminNetworks("10.0.0.0/33");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("10.0.0.0/33"), std::string::npos) << bad.error().message;
  EXPECT_TRUE(isOwner(from("127.0.0.1:1")));
  EXPECT_FALSE(isOwner(from("127.0.0.2:1")));
}

}  // namespace
}  // namespace rvl

/*
 * Checks how references resolve against a base address and how a single address splits into parts.
 * The first test sends each table row through rvl::url::resolve and compares the answer with the
 * exact text wanted, or with no result at all. The second calls rvl::url::parse directly, reads
 * the fields and then the address put together again from them.
 */
#include "util/url.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* base;
  const char* ref;
  const char* want;  // nullptr: no result
};

TEST(UrlResolve, ResolvesLikeABrowser) {
  // In "../../../x" against /docs/p.html, p.html drops away, the first ".." removes docs and the
  // other two find nothing left to remove, giving /x. "http:b" repeats the base's scheme and reads
  // as a relative path, while "https:b" changes it, so b becomes the host.
  const Case cases[] = {
      {"http://h/docs/p.html", "img/a.png", "http://h/docs/img/a.png"},
      {"http://h/docs/p.html", "./img/a.png", "http://h/docs/img/a.png"},
      {"http://h/docs/p.html", "../up.html", "http://h/up.html"},
      {"http://h/docs/p.html", "../../../x", "http://h/x"},
      {"http://h/docs/p.html", "/about", "http://h/about"},
      {"http://h/docs/p.html", "?q=1", "http://h/docs/p.html?q=1"},
      {"http://h/docs/p.html?old", "#frag", "http://h/docs/p.html?old#frag"},
      {"http://h/docs/p.html#top", "", "http://h/docs/p.html"},
      {"http://h/docs/p.html", "//cdn.example/x.png", "http://cdn.example/x.png"},
      {"https://h/docs/p.html", "//cdn.example/x.png", "https://cdn.example/x.png"},
      {"https://h/docs/p.html", "img/a.png", "https://h/docs/img/a.png"},
      {"https://h/", "http://other/", "http://other/"},
      {"http://h/a/", "b/../c/./d", "http://h/a/c/d"},
      {"http://h/a/b", "..", "http://h/"},
      {"http://h/a/b/", ".", "http://h/a/b/"},
      {"http://h/a", "  b c \n", "http://h/b%20c"},
      {"http://h/a", "x\\y", "http://h/x/y"},
      {"http://h/a", "http:b", "http://h/b"},
      {"http://h/a", "https:b", "https://b/"},
      {"http://h/a", "HTTP://EXAMPLE.COM:80/Path", "http://example.com/Path"},
      {"http://h/a", "https://e.com:443", "https://e.com/"},
      {"http://h/a", "https://e.com:8443/", "https://e.com:8443/"},
      {"http://h/a", "/caf\xC3\xA9?\xC3\xA9#\xC3\xA9", "http://h/caf%C3%A9?%C3%A9#%C3%A9"},
      {"http://h/a", "/%7Euser", "http://h/%7Euser"},
      {"http://h:8080/a/b", "c", "http://h:8080/a/c"},
      {"http://u:p@h/a", "b", "http://u:p@h/b"},
      {"http://h/a", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"http://h/a", "mailto:x@y", "mailto:x@y"},
      {"http://h/a", "http://", nullptr},
      {"http://h/a", "http://bad host/", nullptr},
      {"http://h/a", "http://h:99999/", nullptr},
      {"data:text/html,x", "a", nullptr},
      {"not an address", "a", nullptr},
  };
  for (const Case& c : cases) {
    auto got = rvl::url::resolve(c.base, c.ref);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.base << " + " << c.ref << " gave " << got.value_or("");
    } else {
      EXPECT_EQ(got.value_or("<none>"), c.want) << c.base << " + " << c.ref;
    }
  }
}

TEST(UrlParse, SplitsAnAddress) {
  // One input exercises several rules: outer spaces go, scheme and host turn lowercase, "/a/../b"
  // shrinks to "/b", and 8443 stays because it is not the https default.
  auto u = rvl::url::parse(" HTTPS://Example.COM:8443/a/../b?x=1#f ");
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, "8443");
  EXPECT_EQ(u->path, "/b");
  EXPECT_EQ(u->query.value_or("-"), "x=1");
  EXPECT_EQ(u->fragment.value_or("-"), "f");
  EXPECT_EQ(u->str(), "https://example.com:8443/b?x=1#f");
  // Without a base, an address needs its own scheme; a bare host name does not count as one.
  EXPECT_FALSE(rvl::url::parse("/relative").has_value());
  EXPECT_FALSE(rvl::url::parse("example.com/a").has_value());
  auto ipv6 = rvl::url::parse("http://[::1]:81/");
  ASSERT_TRUE(ipv6.has_value());
  // The brackets stay part of the host, which keeps the colons inside them apart from the one
  // before the port.
  EXPECT_EQ(ipv6->host, "[::1]");
  EXPECT_EQ(ipv6->port, "81");
}

}  // namespace

/*
 * Checks how HttpsHosts turns https addresses into plain ones and back. plainAddress and noteHttps
 * make it remember a host, and fetchAddress then answers with https for that host. The steps of
 * the first test share one object, so their order matters.
 */
#include "shtml/https_hosts.h"

#include <gtest/gtest.h>

namespace rvl {
namespace {

TEST(HttpsHosts, PlainAddressesOfHttpsHostsAreFetchedOverHttps) {
  HttpsHosts hosts;
  // Nothing is noted yet, so the address comes back unchanged; the next call is what notes
  // a.example.
  EXPECT_EQ(hosts.fetchAddress("http://a.example/x"), "http://a.example/x");
  EXPECT_EQ(hosts.plainAddress("https://A.example/x?y=1"), "http://A.example/x?y=1");
  EXPECT_EQ(hosts.plainAddress("http://b.example/"), "http://b.example/");
  EXPECT_EQ(hosts.plainAddress("mailto:me@a.example"), "mailto:me@a.example");
  // Case, credentials and the default port do not make another host; another port does.
  EXPECT_EQ(hosts.fetchAddress("http://a.EXAMPLE/z"), "https://a.EXAMPLE/z");
  // The :80 has to go along with the scheme, as it is the default port of http only; the
  // credentials stay.
  EXPECT_EQ(hosts.fetchAddress("HTTP://u@a.example:80/"), "https://u@a.example/");
  EXPECT_EQ(hosts.fetchAddress("http://a.example:8080/"), "http://a.example:8080/");
  EXPECT_EQ(hosts.fetchAddress("http://b.example/"), "http://b.example/");
  hosts.noteHttps("https://c.example:8443/landed");
  // An http address notes nothing, as the d.example check below shows.
  hosts.noteHttps("http://d.example/");
  EXPECT_EQ(hosts.fetchAddress("http://c.example:8443/p"), "https://c.example:8443/p");
  EXPECT_EQ(hosts.fetchAddress("http://d.example/"), "http://d.example/");
  EXPECT_EQ(hosts.fetchAddress("https://e.example/"), "https://e.example/");
}

TEST(HttpsHosts, OldestAreForgottenPastTheBound) {
  HttpsHosts hosts;
  // Notes kMaxHosts + 1 hosts, one past the bound, so h0 alone is dropped and h1 is the oldest one
  // left.
  for (std::size_t i = 0; i <= HttpsHosts::kMaxHosts; ++i) {
    hosts.noteHttps("https://h" + std::to_string(i) + ".example/");
  }
  EXPECT_EQ(hosts.fetchAddress("http://h0.example/"), "http://h0.example/");
  EXPECT_EQ(hosts.fetchAddress("http://h1.example/"), "https://h1.example/");
}

}  // namespace
}  // namespace rvl

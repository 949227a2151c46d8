// Which addresses reach the proxy itself, for the two ways it listens.
#include <gtest/gtest.h>

#include <string>

#include "util/own_address.h"

namespace rvl::own {
namespace {

// One address and whether isOwnUrl must take it for the proxy's own.
struct Case {
  const char* address;
  bool own;
};

// Takes a begin and end pointer so that tables of different lengths can share it; a failure prints
// the address concerned.
void expectCases(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) EXPECT_EQ(isOwnUrl(c->address), c->own) << c->address;
}

TEST(OwnAddress, AllInterfaces) {
  // isOwnUrl answers by what was set here last, so each test sets its own address before checking.
  // The empty host stands for all interfaces, which makes every loopback form in the table count,
  // provided the port is 8080.
  setListenAddress("", 8080);
  const Case cases[] = {
      {"http://127.0.0.1:8080/shutdown/", true},
      {"http://127.1:8080/", true},        // the short form browsers accept
      {"http://2130706433:8080/", true},   // 127.0.0.1 as one number
      {"http://127.0.0.2:8080/", true},
      {"http://localhost:8080/x", true},
      {"http://LOCALHOST:8080/x", true},
      {"http://rvl.localhost:8080/x", true},
      {"http://[::1]:8080/", true},
      {"http://[::ffff:127.0.0.1]:8080/", true},
      {"http://0.0.0.0:8080/", true},
      {"http://127.0.0.1:8081/", false},
      {"http://127.0.0.1/", false},
      {"https://127.0.0.1:8080/", true},
      {"http://example.org:8080/", false},
      {"http://192.0.2.1:8080/", false},
      {"ftp://127.0.0.1:8080/", false},
      {"not an address", false},
  };
  expectCases(std::begin(cases), std::end(cases));
}

TEST(OwnAddress, OneInterfaceAndDefaultPort) {
  // With port 80 an http address needs no port to match, while https without one means 443 and
  // does not.
  setListenAddress("127.0.0.1", 80);
  const Case cases[] = {
      {"http://127.0.0.1/", true},
      {"http://localhost/", true},
      {"http://127.0.0.2/", false},  // another loopback address: nothing listens there
      {"https://127.0.0.1/", false},  // port 443
      {"http://[::1]/", false},
  };
  expectCases(std::begin(cases), std::end(cases));
}

}  // namespace
}  // namespace rvl::own

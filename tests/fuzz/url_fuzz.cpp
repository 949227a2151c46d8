// Web addresses: parsing, and resolving a reference (after the first newline) against a base.
#include "util/url.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const std::string_view base = in.until('\n');
  const std::string_view ref = in.rest();

  if (auto parsed = rvl::url::parse(base)) {
    // What parse writes out is an address it reads back the same way.
    const std::string written = parsed->str();
    auto again = rvl::url::parse(written);
    if (!again || again->str() != written) std::abort();
  }
  if (auto resolved = rvl::url::resolve(base, ref)) {
    // Resolving is settled: a resolved http(s) address resolves to itself.
    if (auto target = rvl::url::parse(*resolved); target && (target->scheme == "http" || target->scheme == "https")) {
      auto twice = rvl::url::resolve(*resolved, *resolved);
      if (!twice || *twice != *resolved) std::abort();
    }
  }
  return 0;
}

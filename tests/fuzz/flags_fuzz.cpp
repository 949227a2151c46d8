// The command line: flags split at NUL bytes, the -g geometry and durations.
#include "config/flags.h"
#include "config/geometry.h"
#include "util/duration.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  std::vector<std::string> args{"rvl"};
  std::string_view all = in.rest();
  while (!all.empty()) {
    const size_t at = all.find('\0');
    args.emplace_back(all.substr(0, at));
    all = at == std::string_view::npos ? std::string_view() : all.substr(at + 1);
  }

  rvl::Config config;
  if (auto parsed = rvl::parseFlags(args, config); !parsed && parsed.error().status != 0 && parsed.error().status != 2)
    std::abort();
  for (size_t i = 1; i < args.size(); ++i) {
    (void)rvl::parseGeom(args[i]);
    // A duration written out reads back as the same duration.
    if (auto d = rvl::parseDuration(args[i])) {
      auto again = rvl::parseDuration(rvl::formatDuration(*d));
      if (!again || *again != *d) std::abort();
    }
  }
  (void)rvl::parseGeom(config.fgeom);
  return 0;
}

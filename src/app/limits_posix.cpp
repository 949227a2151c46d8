// Descriptor limits and heap trimming on POSIX systems (heap trimming with the GNU C library).
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/limits.h"
#include "store/bounded_store.h"
#include "util/log.h"

namespace rvl {

namespace {

// Descriptors kept for the program itself: the listener, the browser's pipes and DevTools
// connection, the log, the signal pipe, the libraries' own.
constexpr std::uint64_t kReserved = 64;
constexpr std::size_t kMostConnections = 4096;
constexpr auto kHousekeepingPeriod = std::chrono::seconds(5);

}  // namespace

std::size_t connectionCapFor(std::uint64_t openFileLimit) {
  std::uint64_t spare = openFileLimit > kReserved ? openFileLimit - kReserved : 0;
  return std::clamp<std::size_t>(static_cast<std::size_t>(spare / 2), 1, kMostConnections);
}

std::size_t connectionsPerAddressFor(std::size_t cap) {
  return std::max(cap / 4, std::min<std::size_t>(cap, 16));
}

std::size_t connectionCap(std::int64_t requested) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  std::uint64_t limit = files.rlim_cur == RLIM_INFINITY ? UINT64_MAX : files.rlim_cur;
  std::size_t cap = requested > 0 ? static_cast<std::size_t>(requested) : connectionCapFor(limit);
  RVL_LOG("Connection cap: {} (open-file limit {})", cap, limit);
  return cap;
}

void startHousekeeping(const http::Server& server) {
  auto keep = [&server] {
    std::uint64_t lastClosed = 0;
    for (;;) {
      std::this_thread::sleep_for(kHousekeepingPeriod);
      // A failed round is logged and the next one tried: the proxy must not stop over it.
      try {
        std::size_t freed = processLedger().sweep();
        std::uint64_t closed = server.closedConnections();
        // Freed pictures and the buffers of finished requests stay with the allocator (in many
        // per-thread arenas) unless handed back; after a burst that would keep the memory high.
        if (freed > 0 || closed != lastClosed) {
#if defined(__GLIBC__)
          ::malloc_trim(0);
#endif
        }
        lastClosed = closed;
      } catch (const std::exception& e) {
        RVL_LOG("Housekeeping failed: {}", e.what());
      }
    }
  };
  try {
    std::thread(keep).detach();
  } catch (const std::system_error& e) {
    RVL_FATAL("Unable to start housekeeping: {}", e.what());
  }
}

}  // namespace rvl

// The signal watcher on POSIX systems. The handler only writes a byte into a pipe (all it may
// safely do); the watcher thread reads it and starts the stop sequence on a thread of its own, so
// that it can still read a second signal while the first stop waits for running requests.
// Signals stay unblocked, so child processes such as the browser inherit a normal signal mask.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "app/exit.h"
#include "app/stop.h"
#include "util/log.h"
#include "util/thread_entry.h"

namespace rvl {
namespace {

int wakePipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  [[maybe_unused]] auto n = ::write(wakePipe[1], &byte, 1);
}

// The stop sequence on its own thread: it ends the process whatever escapes it.
void stopOnSignalGuarded() {
  runGuarded("The stop on a signal", stopOnSignal);
  exitProcess(1);
}

void watch() {
  bool stopping = false;
  for (;;) {
    char byte;
    if (::read(wakePipe[0], &byte, 1) != 1) continue;
    // One signal's handling that fails leaves the watcher there for the next one.
    runGuarded("Handling a signal", [&stopping] {
      RVL_LOG("Interrupt - shutting down.");
      if (stopping) stopOnSignalGuarded();  // the second signal: no more waiting for requests
      stopping = true;
      try {
        std::thread(stopOnSignalGuarded).detach();
      } catch (const std::system_error&) {
        stopOnSignalGuarded();
      }
    });
  }
}

}  // namespace

void startSignalWatcher() {
  if (::pipe2(wakePipe, O_CLOEXEC) != 0) RVL_FATAL("Unable to watch for signals: pipe failed");
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  try {
    std::thread(watch).detach();
  } catch (const std::system_error& e) {
    RVL_FATAL("Unable to watch for signals: {}", e.what());
  }
}

}  // namespace rvl

#pragma once
// Ending the process from any thread. Several stop paths may race to the end (the signal
// watcher, the shutdown route, the server returning); the first one exits, the others wait.
// Exiting flushes the standard streams and runs no static destructors.

namespace rvl {

[[noreturn]] void exitProcess(int status);

}  // namespace rvl

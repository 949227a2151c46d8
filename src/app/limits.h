#pragma once
// Resource limits taken at start-up, and the housekeeping that keeps memory bounded afterwards.

#include <cstddef>
#include <cstdint>

#include "http/http_server.h"

namespace rvl {

// Raises the process's open-file limit to its hard limit and returns the cap on concurrent
// connections: `requested` when positive, else half of what the limit leaves after a reserve for
// the program itself (each connection's socket, plus one descriptor its request may open), at
// most 4096. Logs the cap and the limit it came from.
std::size_t connectionCap(std::int64_t requested);

// The cap on connections for a given open-file limit (see connectionCap).
std::size_t connectionCapFor(std::uint64_t openFileLimit);

// How many of `cap` connections one client address may hold: a quarter, but never fewer than an
// old browser opens to one server over two windows (16, or the whole cap when that is smaller),
// so that one client holding idle connections leaves room for the others.
std::size_t connectionsPerAddressFor(std::size_t cap);

// Starts the thread that, every few seconds, frees the stores' expired entries and, after
// connections closed or entries were freed, hands free heap memory back to the system.
void startHousekeeping(const http::Server& server);

}  // namespace rvl

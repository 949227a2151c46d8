// A stand-in for the image worker that answers every request with the bytes of the file named by
// RVL_FUZZ_REPLY, whatever they are, and then ends: the fuzz target worker_reply feeds the proxy's
// side of the pipe with it.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "imaging/worker_protocol.h"

namespace {

bool readExactly(std::uint8_t* into, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(0, into, size);
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  // The request: its header, whose last field is the length of the file that follows.
  std::array<std::uint8_t, rvl::imaging::kRequestHeaderSize> header{};
  if (!readExactly(header.data(), header.size())) return 1;
  std::uint64_t left = 0;
  std::memcpy(&left, header.data() + header.size() - sizeof left, sizeof left);
  std::array<std::uint8_t, 4096> skip{};
  while (left > 0) {
    std::size_t part = left < skip.size() ? static_cast<std::size_t>(left) : skip.size();
    if (!readExactly(skip.data(), part)) return 1;
    left -= part;
  }
  const char* path = std::getenv("RVL_FUZZ_REPLY");
  if (path == nullptr) return 1;
  std::ifstream in(path, std::ios::binary);
  const std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t sent = 0; sent < reply.size();) {
    ssize_t n = ::write(1, reply.data() + sent, reply.size() - sent);
    if (n <= 0) return 1;
    sent += static_cast<std::size_t>(n);
  }
  // At once: the proxy reads the end of the reply when this process is gone.
  ::_exit(0);
}

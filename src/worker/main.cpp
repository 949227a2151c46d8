// rvl-worker: turns files from outside into pixels for the proxy, in a process of its own, so that
// a decoder that aborts, spins or eats memory costs this process and one image, not the proxy.
// The proxy starts it (imaging/image_worker.h) beside itself; it reads requests on standard
// input and answers each on standard output (imaging/worker_protocol.h) until the input ends.
//
//   rvl-worker ADDRESS_SPACE_BYTES CPU_SECONDS_PER_FILE
//
// Before reading anything it caps its memory and confines itself (worker/sandbox.h); it gives
// itself CPU_SECONDS_PER_FILE of CPU time for each file and dies of SIGXCPU past that.

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "imaging/worker_protocol.h"
#include "worker/decode.h"
#include "worker/sandbox.h"

namespace {

using namespace rvl;

// Reads exactly `size` bytes; false at the end of input or on an error.
bool readAll(void* into, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(into);
  while (size > 0) {
    ssize_t got = ::read(STDIN_FILENO, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeAll(const void* from, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(from);
  while (size > 0) {
    ssize_t put = ::write(STDOUT_FILENO, p, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool answer(const Result<imaging::Image>& image) {
  if (image) {
    const imaging::WorkerReply reply{imaging::ReplyStatus::pixels, static_cast<std::uint32_t>(image->width),
                                     static_cast<std::uint32_t>(image->height)};
    const auto header = imaging::packReply(reply);
    return writeAll(header.data(), header.size()) && writeAll(image->pixels.get(), image->byteSize());
  }
  std::string_view text = image.error().message;
  text = text.substr(0, imaging::kMostErrorBytes);
  const auto header = imaging::packReply({imaging::ReplyStatus::refused, static_cast<std::uint32_t>(text.size()), 0});
  return writeAll(header.data(), header.size()) && writeAll(text.data(), text.size());
}

bool parse(const char* arg, std::uint64_t& value) {
  std::string_view s(arg);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && value > 0;
}

int quit(std::string_view why) {
  std::fprintf(stderr, "rvl-worker: %.*s\n", static_cast<int>(why.size()), why.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t addressSpace = 0, cpuSeconds = 0;
  if (argc != 3 || !parse(argv[1], addressSpace) || !parse(argv[2], cpuSeconds))
    return quit("usage: rvl-worker ADDRESS_SPACE_BYTES CPU_SECONDS_PER_FILE (started by rvl)");
  if (auto st = worker::limitResources(addressSpace); !st) return quit(st.error().message);
  if (auto st = worker::confine(); !st) return quit(st.error().message);

  for (;;) {
    std::array<std::uint8_t, imaging::kRequestHeaderSize> header;
    if (!readAll(header.data(), header.size())) return 0;  // the proxy closed our input
    auto request = imaging::unpackRequest(header);
    if (!request) return quit("not a request");
    auto file = std::make_unique_for_overwrite<std::uint8_t[]>(request->length);
    if (!readAll(file.get(), request->length)) return quit("the request ended early");
    if (auto st = worker::allowCpuSeconds(cpuSeconds); !st) return quit(st.error().message);
    auto image = worker::decodeFile(*request, imaging::Bytes(file.get(), request->length));
    if (!answer(image)) return 0;  // the proxy gave up on this file
    // An idle worker should not sit on the memory of its largest drawing.
    image = Result<imaging::Image>();
    file.reset();
    ::malloc_trim(0);
  }
}

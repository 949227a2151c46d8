// The image worker's replies as the proxy reads them: a stand-in worker (reply_worker.cpp)
// answers the proxy's request with the input after its first byte, which chooses how many pixels
// the proxy asks for at most. Whatever arrives, the proxy must give either a picture within what
// it asked for, or a failure of one line; never take memory a header merely claims, never wait
// for more than arrives.
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

#include "imaging/image_worker.h"

namespace {

// The file the stand-in sends, made once and removed when the process ends.
char replyPath[] = "/tmp/rvl-fuzz-reply-XXXXXX";

const char* replyFile() {
  static const bool made = [] {
    int fd = ::mkstemp(replyPath);
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(replyPath); });
    ::setenv("RVL_FUZZ_REPLY", replyPath, 1);
    return true;
  }();
  (void)made;
  return replyPath;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::uint64_t maxPixels = static_cast<std::uint64_t>(data[0]) * data[0] * 4;
  {
    std::ofstream out(replyFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  // A worker of its own for each input: the stand-in ends after one reply.
  rvl::imaging::ImageWorkers workers(RVL_REPLY_WORKER, 1, {.wallPerFile = std::chrono::milliseconds(1500)});
  const std::array<std::uint8_t, 3> file{'<', 'x', '>'};
  auto image = workers.decode(rvl::imaging::WorkerFormat::svg, file, 100, maxPixels);
  if (image) {
    if (static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) > maxPixels) std::abort();
    if (image->byteSize() > 0 && image->pixels == nullptr) std::abort();
    return 0;
  }
  for (char c : image.error().message)
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  return 0;
}

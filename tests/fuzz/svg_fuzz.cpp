// SVG through the image worker, as page images go: the sniff, then a worker draws the file. A
// drawing that aborts, spins or eats memory must cost the worker, never this process, and come
// back within the worker's limits (one second here, under the fuzzer's two per input); a drawing
// that comes back must fit the square it was asked for. The worker's deaths are the interesting
// inputs: each is written to standard error with its reason.
#include "imaging/image_worker.h"
#include "imaging/svg_sniff.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace rvl::imaging;

ImageWorkers& workers() {
  static auto* pool = [] {
    WorkerLimits limits;
    limits.cpuPerFile = std::chrono::seconds(1);
    limits.wallPerFile = std::chrono::milliseconds(1500);
    limits.addressSpace = 512ull << 20;
    return new ImageWorkers(RVL_WORKER_PROGRAM, 1, limits);
  }();
  return *pool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes file(data, size);
  if (!looksLikeSvg(file)) return 0;
  constexpr int64_t kSquare = 64;
  auto image = workers().decode(WorkerFormat::svg, file, kSquare, kMaxImagePixels);
  if (!image) {
    if (image.error().kind != WorkerFailure::Kind::refused)
      std::fprintf(stderr, "worker failed: %s\n", image.error().message.c_str());
    return 0;
  }
  if (image->width <= 0 || image->height <= 0 || image->width > kSquare || image->height > kSquare) std::abort();
  return 0;
}

// What drawing an SVG in an image worker costs against drawing it in the proxy's own process, and
// what moving the raster decoders there would cost: the same files, in process and through one
// warm worker (the request, the copy of the file into the pipe and of the pixels back out).
// Ratios matter, not times: the machine is shared.
#include "imaging/image_worker.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "worker/svg.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace rvl::imaging;

// A diagram as documentation sites draw them: boxes, arrows and labels in a 600 x 300 viewBox,
// drawn at the default html-mode size (200).
std::string diagram() {
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 600 300\">"
                   "<defs><marker id=\"a\" markerWidth=\"8\" markerHeight=\"8\" refX=\"4\" refY=\"4\">"
                   "<path d=\"M0,0 L8,4 L0,8z\"/></marker></defs>";
  for (int i = 0; i < 12; ++i) {
    const int x = 20 + (i % 4) * 145, y = 20 + (i / 4) * 95;
    s += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
         "\" width=\"120\" height=\"60\" rx=\"6\" fill=\"#e0e8f0\" stroke=\"#234\"/>"
         "<text x=\"" + std::to_string(x + 10) + "\" y=\"" + std::to_string(y + 35) +
         "\" font-family=\"sans-serif\" font-size=\"16\">value " + std::to_string(i) + "</text>"
         "<line x1=\"" + std::to_string(x + 120) + "\" y1=\"" + std::to_string(y + 30) + "\" x2=\"" +
         std::to_string(x + 145) + "\" y2=\"" + std::to_string(y + 30) + "\" stroke=\"#234\" marker-end=\"url(#a)\"/>";
  }
  return s + "</svg>";
}

// An 800 x 600 photograph-like picture: smooth gradients with some noise.
Image photo() {
  Image image = *Image::create(800, 600);
  unsigned seed = 1;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.row(y);
    for (int x = 0; x < image.width; ++x, p += 4) {
      seed = seed * 1103515245 + 12345;
      const int noise = static_cast<int>(seed >> 28);
      p[0] = static_cast<uint8_t>((x * 255 / 800 + noise) & 0xFF);
      p[1] = static_cast<uint8_t>((y * 255 / 600 + noise) & 0xFF);
      p[2] = static_cast<uint8_t>(((x + y) / 6 + noise) & 0xFF);
      p[3] = 255;
    }
  }
  return image;
}

struct Files {
  std::string svg = diagram();
  std::vector<uint8_t> png = *encodePng(photo());
  std::vector<uint8_t> jpeg = *encodeJpeg(photo(), 75);
};

const Files& files() {
  static const Files f;
  return f;
}

ImageWorkers& workers() {
  static ImageWorkers pool(RVL_WORKER_PROGRAM, 1);
  return pool;
}

Bytes svgBytes() { return Bytes(reinterpret_cast<const uint8_t*>(files().svg.data()), files().svg.size()); }

void BM_SvgInProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rasteriseSvg(svgBytes(), 200));
}
void BM_SvgInWorker(benchmark::State& state) {
  for (auto _ : state) {
    auto image = workers().decode(WorkerFormat::svg, svgBytes(), 200, kMaxImagePixels);
    if (!image) state.SkipWithError(image.error().message.c_str());
  }
}
void BM_PngInProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decodePng(Bytes(files().png)));
}
void BM_PngInWorker(benchmark::State& state) {
  for (auto _ : state) {
    auto image = workers().decode(WorkerFormat::png, Bytes(files().png), -1, kMaxImagePixels);
    if (!image) state.SkipWithError(image.error().message.c_str());
  }
}
void BM_JpegInProcess(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(decodeJpeg(Bytes(files().jpeg)));
}
void BM_JpegInWorker(benchmark::State& state) {
  for (auto _ : state) {
    auto image = workers().decode(WorkerFormat::jpeg, Bytes(files().jpeg), -1, kMaxImagePixels);
    if (!image) state.SkipWithError(image.error().message.c_str());
  }
}
// A worker's start: what the first image after a crash pays on top.
void BM_WorkerStart(benchmark::State& state) {
  for (auto _ : state) {
    ImageWorkers fresh(RVL_WORKER_PROGRAM, 1);
    auto image = fresh.decode(WorkerFormat::svg, svgBytes(), 200, kMaxImagePixels);
    if (!image) state.SkipWithError(image.error().message.c_str());
  }
}

BENCHMARK(BM_SvgInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SvgInWorker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PngInWorker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegInProcess)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegInWorker)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkerStart)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

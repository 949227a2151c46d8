// The proxy's own time from the screenshot as the browser sends it (Base64 text of a PNG) to the
// stored picture, for each picture type, beside the same pipeline built on giflib: Base64 decode,
// PNG decode (libspng), colour mapping, GIF encoding, store. The stages are also timed on their
// own to show where the time goes. Inputs: PNG screenshots named on the command line.
//
//   capture_bench [benchmark flags] shot-1152x600.png shot-1152x4000.png

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <gif_lib.h>
#include <spng.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "imaging/png.h"
#include "ismap/encode_picture.h"
#include "ismap/stores.h"
#include "util/base64.h"

namespace {

using rvl::imaging::Bytes;

// The "gif" type is measured at 256 colours, the count that giflib's quantiser is given too.
constexpr std::int64_t kGifColours = 256;

// Views the string's bytes without copying them, so the string must outlive the returned Bytes and
// must not change meanwhile.
Bytes bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The proxy's path: what finishCapture does between the screenshot and the filed picture.
void proxyPipeline(benchmark::State& state, const std::string& b64, const std::string& type) {
  // Everything in this loop is timed, the store included. A stage that fails marks the run as
  // skipped with its own message and returns at once.
  for (auto _ : state) {
    auto png = rvl::base64::decode(b64);
    if (!png) return state.SkipWithError(png.error().message.c_str());
    std::shared_ptr<const std::string> pic;
    if (type == "png") {
      // A PNG goes out as it came in, so its pixels are not decoded and just the size is asked
      // for. DoNotOptimize keeps that otherwise unused result from being dropped by the compiler.
      auto size = rvl::imaging::pngSize(bytesOf(*png));
      benchmark::DoNotOptimize(size);
      // Moves the decoded text into the picture instead of copying it; png must not be read after
      // this.
      pic = std::make_shared<const std::string>(std::move(*png));
    } else {
      // The pixel limit is the one pngStage and encodeStage pass too, so the stage times can be
      // set against this whole path.
      auto image = rvl::imaging::decodePngWithin(bytesOf(*png), rvl::imaging::kMaxScreenshotPixels);
      if (!image) return state.SkipWithError(image.error().message.c_str());
      auto encoded = rvl::encodePicture(type, *image, kGifColours, 75);
      if (!encoded) return state.SkipWithError(encoded.error().message.c_str());
      pic = std::make_shared<const std::string>(std::move(*encoded));
    }
    // Each round files its picture under the same key, and the key is removed once the loop is
    // done. The local pointer still holds the picture, which is why its size can be read
    // afterwards.
    rvl::capturedPictures.put("/img/bench", pic);
    // Overwritten each round, so the report shows the size from the last one.
    state.counters["bytes"] = static_cast<double>(pic->size());
  }
  rvl::capturedPictures.remove("/img/bench");
}

// The result is not checked, since b64 comes from our own encoder in main.
void base64Stage(benchmark::State& state, const std::string& b64) {
  for (auto _ : state) benchmark::DoNotOptimize(rvl::base64::decode(b64));
}

void pngStage(benchmark::State& state, const std::string& png) {
  for (auto _ : state) benchmark::DoNotOptimize(rvl::imaging::decodePngWithin(bytesOf(png), rvl::imaging::kMaxScreenshotPixels));
}

// Decodes once before the loop, so that just the encoding is timed. The colour count and the 75
// match proxyPipeline. main registers no "png" here, because that type has no encoding step.
void encodeStage(benchmark::State& state, const std::string& png, const std::string& type) {
  auto image = rvl::imaging::decodePngWithin(bytesOf(png), rvl::imaging::kMaxScreenshotPixels).value();
  for (auto _ : state) benchmark::DoNotOptimize(rvl::encodePicture(type, image, kGifColours, 75));
}

// ---- the same pipeline on giflib ---------------------------------------------------------------

struct Rgba {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pix;
};

// Decodes to four bytes per pixel, with the PNG's transparency applied. Width and height are set
// only after the whole decode has succeeded, so a failure shows as a 0 x 0 picture, even if pix
// has already been sized. The context reads straight from png, which outlives it here.
Rgba spngDecode(const std::string& png) {
  Rgba out;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr ihdr{};
  std::size_t size = 0;
  if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
    out.pix.resize(size);
    if (spng_decode_image(ctx, out.pix.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) {
      out.width = static_cast<int>(ihdr.width);
      out.height = static_cast<int>(ihdr.height);
    }
  }
  spng_ctx_free(ctx);
  return out;
}

// giflib's output callback: UserData is the string given to EGifOpen. Returning n says that every
// byte was taken; a different count would be treated as a write error.
int toMemory(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
  return n;
}

// Writes one frame of indices with the given colour map; empty on failure.
std::string giflibWrite(int w, int h, const std::vector<GifByteType>& idx, ColorMapObject* map) {
  std::string out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, toMemory, &err);
  // The chain stops at the first failure, and a null gif is never passed on. giflib copies the
  // colour map here, so the caller still owns map and frees it.
  bool ok = gif && EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  // Stops at the first row that fails. The row offset is worked out in size_t, so a large picture
  // does not overflow int.
  for (int y = 0; ok && y < h; ++y)
    ok = EGifPutLine(gif, const_cast<GifByteType*>(idx.data()) + std::size_t(y) * w, w) == GIF_OK;
  // Closing writes the GIF trailer through toMemory and frees gif, so out is complete only after
  // this call.
  if (gif) EGifCloseFile(gif, &err);
  return ok ? out : std::string();
}

// "zif" done with giflib: the web-safe cube, one table look-up per component, one thread.
void giflibWebSafe(benchmark::State& state, const std::string& b64) {
  std::array<int, 256> level{};
  // Rounds a component to the nearest of six levels, 0 to 5, which stand 51 apart: 25 gives 252 /
  // 255 = 0, 26 gives 257 / 255 = 1, and 255 gives 5.
  for (int v = 0; v < 256; ++v) level[v] = (5 * v + 127) / 255;
  // giflib wants a power of two as the map's size, so the 216 colours sit in a map of 256 and the
  // last 40 entries are not used by any pixel.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  // Takes the index apart as 36 * red + 6 * green + blue. Index 47 has levels 1, 1 and 5, which is
  // the colour 51, 51, 255. The pixel loop below must use the same order.
  for (int i = 0; i < 216; ++i)
    map->Colors[i] = {GifByteType(51 * (i / 36)), GifByteType(51 * (i / 6 % 6)),
                      GifByteType(51 * (i % 6))};
  for (auto _ : state) {
    auto png = rvl::base64::decode(b64).value();
    Rgba img = spngDecode(png);
    std::vector<GifByteType> idx(std::size_t(img.width) * img.height);
    for (std::size_t i = 0; i < idx.size(); ++i) {
      const std::uint8_t* p = &img.pix[i * 4];
      // Alpha, p[3], is ignored. A pixel of 255, 128, 0 has levels 5, 3 and 0 and gets index 180 +
      // 18 + 0 = 198.
      idx[i] = GifByteType(36 * level[p[0]] + 6 * level[p[1]] + level[p[2]]);
    }
    auto pic = std::make_shared<const std::string>(giflibWrite(img.width, img.height, idx, map));
    if (pic->empty()) return state.SkipWithError("giflib failed");
    rvl::capturedPictures.put("/img/bench-giflib", pic);
    state.counters["bytes"] = static_cast<double>(pic->size());
  }
  // One map serves all rounds, because giflibWrite leaves it to its caller.
  GifFreeMapObject(map);
  rvl::capturedPictures.remove("/img/bench-giflib");
}

// "gif" done with giflib: its own median-cut quantiser to 256 colours (it takes no other count).
void giflibQuantize(benchmark::State& state, const std::string& b64) {
  for (auto _ : state) {
    auto png = rvl::base64::decode(b64).value();
    Rgba img = spngDecode(png);
    const std::size_t n = std::size_t(img.width) * img.height;
    // The quantiser takes red, green and blue as separate planes, so the interleaved pixels are
    // split first. That work is part of the time measured.
    std::vector<GifByteType> r(n), g(n), b(n), idx(n);
    for (std::size_t i = 0; i < n; ++i) {
      r[i] = img.pix[i * 4];
      g[i] = img.pix[i * 4 + 1];
      b[i] = img.pix[i * 4 + 2];
    }
    // Both input and output: giflib reads the number of colours wanted and writes back the number
    // it used, so it is set afresh each round.
    int size = 256;
    // Made anew each round, since the quantiser fills in its colours. It must live until
    // giflibWrite has read it.
    ColorMapObject* map = GifMakeMapObject(256, nullptr);
    if (GifQuantizeBuffer(img.width, img.height, &size, r.data(), g.data(), b.data(), idx.data(),
                          map->Colors) != GIF_OK)
      return state.SkipWithError("giflib quantize failed");
    auto pic = std::make_shared<const std::string>(giflibWrite(img.width, img.height, idx, map));
    GifFreeMapObject(map);
    rvl::capturedPictures.put("/img/bench-giflib", pic);
    state.counters["bytes"] = static_cast<double>(pic->size());
  }
  rvl::capturedPictures.remove("/img/bench-giflib");
}

// A file that cannot be opened gives an empty string, just as an empty file does; main refuses
// both.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the benchmark flags it knows out of argv, so it has to run before the arguments are
  // counted and read as file names.
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::cerr << "usage: capture_bench [benchmark flags] SCREENSHOT.png...\n";
    return 2;
  }
  // Registered benchmarks keep references to these.
  static std::vector<std::pair<std::string, std::string>> inputs;  // png, base64
  // Keeps the vector from growing later. A reallocation would move the strings and leave the
  // references held by benchmarks already registered dangling.
  inputs.reserve(argc - 1);
  for (int i = 1; i < argc; ++i) {
    std::string png = readFile(argv[i]);
    if (png.empty()) {
      std::cerr << "cannot read " << argv[i] << "\n";
      return 2;
    }
    inputs.emplace_back(png, rvl::base64::encode(png));
    // These names refer to the element inside inputs, not to copies, so std::cref below stays
    // valid until the benchmarks run.
    const auto& [raw, b64] = inputs.back();
    const std::string name = std::filesystem::path(argv[i]).stem().string();
    // The type is copied into each registered benchmark, as the loop variable is gone by the time
    // it runs. For shot-1152x600.png the first name is rvl/zif/shot-1152x600.
    for (std::string type : {"zif", "gif", "jpg", "png"})
      benchmark::RegisterBenchmark(fmt::format("rvl/{}/{}", type, name).c_str(), proxyPipeline,
                                   std::cref(b64), type)
          ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("giflib/zif/{}", name).c_str(), giflibWebSafe,
                                 std::cref(b64))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("giflib/gif/{}", name).c_str(), giflibQuantize,
                                 std::cref(b64))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("stage/base64/{}", name).c_str(), base64Stage,
                                 std::cref(b64))
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(fmt::format("stage/pngdecode/{}", name).c_str(), pngStage,
                                 std::cref(raw))
        ->Unit(benchmark::kMillisecond);
    for (std::string type : {"zif", "gif", "jpg"})
      benchmark::RegisterBenchmark(fmt::format("stage/encode-{}/{}", type, name).c_str(),
                                   encodeStage, std::cref(raw), type)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Imaging on real browser screenshots (1152x600 and 1152x4000), made at start-up by headless
// Chromium from a page of our own. PNG decoding is compared with the plain way of using the same
// library (a zero-filled vector, then a copy into the picture) to show what the direct path saves;
// the palette reduction of the "gif" type is measured at 256 colours, its slowest case.
#include "imaging/gif_encode.h"
#include "imaging/png.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using rvl::imaging::Image;

// Sixty cards, with no random content. Each swatch blends colour i % 7 into colour (3 * i + 1) %
// 7: card 2 goes from entry 2 to entry 0, while card 3 gets entry 3 twice and is flat.
const char* kPage = R"html(<!doctype html><html><head><style>
body { margin: 0; font: 16px/1.5 sans-serif; background: linear-gradient(#fdfdfd, #dde6f0); }
header { background: #1d3557; color: #fff; padding: 12px 24px; font-size: 28px; }
.card { display: inline-block; width: 330px; margin: 12px; padding: 12px; vertical-align: top;
        background: #fff; border: 1px solid #ccd; border-radius: 8px; box-shadow: 0 2px 6px #0003; }
.swatch { height: 60px; border-radius: 4px; }
</style></head><body><header>Fixture news &mdash; screenshots for the decoder benchmark</header>
<script>
const colours = ['#e63946', '#f1faee', '#a8dadc', '#457b9d', '#2a9d8f', '#e9c46a', '#f4a261'];
for (let i = 0; i < 60; i++) {
  const c = colours[i % colours.length], d = colours[(i * 3 + 1) % colours.length];
  document.write(`<div class="card"><div class="swatch" style="background:linear-gradient(90deg, ${c}, ${d})"></div>
    <h3>Story number ${i}</h3><p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod
    tempor incididunt ut labore et dolore magna aliqua. <a href="#">Read more about item ${i}</a>.</p></div>`);
}
</script></body></html>)html";

struct Screenshots {
  std::vector<uint8_t> small, tall;
};

// Gives an empty vector when the file cannot be opened.
std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lets Chromium draw page.html, which must already be in dir, in a window of the given size. The
// file name holds the height alone, so two shots in one directory need different heights.
std::vector<uint8_t> screenshot(const fs::path& dir, int width, int height) {
  const fs::path out = dir / fmt::format("shot-{}.png", height);
  const std::string command = fmt::format(
      "/usr/bin/chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --screenshot={} "
      "--window-size={},{} file://{} >/dev/null 2>&1",
      out.string(), width, height, (dir / "page.html").string());
  // Without its input no benchmark here means anything, so a failed run or a missing file ends the
  // whole program.
  if (std::system(command.c_str()) != 0 || !fs::exists(out)) {
    std::cerr << "chromium could not make " << out << "\n";
    std::exit(1);
  }
  return readFile(out);
}

// Makes both pictures on the first call and keeps them until the program ends; later calls just
// return them.
const Screenshots& screenshots() {
  static const Screenshots shots = [] {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/imaging-bench-XXXXXX";
    const fs::path dir = mkdtemp(pattern);
    // The temporary stream is closed at the end of this statement, so the page is fully written
    // before Chromium opens it.
    std::ofstream(dir / "page.html") << kPage;
    Screenshots s{screenshot(dir, 1152, 600), screenshot(dir, 1152, 4000)};
    // Both shots are in memory by now, so their files can go.
    fs::remove_all(dir);
    return s;
  }();
  return shots;
}

// The benchmark's argument is the height: 600 picks the small shot and any other value the tall
// one. Calling this before the timed loop keeps Chromium's run out of the measurement.
const std::vector<uint8_t>& input(const benchmark::State& state) {
  return state.range(0) == 600 ? screenshots().small : screenshots().tall;
}

void BM_DecodePng(benchmark::State& state) {
  const auto& png = input(state);
  for (auto _ : state) {
    auto image = rvl::imaging::decodePng(png);
    if (!image) state.SkipWithError(image.error().message.c_str());
    benchmark::DoNotOptimize(image);
  }
  // Counts bytes of compressed PNG, not pixels. BM_DecodePngViaVector counts the same way, so the
  // two rates compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.size()));
}

// The library's usual pattern: decode into a zero-filled vector, then copy into the picture.
void BM_DecodePngViaVector(benchmark::State& state) {
  const auto& png = input(state);
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    // The constructor writes zeros over the whole buffer before the decoder overwrites them, which
    // is part of the cost being shown.
    std::vector<uint8_t> out(size);
    spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ihdr ihdr{};
    spng_get_ihdr(ctx, &ihdr);
    Image image = *Image::create(ihdr.width, ihdr.height);
    // Copies the picture as one block, which relies on its rows following each other at four bytes
    // per pixel with no padding.
    std::memcpy(image.pixels.get(), out.data(), size);
    benchmark::DoNotOptimize(image);
    spng_ctx_free(ctx);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(png.size()));
}

// The PNG is decoded before the loop, so just the palette work is timed.
void BM_GifPalette256(benchmark::State& state) {
  const Image image = *rvl::imaging::decodePng(input(state));
  for (auto _ : state) {
    auto paletted = rvl::imaging::gifPalette(image, 256);
    benchmark::DoNotOptimize(paletted);
  }
}

// Uses the same picture and colour count as BM_GifPalette256, so the two times can be read side by
// side.
void BM_EncodePaletteGif256(benchmark::State& state) {
  const Image image = *rvl::imaging::decodePng(input(state));
  for (auto _ : state) {
    auto gif = rvl::imaging::encodePaletteGif(image, 256);
    benchmark::DoNotOptimize(gif);
  }
}

// The arguments are screenshot heights and must match what input() tells apart.
BENCHMARK(BM_DecodePng)->Arg(600)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngViaVector)->Arg(600)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifPalette256)->Arg(600)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePaletteGif256)->Arg(600)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

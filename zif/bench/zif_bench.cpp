// Encode and the LZW stage alone on page screenshots, each beside giflib doing the same work in
// the same run: giflib maps to the web-safe palette in a plain loop and writes with EGifPutLine.
//
// Inputs: the PNG files named on the command line (after the benchmark flags), or every *.png in
// the folder named by ZIF_BENCH_SHOTS. bench/zif/run makes them with Chromium.

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "lzw.h"
#include "zif/zif.h"

namespace {

struct Shot {
  std::string name;
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;     // straight alpha, as decoded
  std::vector<std::uint8_t> indices;  // web-safe indices, for the LZW-only cases
};

// spng reads the bytes of file in place, so file is declared before ctx and outlives it. Asking
// for RGBA8 gives four bytes per pixel whatever the PNG's own format, which mapPlain relies on.
bool decodePng(const std::string& path, Shot& shot) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_set_png_buffer(ctx.get(), file.data(), file.size());
  spng_ihdr ihdr;
  std::size_t size = 0;
  if (spng_get_ihdr(ctx.get(), &ihdr) || spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return false;
  shot.rgba.resize(size);
  if (spng_decode_image(ctx.get(), shot.rgba.data(), size, SPNG_FMT_RGBA8, 0)) return false;
  shot.width = static_cast<int>(ihdr.width);
  shot.height = static_cast<int>(ihdr.height);
  return true;
}

// The plain per-pixel loop a straightforward encoder would use: 16-bit premultiplied colour,
// high byte, level table.
void mapPlain(const Shot& s, std::vector<std::uint8_t>& out) {
  out.resize(std::size_t(s.width) * s.height);
  const std::uint8_t* p = s.rgba.data();
  for (std::size_t i = 0; i < out.size(); ++i, p += 4) {
    std::uint32_t a = p[3];
    // With alpha 128, component 200 gives 200 * 257 * 128 / 255 = 25800, high byte 100, level 2;
    // component 100 gives high byte 50, level 1. The pixel (200, 100, 0) thus gets index 36 * 2 +
    // 6 * 1 + 0 = 78.
    auto level = [&](std::uint32_t c) { return zif::FastGifLut[(c * 0x101 * a / 0xFF) >> 8]; };
    out[i] = static_cast<std::uint8_t>(36 * level(p[0]) + 6 * level(p[1]) + level(p[2]));
  }
}

// giflib takes a count other than n as a failed write. UserData is the vector address that
// giflibWrite passes to EGifOpen.
int appendOutput(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// giflib writing web-safe indices as one GIF89a image into memory.
bool giflibWrite(const std::vector<std::uint8_t>& indices, int w, int h, std::vector<std::uint8_t>& out) {
  // GifMakeMapObject accepts only power-of-two sizes, so the 216 colours sit in a table of 256
  // whose remaining entries stay black.
  GifColorType colors[256] = {};
  for (int i = 0; i < 216; ++i)
    colors[i] = {zif::WebSafePalette[i].r, zif::WebSafePalette[i].g, zif::WebSafePalette[i].b};
  int err = 0;
  GifFileType* gif = EGifOpen(&out, appendOutput, &err);
  if (!gif) return false;
  // The version must be set before EGifPutScreenDesc, which writes the file signature.
  EGifSetGifVersion(gif, true);
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < h; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(indices.data()) + std::size_t(y) * w, w) == GIF_OK;
  // giflib keeps its own copy of the map, so this one is freed here on success and failure alike.
  GifFreeMapObject(map);
  // Closing comes first in the condition so that the handle is released even when a row failed.
  return EGifCloseFile(gif, &err) == GIF_OK && ok;
}

// Counts bytes and drops them, so the LZW timing carries no cost for storing output.
class NullWriter final : public zif::Writer {
 public:
  zif::Status write(std::span<const std::uint8_t> bytes) override {
    n += bytes.size();
    return {};
  }
  std::size_t n = 0;
};

void zifEncode(benchmark::State& state, const Shot* s) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.clear();
    zif::VectorWriter w(out);
    if (auto st = zif::Encode(w, zif::NRGBA8View{s->rgba.data(), s->width * 4, {0, 0, s->width, s->height}}); !st)
      state.SkipWithError(st.error().c_str());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = static_cast<double>(out.size());
  // Items are pixels; iterations() is 64-bit and comes first, so the whole product is computed in
  // 64 bits.
  state.SetItemsProcessed(state.iterations() * s->width * s->height);
}

void giflibEncode(benchmark::State& state, const Shot* s) {
  std::vector<std::uint8_t> indices, out;
  for (auto _ : state) {
    out.clear();
    mapPlain(*s, indices);
    if (!giflibWrite(indices, s->width, s->height, out)) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes_out"] = static_cast<double>(out.size());
  state.SetItemsProcessed(state.iterations() * s->width * s->height);
}

void zifLzw(benchmark::State& state, const Shot* s) {
  for (auto _ : state) {
    // An LzwWriter produces one stream and is finished after close(), so each iteration builds its
    // own; that setup is part of the measured time.
    NullWriter sink;
    zif::detail::LzwWriter lzw(sink, 8);
    if (!lzw.write(s->indices) || !lzw.close()) state.SkipWithError("lzw failed");
    benchmark::DoNotOptimize(sink.n);
  }
  state.SetBytesProcessed(state.iterations() * s->indices.size());
}

// giflib's compressor is reached through its file calls, so this time also covers the header,
// colour table and sub-blocks, which zifLzw does not produce.
void giflibLzw(benchmark::State& state, const Shot* s) {
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.clear();
    if (!giflibWrite(s->indices, s->width, s->height, out)) state.SkipWithError("giflib failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * s->indices.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the benchmark flags from argv, leaving the file names.
  std::vector<std::string> paths(argv + 1, argv + argc);
  if (paths.empty()) {
    if (const char* dir = std::getenv("ZIF_BENCH_SHOTS"))
      for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".png") paths.push_back(e.path().string());
  }
  // Directory iteration has no defined order; sorting keeps the order of the cases the same
  // between runs.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "zif_bench: no screenshots (name PNG files or set ZIF_BENCH_SHOTS)\n");
    return 2;
  }
  // Registered benchmarks hold raw Shot pointers, so this vector must live until
  // RunSpecifiedBenchmarks returns.
  std::vector<std::unique_ptr<Shot>> shots;
  for (const auto& path : paths) {
    auto s = std::make_unique<Shot>();
    s->name = std::filesystem::path(path).stem().string();
    if (!decodePng(path, *s)) {
      std::fprintf(stderr, "zif_bench: cannot decode %s\n", path.c_str());
      return 2;
    }
    // Done once outside the timed loops, so both LZW cases get identical indices.
    mapPlain(*s, s->indices);
    shots.push_back(std::move(s));
  }
  for (const auto& s : shots) {
    const Shot* p = s.get();
    // zif maps bands on helper threads, whose work the main thread's CPU time would miss, so wall
    // time is used for all four cases.
    benchmark::RegisterBenchmark(("Encode/zif/" + s->name).c_str(), zifEncode, p)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("Encode/giflib/" + s->name).c_str(), giflibEncode, p)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("Lzw/zif/" + s->name).c_str(), zifLzw, p)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("Lzw/giflib/" + s->name).c_str(), giflibLzw, p)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// html mode's image work on a page of 40 images, each answered by a local server after a fixed
// delay (as a distant or busy server would): the page's images handled one after the other
// against six at a time, through the real download, decode, shrink, encode and store. Wall-clock
// time is what the old browser's user waits for, so that is what is timed.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "support/fixture_site.h"
#include "imaging/image.h"
#include "imaging/png.h"
#include "shtml/image_store.h"
#include "shtml/markdown_render.h"

namespace {

using namespace std::chrono_literals;

constexpr int kImages = 40;
constexpr auto kDelay = 100ms;

// A 400x300 picture with some detail, so that decoding and encoding are real work.
std::string photo(int seed) {
  auto image = rvl::imaging::Image::create(400, 300);
  for (int y = 0; y < image->height; ++y) {
    std::uint8_t* row = image->row(y);
    for (int x = 0; x < image->width; ++x) {
      row[4 * x] = static_cast<std::uint8_t>(x + seed);
      row[4 * x + 1] = static_cast<std::uint8_t>(y * 2);
      row[4 * x + 2] = static_cast<std::uint8_t>((x ^ y) + seed * 7);
      row[4 * x + 3] = 255;
    }
  }
  auto png = rvl::imaging::encodePng(*image);
  return std::string(png->begin(), png->end());
}

struct Site {
  static std::map<std::string, rvl::testing::FixtureAnswer> routes() {
    std::map<std::string, rvl::testing::FixtureAnswer> r;
    for (int i = 0; i < kImages; ++i) r.emplace("/img/" + std::to_string(i) + ".png", rvl::testing::FixtureAnswer(200, photo(i), "", kDelay));
    return r;
  }
  rvl::testing::FixtureSite server{routes()};
  std::string markdown;
  Site() {
    for (int i = 0; i < kImages; ++i)
      markdown += "Figure " + std::to_string(i) + ": ![f](" + server.url("/img/" + std::to_string(i) + ".png") + ")\n\n";
  }
};

void BM_FortyDelayedImages(benchmark::State& state) {
  static Site site;
  for (auto _ : state) {
    rvl::shtml::AstTransformer t{"zif", 200, 0, 0, {}};
    t.parallelFetches = static_cast<std::size_t>(state.range(0));
    auto html = rvl::shtml::renderMarkdown(site.markdown, t);
    if (!html || t.totSize == 0) state.SkipWithError("the page's images were not stored");
    state.PauseTiming();
    // The old browser would fetch them; drop them so the store does not grow over the runs.
    for (std::size_t at = 0; (at = html->find("/imgz/", at)) != std::string::npos; at += 6)
      rvl::shtml::htmlImages.del(html->substr(at + 6, html->find('"', at) - at - 6));
    state.ResumeTiming();
  }
}

BENCHMARK(BM_FortyDelayedImages)->ArgName("at_once")->Arg(1)->Arg(6)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// Times the converter alone and the whole HTML -> Markdown -> HTML trip of html mode (render,
// link and image rewriting, ASCII) on pages of our own making. With --write-pages=DIR it only writes those pages (page-SIZE.html), so that
// bench/md/run can give the same input to other converters.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "page_gen.h"
#include "md/html_to_markdown.h"
#include "shtml/markdown_render.h"
#include "shtml/page_text.h"
#include "util/readable_ascii.h"

namespace {

constexpr size_t kSizes[] = {64 << 10, 1 << 20, 4 << 20};
constexpr const char* kPageUrl = "http://bench.example/docs/page.html";

const std::string& page(size_t bytes) {
  static std::string pages[std::size(kSizes)];
  for (size_t i = 0; i < std::size(kSizes); ++i)
    if (kSizes[i] == bytes) {
      if (pages[i].empty()) pages[i] = rvl::bench::makePage(bytes);
      return pages[i];
    }
  std::abort();
}

// html mode's way back: links rewritten through the proxy, images handed to a fetcher that stores
// nothing (image work is not what this measures), then made ASCII.
std::string renderRewritten(const std::string& markdown) {
  rvl::shtml::AstTransformer transformer{"gif", 200, 64, 0,
                                         [](auto, auto, auto, auto, auto) -> rvl::Result<std::int64_t> { return 1; }};
  auto html = rvl::shtml::renderMarkdown(markdown, transformer);
  if (!html) std::abort();
  return *html;
}

std::string renderBack(const std::string& markdown) { return rvl::shtml::asciify(renderRewritten(markdown)); }

void BM_HtmlToMarkdown(benchmark::State& state) {
  const std::string& html = page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto md = rvl::md::htmlToMarkdown(html, kPageUrl);
    if (!md) state.SkipWithError(md.error().message.c_str());
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

void BM_HtmlToMarkdownToHtml(benchmark::State& state) {
  const std::string& html = page(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto md = rvl::md::htmlToMarkdown(html, kPageUrl);
    if (!md) state.SkipWithError(md.error().message.c_str());
    std::string out = renderBack(*md);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

// The last step of html mode on the rendered 1 MB page: the default ASCII form (arg 0) beside the
// readable one (arg 1). Every "café" of the page also gets a typographic apostrophe and a Cyrillic
// word, so that the readable form meets references, look-alikes and transliteration alike.
void BM_AsciiForm(benchmark::State& state) {
  static const std::string rendered = [] {
    std::string html = renderRewritten(*rvl::md::htmlToMarkdown(page(1 << 20), kPageUrl));
    std::string out;
    for (size_t at = 0, next; at < html.size(); at = next + 5) {
      next = html.find("caf\xc3\xa9", at);
      if (next == std::string::npos) {
        out.append(html, at);
        break;
      }
      out.append(html, at, next - at);
      out += "caf\xc3\xa9\xe2\x80\x99s \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    }
    return out;
  }();
  const bool readable = state.range(0) != 0;
  for (auto _ : state) {
    std::string out = readable ? rvl::readableAscii(rendered) : rvl::shtml::asciify(rendered);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rendered.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (size_t s : kSizes) b->Arg(static_cast<int64_t>(s));
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HtmlToMarkdown)->Apply(sizes);
BENCHMARK(BM_HtmlToMarkdownToHtml)->Apply(sizes);
BENCHMARK(BM_AsciiForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int writePages(std::string_view dir) {
  for (size_t s : kSizes) {
    std::string path = std::string(dir) + "/page-" + std::to_string(s) + ".html";
    std::ofstream f(path, std::ios::binary);
    f << page(s);
    if (!f) {
      std::fprintf(stderr, "md_bench: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--write-pages=";
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]).starts_with(kWrite)) return writePages(std::string_view(argv[i]).substr(kWrite.size()));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

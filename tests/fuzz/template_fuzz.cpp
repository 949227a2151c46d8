// The page template language: parsing any text and running what parses on the page's fields.
#include "ui/template.h"

#include <string>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  auto parsed = rvl::tmpl::Template::parse("fuzz.html", in.rest());
  // Text the parser rejects is a normal result and not a finding, so only what parses goes on to
  // be run.
  if (!parsed) return 0;
  using rvl::tmpl::Value;
  // The values mix kinds and edges: markup characters, a zero, a negative number, a fraction and
  // an empty string, so conditions and escaping meet both sides.
  const rvl::tmpl::Data fields = {
      {"URL", Value{std::string("http://example.com/?a=<b>&c")}},
      {"RvlMode", Value{std::string("ismap")}},
      {"Width", Value{std::int64_t{1152}}},
      {"Height", Value{std::int64_t{0}}},
      {"Zoom", Value{1.05}},
      {"NColors", Value{std::int64_t{-216}}},
      {"ImgURL", Value{std::string()}},
      {"TeXT", Value{std::string("<p>page</p>"), true}},
  };
  size_t written = 0;
  (void)parsed->execute(fields, [&](std::string_view s) { written += s.size(); });
  return 0;
}

// Form and query parsing with percent-decoding: what old browsers send in URLs and form bodies.
#include "http/query.h"
#include "ui/form.h"

#include <cmath>
#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const std::string_view text = in.rest();

  // A pair is kept only when it decodes; its key then finds a value.
  for (const auto& [key, value] : rvl::parseQuery(text))
    if (rvl::formValue({{key, value}}, key) != value) std::abort();
  // Escaping must always read back as what was escaped.
  const auto back = rvl::queryUnescape(rvl::queryEscape(text));
  if (!back || *back != text) std::abort();
  if (auto decoded = rvl::percentDecode(text); decoded && decoded->size() > text.size()) std::abort();

  (void)rvl::formInt(text);
  if (!std::isfinite(rvl::formFloat(text))) std::abort();
  return 0;
}

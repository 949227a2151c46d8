// UTF-8 decoding and the quoting of log lines.
#include "util/quote.h"
#include "util/utf8.h"

#include <cstdlib>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rvl::fuzz::Input in(data, size);
  const std::string_view text = in.rest();

  std::string again;
  size_t bytes = 0;
  for (size_t i = 0; i < text.size();) {
    const rvl::Rune r = rvl::decodeRune(text, i);
    if (r.size == 0 || i + r.size > text.size()) std::abort();
    if (r.valid) again += rvl::encodeUtf8(r.ch);
    else again += text[i];
    i += r.size;
    bytes += r.size;
  }
  // Valid characters encode back to the very bytes they came from.
  if (again != text || bytes != text.size()) std::abort();
  if (rvl::decodeUtf8(text).size() > text.size()) std::abort();

  // A quoted text is printable UTF-8 in double quotes, whatever went in.
  const std::string quoted = rvl::quote(text);
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') std::abort();
  for (const char32_t c : rvl::decodeUtf8(quoted))
    if (c == 0xFFFD && text.find("\xEF\xBF\xBD") == std::string_view::npos) std::abort();
  return 0;
}

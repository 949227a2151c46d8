/*
 * Carries out printf directives by rewriting each one as a fmt replacement field and formatting
 * one value with it: "%-5d" becomes "{:<5d}", "%05.1f" becomes "{:05.1f}". A single pass copies
 * literal text and pulls a value only when a directive needs one, so "%%" takes none. The first
 * problem returns an error and the text built so far is dropped.
 */
#include "ui/printf_format.h"

#include <fmt/format.h>

#include <cctype>

#include "util/quote.h"

namespace rvl::tmpl {
namespace {

// Whether the digits of a width or precision (a leading '.' is skipped) stay within
// kMaxFormatWidth; a typo such as %2000000000d would otherwise ask for gigabytes of padding.
bool withinFormatCap(std::string_view digits) {
  // The cap is tested after each digit, so a long run of digits returns early instead of
  // overflowing n. This holds while the cap is well below a tenth of the int range.
  int n = 0;
  for (char c : digits) {
    if (c == '.') continue;
    n = n * 10 + (c - '0');
    if (n > kMaxFormatWidth) return false;
  }
  return true;
}

}  // namespace

std::string valueText(const Value& v) {
  if (auto s = std::get_if<std::string>(&v.v)) return *s;
  if (auto i = std::get_if<std::int64_t>(&v.v)) return std::to_string(*i);
  // Relies on double being the only alternative left; std::get throws for any other.
  return formatFloat(std::get<double>(v.v));
}

Result<std::string> printfFormat(std::string_view f, std::size_t count,
                                 const std::function<Result<Value>()>& next) {
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    // A lone '%' at the end steps past the text here and is caught by the end check below.
    if (++i < f.size() && f[i] == '%') {
      out += '%';
      continue;
    }
    std::string flags;
    while (i < f.size() && std::string_view("-+ 0#").find(f[i]) != std::string_view::npos) {
      flags += f[i] == '-' ? '<' : f[i];
      ++i;
    }
    std::string width, precision;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) width += f[i++];
    if (i < f.size() && f[i] == '.') {
      precision = ".";
      while (++i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) precision += f[i];
      // A bare dot means precision zero, but fmt wants a digit: "%.f" becomes "{:.0f}".
      if (precision == ".") precision += '0';
    }
    if (i >= f.size()) return fail("format ends inside a directive");
    if (!withinFormatCap(width) || !withinFormatCap(precision))
      return fail(fmt::format("format width or precision above {}", kMaxFormatWidth));
    char conv = f[i];
    // Checked before next() is called, so next() is never asked for more than count values.
    if (used++ >= count) return fail("format has more directives than values");
    RVL_TRY(v, next());
    std::string fspec = "{:" + flags + width + precision;
    // fmt checks a runtime field only while formatting and throws if it does not suit the value:
    // "%.2d" becomes "{:.2d}", which it refuses for an integer. The catch turns that into an
    // ordinary failure.
    try {
      switch (conv) {
        case 'd': case 'x': case 'X': {
          auto n = std::get_if<std::int64_t>(&v.v);
          if (n == nullptr) return fail(fmt::format("%{} needs an integer", conv));
          out += fmt::format(fmt::runtime(fspec + (conv == 'd' ? "d}" : std::string(1, conv) + "}")), *n);
          break;
        }
        case 'f': case 'e': case 'g': {
          double d;
          if (auto n = std::get_if<std::int64_t>(&v.v)) d = static_cast<double>(*n);
          else if (auto x = std::get_if<double>(&v.v)) d = *x;
          else return fail(fmt::format("%{} needs a number", conv));
          if (precision.empty() && conv != 'g') fspec += ".6";
          out += fmt::format(fmt::runtime(fspec + conv + "}"), d);
          break;
        }
        case 's': case 'v':
          // The value becomes text first, so a precision cuts it: "%.3s" of 12345 gives "123".
          out += fmt::format(fmt::runtime(fspec + "}"), valueText(v));
          break;
        default:
          return fail(fmt::format("unknown format directive %{}", conv));
      }
    } catch (const fmt::format_error& ex) {
      return fail(fmt::format("bad format directive: {}", ex.what()));
    }
  }
  return out;
}

}  // namespace rvl::tmpl

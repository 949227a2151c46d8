/*
 * Repairs and peeks into raw message text without parsing the JSON. The repair walks the text
 * once, copying good pieces and replacing bad ones, and never looks back, so each branch must step
 * past exactly what it handled. The id reader accepts only one fixed opening and gives up on
 * anything else.
 */
#include "browser/devtools_text.h"

#include <charconv>

#include "util/utf8.h"

namespace rvl::browser {
namespace {

constexpr std::string_view kReplacement = "\\ufffd";

// The value of the four hex digits at text[at], or none.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  // from_chars stops quietly at the first non-hex character, so the end is checked too: "12g4"
  // stops after two digits and yields none.
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
  if (ec != std::errc() || end != text.data() + at + 4) return std::nullopt;
  return value;
}

bool isHigh(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The code unit of a "\uXXXX" escape at text[at], or none.
std::optional<unsigned> escapeAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  return hex4(text, at + 2);
}

}  // namespace

std::string readableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (text[i + 1] != 'u') {
        // Any other escape is two bytes; the parser judges it.
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      auto unit = hex4(text, i + 2);
      if (!unit) {
        out += kReplacement;
        i += 2;
        continue;
      }
      if (isHigh(*unit)) {
        if (auto next = escapeAt(text, i + 6); next && isLow(*next)) {
          out.append(text.substr(i, 12));
          i += 12;
          continue;
        }
        out += kReplacement;
      } else if (isLow(*unit)) {
        out += kReplacement;
      } else {
        out.append(text.substr(i, 6));
      }
      i += 6;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
      continue;
    }
    Rune r = decodeRune(text, i);
    if (r.valid) {
      out.append(text.substr(i, r.size));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += r.size;
  }
  return out;
}

std::optional<std::int64_t> answerIdOf(std::string_view head) {
  std::size_t i = 0;
  auto spaces = [&] {
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\n' || head[i] == '\r')) ++i;
  };
  auto expect = [&](std::string_view word) {
    spaces();
    if (head.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
  };
  if (!expect("{") || !expect("\"id\"") || !expect(":")) return std::nullopt;
  spaces();
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(head.data() + i, head.data() + head.size(), id);
  if (ec != std::errc()) return std::nullopt;
  i = static_cast<std::size_t>(end - head.data());
  // The number must be whole: followed by the next member or the end of the object.
  spaces();
  // A head cut inside the number would give a wrong id: {"id":12 may be the start of 123, so it
  // yields none.
  if (i >= head.size() || (head[i] != ',' && head[i] != '}')) return std::nullopt;
  return id;
}

}  // namespace rvl::browser

#include "util/base64.h"

#include <array>
#include <cstdint>

namespace rvl::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeTable() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr auto kTable = makeTable();

Error illegalAt(std::size_t pos) { return Error{"illegal base64 data at input byte " + std::to_string(pos)}; }

}  // namespace

Result<std::string> decode(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  // Groups of four alphabet characters, nearly all of a screenshot, go three bytes at a time;
  // the first group with anything else (padding, a line break, an error) and all after it take
  // the careful way below.
  char* end = out.data();
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const std::uint32_t a = kTable[static_cast<unsigned char>(text[i])];
    const std::uint32_t b = kTable[static_cast<unsigned char>(text[i + 1])];
    const std::uint32_t c = kTable[static_cast<unsigned char>(text[i + 2])];
    const std::uint32_t d = kTable[static_cast<unsigned char>(text[i + 3])];
    if (((a | b | c | d) & 0xC0) != 0) break;  // kInvalid has these bits, no sextet has
    const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
    end[0] = static_cast<char>(group >> 16);
    end[1] = static_cast<char>(group >> 8);
    end[2] = static_cast<char>(group);
    end += 3;
  }
  out.resize(static_cast<std::size_t>(end - out.data()));

  std::uint32_t group = 0;
  int filled = 0;           // sextets in the current group
  int padding = 0;          // '=' seen in the current group
  std::size_t groupStart = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (filled == 0 && padding == 0) groupStart = i;
    if (c == '=') {
      // Padding may only complete a group of two or three sextets, and nothing may follow it.
      if (filled < 2) return std::unexpected(illegalAt(i));
      ++padding;
      if (filled + padding == 4) {
        if (filled == 2) out.push_back(static_cast<char>(group >> 4));
        else {
          out.push_back(static_cast<char>(group >> 10));
          out.push_back(static_cast<char>(group >> 2));
        }
        for (std::size_t j = i + 1; j < text.size(); ++j)
          if (text[j] != '\r' && text[j] != '\n') return std::unexpected(illegalAt(j));
        return out;
      }
      continue;
    }
    if (padding > 0) return std::unexpected(illegalAt(i));
    std::uint8_t v = kTable[static_cast<unsigned char>(c)];
    if (v == kInvalid) return std::unexpected(illegalAt(i));
    group = (group << 6) | v;
    if (++filled == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      filled = 0;
    }
  }
  if (filled != 0 || padding != 0) return std::unexpected(illegalAt(groupStart));
  return out;
}

std::string encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t g = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += {kAlphabet[g >> 18], kAlphabet[(g >> 12) & 63], kAlphabet[(g >> 6) & 63], kAlphabet[g & 63]};
  }
  if (bytes.size() - i == 1) {
    std::uint32_t g = at(i) << 16;
    out += {kAlphabet[g >> 18], kAlphabet[(g >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    std::uint32_t g = at(i) << 16 | at(i + 1) << 8;
    out += {kAlphabet[g >> 18], kAlphabet[(g >> 12) & 63], kAlphabet[(g >> 6) & 63], '='};
  }
  return out;
}

}  // namespace rvl::base64

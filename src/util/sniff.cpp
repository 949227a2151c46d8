#include "util/sniff.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace rvl {
namespace {

using Data = std::span<const uint8_t>;

bool isWhitespace(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20; }

// A pattern with a mask: byte i matches when (data[i] & mask[i]) == pattern[i]. An empty mask
// means every byte must be equal.
struct Pattern {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
};

bool matches(Data data, std::string_view pattern, std::string_view mask) {
  if (data.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const uint8_t m = mask.empty() ? 0xFF : static_cast<uint8_t>(mask[i]);
    if ((data[i] & m) != static_cast<uint8_t>(pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// HTML openers: case-insensitive, after leading whitespace, and followed by a space or ">".
constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv, "<DIV"sv,
    "<FONT"sv,          "<TABLE"sv, "<A"sv,   "<STYLE"sv,  "<TITLE"sv,  "<B"sv,  "<BODY"sv,
    "<BR"sv,            "<P"sv,    "<!--"sv,
};

bool matchesHtmlTag(Data data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    uint8_t b = data[i];
    const uint8_t t = static_cast<uint8_t>(tag[i]);
    if (t >= 'A' && t <= 'Z') b &= 0xDF;  // letters compare without case
    if (b != t) return false;
  }
  const uint8_t end = data[tag.size()];
  return end == 0x20 || end == 0x3E;
}

// Patterns tried in order after the scriptable ones; "\x00" masks skip bytes such as RIFF sizes.
constexpr std::array kPatterns = {
    Pattern{"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
    Pattern{"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    Pattern{"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    Pattern{"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, "text/plain; charset=utf-8"sv},
    // Images.
    Pattern{"\x00\x00\x01\x00"sv, ""sv, "image/x-icon"sv},
    Pattern{"\x00\x00\x02\x00"sv, ""sv, "image/x-icon"sv},
    Pattern{"BM"sv, ""sv, "image/bmp"sv},
    Pattern{"GIF87a"sv, ""sv, "image/gif"sv},
    Pattern{"GIF89a"sv, ""sv, "image/gif"sv},
    Pattern{"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
            "image/webp"sv},
    Pattern{"\x89PNG\r\n\x1A\n"sv, ""sv, "image/png"sv},
    Pattern{"\xFF\xD8\xFF"sv, ""sv, "image/jpeg"sv},
    // Audio and video with fixed signatures.
    Pattern{"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
            "audio/aiff"sv},
    Pattern{"ID3"sv, ""sv, "audio/mpeg"sv},
    Pattern{"OggS\x00"sv, ""sv, "application/ogg"sv},
    Pattern{"MThd\x00\x00\x00\x06"sv, ""sv, "audio/midi"sv},
    Pattern{"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
            "video/avi"sv},
    Pattern{"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
            "audio/wave"sv},
};

// Archives come after the audio and video signatures that need parsing.
constexpr std::array kArchivePatterns = {
    Pattern{"\x1F\x8B\x08"sv, ""sv, "application/x-gzip"sv},
    Pattern{"PK\x03\x04"sv, ""sv, "application/zip"sv},
    Pattern{"Rar \x1A\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
};

uint32_t bigEndian32(Data d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// An ISO base media file whose "ftyp" box names an "mp4" brand.
bool isMp4(Data d) {
  if (d.size() < 12) return false;
  const uint32_t boxSize = bigEndian32(d, 0);
  if (d.size() < boxSize || boxSize % 4 != 0) return false;
  if (!matches(d.subspan(4), "ftyp", "")) return false;
  auto isMp4Brand = [&](size_t at) { return matches(d.subspan(at, 3), "mp4", ""); };
  if (isMp4Brand(8)) return true;
  for (size_t at = 16; at < boxSize && at + 3 <= d.size(); at += 4)
    if (isMp4Brand(at)) return true;
  return false;
}

// An EBML header whose DocType element says "webm".
bool isWebm(Data d) {
  if (d.size() < 4 || !matches(d, "\x1A\x45\xDF\xA3", "")) return false;
  for (size_t i = 4; i + 1 < d.size() && i < 38; ++i) {
    if (d[i] != 0x42 || d[i + 1] != 0x82) continue;
    i += 2;
    if (i >= d.size()) return false;
    // The element's size is a variable-length integer; its first byte tells its length.
    size_t length = 1;
    for (uint8_t mask = 0x80; length < 8 && !(d[i] & mask); mask >>= 1) ++length;
    i += length;
    return i + 4 <= d.size() && matches(d.subspan(i), "webm", "");
  }
  return false;
}

bool isBinaryByte(uint8_t b) {
  return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string sniffContentType(Data data) {
  data = data.first(std::min(data.size(), kSniffLength));

  Data afterSpace = data;
  while (!afterSpace.empty() && isWhitespace(afterSpace.front())) afterSpace = afterSpace.subspan(1);
  for (std::string_view tag : kHtmlTags)
    if (matchesHtmlTag(afterSpace, tag)) return "text/html; charset=utf-8";
  if (matches(afterSpace, "<?xml", "")) return "text/xml; charset=utf-8";
  if (matches(data, "%PDF-", "")) return "application/pdf";

  for (const Pattern& p : kPatterns)
    if (matches(data, p.pattern, p.mask)) return std::string(p.type);
  if (isMp4(data)) return "video/mp4";
  if (isWebm(data)) return "video/webm";
  for (const Pattern& p : kArchivePatterns)
    if (matches(data, p.pattern, p.mask)) return std::string(p.type);

  if (std::any_of(data.begin(), data.end(), isBinaryByte)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace rvl

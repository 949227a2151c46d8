#include "util/sniff.h"

#include <cctype>

namespace rvl {
namespace {

bool startsWith(std::string_view data, std::string_view sig) { return data.substr(0, sig.size()) == sig; }

// An HTML signature matches case-insensitively and must be followed by a blank or '>'.
bool htmlTag(std::string_view data, std::string_view sig) {
  if (data.size() < sig.size() + 1) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(data[i])) != sig[i]) return false;
  }
  char end = data[sig.size()];
  return end == ' ' || end == '>';
}

bool isBinary(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniffContentType(std::string_view data) {
  data = data.substr(0, 512);

  if (startsWith(data, "\xFE\xFF")) return "text/plain; charset=utf-16be";
  if (startsWith(data, "\xFF\xFE")) return "text/plain; charset=utf-16le";
  if (startsWith(data, "\xEF\xBB\xBF")) return "text/plain; charset=utf-8";

  std::string_view text = data;
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' ||
                           text[0] == '\r' || text[0] == '\f')) {
    text.remove_prefix(1);
  }
  static constexpr std::string_view kHtml[] = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
      "<A", "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--"};
  for (auto sig : kHtml) {
    if (htmlTag(text, sig)) return "text/html; charset=utf-8";
  }
  if (startsWith(text, "<?xml")) return "text/xml; charset=utf-8";

  static constexpr std::pair<std::string_view, const char*> kExact[] = {
      {"%PDF-", "application/pdf"},
      {"%!PS-Adobe-", "application/postscript"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("\x89PNG\r\n\x1A\n", 8), "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"BM", "image/bmp"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {std::string_view("\x1F\x8B\x08", 3), "application/x-gzip"},
      {"PK\x03\x04", "application/zip"},
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"OggS", "application/ogg"},
  };
  for (const auto& [sig, type] : kExact) {
    if (startsWith(data, sig)) return type;
  }
  if (data.size() >= 14 && startsWith(data, "RIFF") && data.substr(8, 6) == "WEBPVP") {
    return "image/webp";
  }

  for (unsigned char c : data) {
    if (isBinary(c)) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace rvl

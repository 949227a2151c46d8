/*
 * Feeds byte strings to sniffContentType and compares the content type it names. Where no
 * signature matches, the answer depends on the bytes: text/plain if they look like text,
 * application/octet-stream if there are binary control bytes among them.
 */
#include "util/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace rvl {
namespace {

// Hands the characters over as bytes together with their length, so zero bytes inside the input
// count like others.
std::string sniff(std::string_view s) {
  return sniffContentType({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

using namespace std::string_literals;

TEST(Sniff, FollowsTheUnknownTypeTable) {
  struct Case {
    // The input is a std::string, and rows with zero bytes use the s suffix, because a plain
    // literal would be cut at the first zero.
    std::string input, type;
  };
  // In the first MP4 row the leading four bytes give a size of 0x14, 20 bytes; "isom" does not
  // decide it, but "mp41" later within those 20 bytes does. "WEBPXX" matches no signature, and the
  // zero bytes before it make it binary.
  const Case cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"hello, world\n", "text/plain; charset=utf-8"},
      {"  \n<!doctype html><p>", "text/html; charset=utf-8"},
      {"<HtMl>", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<bold>", "text/plain; charset=utf-8"},  // "<B" needs a space or ">" after it
      {"<html", "text/plain; charset=utf-8"},   // nor may the input end there
      {"<svg xmlns='http://www.w3.org/2000/svg'></svg>", "text/plain; charset=utf-8"},
      {" <?xml version='1.0'?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhi", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"BM\x00\x00"s, "image/bmp"},
      {"GIF87a", "image/gif"},
      {"GIF89a\x01\x00"s, "image/gif"},
      {"GIF88a", "text/plain; charset=utf-8"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WEBPXX"s, "application/octet-stream"},
      {"\x89PNG\r\n\x1A\n"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"FORM\x00\x00\x00\x00" "AIFF"s, "audio/aiff"},
      {"ID3\x03"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00"s, "audio/midi"},
      {"RIFF\x00\x00\x00\x00" "AVI "s, "video/avi"},
      {"RIFF\x00\x00\x00\x00WAVE"s, "audio/wave"},
      {"\x00\x00\x00\x14" "ftypisom\x00\x00\x00\x00mp41"s, "video/mp4"},
      {"\x00\x00\x00\x0C" "ftypmp42"s, "video/mp4"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04"s, "application/zip"},
      {"Rar \x1A\x07\x00"s, "application/x-rar-compressed"},
      {"text then \x01 control"s, "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff(c.input), c.type) << '"' << c.input << '"';
}

TEST(Sniff, LooksOnlyAtTheFirst512Bytes) {
  std::string text(512, 'a');
  // The control byte is at offset 512, just outside the window, so the text stays text; one place
  // earlier, at offset 511, it is seen.
  EXPECT_EQ(sniff(text + "\x01"), "text/plain; charset=utf-8");
  EXPECT_EQ(sniff(std::string(511, 'a') + "\x01"), "application/octet-stream");
  // Leading blanks are skipped before a tag, but here 600 of them fill the whole window and the
  // tag is not reached.
  EXPECT_EQ(sniff(std::string(600, ' ') + "<html>"), "text/plain; charset=utf-8");
}

}  // namespace
}  // namespace rvl

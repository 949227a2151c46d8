#pragma once
// zif: a parallel GIF89a encoder. `Encode` maps every pixel of an image onto the fixed 216-colour
// web-safe palette by table look-ups on several worker threads, then writes a single-frame GIF with
// our own LZW compressor. `encodeGIF` writes an already paletted image with any palette of 1..256
// colours through the same stream writer.
//
// The library stands alone: it depends on nothing but the C++ standard library. Errors are returned
// as values (zif::Status); no exception leaves these functions.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zif {

// Success, or the text of what went wrong (e.g. "gif: image is too large to encode").
using Status = std::expected<void, std::string>;

// ---- Output -------------------------------------------------------------------------------------

// A byte sink. `write` takes all of `bytes` or returns an error; the encoder stops at the first error.
// The encoder buffers its output and hands the sink writes of 4096 bytes (the last one shorter).
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status write(std::span<const std::uint8_t> bytes) = 0;
};

// Appends everything written to a caller-owned byte vector. Never fails.
class VectorWriter final : public Writer {
 public:
  explicit VectorWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  Status write(std::span<const std::uint8_t> bytes) override;

 private:
  std::vector<std::uint8_t>& out_;
};

// Appends everything written to a caller-owned string. Never fails.
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  Status write(std::span<const std::uint8_t> bytes) override;

 private:
  std::string& out_;
};

// ---- Source images ------------------------------------------------------------------------------

// A pixel rectangle: min corner inclusive, max corner exclusive. It need not start at (0, 0).
struct Rect {
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  std::int64_t width() const { return std::int64_t{maxX} - minX; }
  std::int64_t height() const { return std::int64_t{maxY} - minY; }
};

// A colour with straight (not premultiplied) 8-bit alpha.
struct Rgba8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// A colour as 16-bit alpha-premultiplied components (each 0..0xFFFF, colour <= alpha).
struct Rgba16 {
  std::uint16_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba16&, const Rgba16&) = default;
};

// The views below do not own their pixels. The pixel (x, y) of a view, for x in [minX, maxX) and
// y in [minY, maxY), starts at pix + (y - minY) * stride + (x - minX) * bytesPerPixel: `pix` points
// at the rectangle's top-left pixel. The bytes must stay valid and unchanged while encoding.

// 8-bit R, G, B, A with straight alpha, as PNG, JPEG and WebP decoders produce.
struct NRGBA8View {
  const std::uint8_t* pix = nullptr;
  std::ptrdiff_t stride = 0;
  Rect rect;
};

// 8-bit R, G, B, A with colour already multiplied by alpha.
struct RGBA8View {
  const std::uint8_t* pix = nullptr;
  std::ptrdiff_t stride = 0;
  Rect rect;
};

// 8-bit grey, opaque.
struct Gray8View {
  const std::uint8_t* pix = nullptr;
  std::ptrdiff_t stride = 0;
  Rect rect;
};

// One palette index per pixel and the palette it indexes. As a source for `Encode`, an index beyond
// the palette reads as transparent black.
struct PalettedView {
  const std::uint8_t* pix = nullptr;
  std::ptrdiff_t stride = 0;
  Rect rect;
  std::span<const Rgba8> palette;
};

// Any other image: reports its rectangle and the 16-bit premultiplied colour of each pixel inside it.
// `rgba16At` is called from several worker threads at once and must be safe for that.
class Source {
 public:
  virtual ~Source() = default;
  virtual Rect bounds() const = 0;
  virtual Rgba16 rgba16At(int x, int y) const = 0;
};

// ---- Colour conversions shared by every path ----------------------------------------------------

// The 16-bit premultiplied form of a straight-alpha 8-bit colour: c16 = c8 * 0x101 * a8 / 0xFF.
constexpr Rgba16 premultiply(Rgba8 c) {
  auto scale = [&](std::uint32_t v) {
    return static_cast<std::uint16_t>(v * 0x101u * c.a / 0xFFu);
  };
  return {scale(c.r), scale(c.g), scale(c.b), static_cast<std::uint16_t>(c.a * 0x101u)};
}

// ---- The web-safe encoder -----------------------------------------------------------------------

// Maps an 8-bit colour component to its level 0..5 of the 6x6x6 colour cube: (5 * v + 127) / 255,
// i.e. v / 51 rounded to nearest.
extern const std::array<int, 256> FastGifLut;

// The 216 opaque web-safe colours; entry 36 * r + 6 * g + b has components 51 * (r, g, b).
extern const std::array<Rgba8, 216> WebSafePalette;

// The web-safe palette index of a 16-bit premultiplied colour (alpha is ignored).
constexpr int webSafeIndex(Rgba16 c);

struct Options {
  // The number of row bands mapped in parallel; 0 or below means the number of logical processors
  // (counted once per process). Bands run on the calling thread and a process-wide set of helper
  // threads, one fewer than the logical processors, so no more than that many run at once.
  std::ptrdiff_t Workers = 0;
};

// Writes `image` to `w` as a single-frame GIF89a with the web-safe palette. Fails with
// "gif: image is too large to encode" (nothing written) when the image is 65536 or more pixels wide
// or high; any other error is the writer's, after which the stream is incomplete. All source kinds
// yield the same bytes for the same colours. A source with no rows yields a GIF with an empty image.
Status Encode(Writer& w, const NRGBA8View& image, std::optional<Options> options = std::nullopt);
Status Encode(Writer& w, const RGBA8View& image, std::optional<Options> options = std::nullopt);
Status Encode(Writer& w, const Gray8View& image, std::optional<Options> options = std::nullopt);
Status Encode(Writer& w, const PalettedView& image, std::optional<Options> options = std::nullopt);
Status Encode(Writer& w, const Source& image, std::optional<Options> options = std::nullopt);

// Writes a paletted image with its own palette (1..256 colours; only the first 256 of a longer one
// are used; alpha is not written) as a single-frame GIF89a placed at (0, 0). Rows are gathered in
// `workers` bands as for Options::Workers (0 or below: the number of logical processors). Fails with
// "gif: cannot encode image block with empty palette" or "gif: image is too large to encode"
// (nothing written), "gif: pixel index beyond the colour table" when an index does not fit the
// written colour table, or with the writer's error.
Status encodeGIF(Writer& w, const PalettedView& image, std::ptrdiff_t workers = 0);

// ---- Inline definitions -------------------------------------------------------------------------

constexpr int webSafeIndex(Rgba16 c) {
  auto level = [](std::uint16_t v) { return (5 * (v >> 8) + 127) / 255; };
  return 36 * level(c.r) + 6 * level(c.g) + level(c.b);
}

}  // namespace zif

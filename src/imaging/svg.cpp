/*
 * Recognises SVG text by its opening bytes and draws it into an RGBA picture. The sniffer steps
 * over whatever may precede the root tag and then tests for that tag. The rasteriser settles the
 * size in floating point, checks it, and only then allocates the picture and a cairo surface of
 * the same dimensions. librsvg draws on the surface, whose pixels are finally converted row by row
 * into the picture.
 */
#include "imaging/svg.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace rvl::imaging {
namespace {

struct GObjectUnref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Takes over `err`: the message is copied before the error is freed, so the caller must not use it
// afterwards. A null error gets a general text.
std::unexpected<Error> svgError(GError* err) {
  std::string text = err && err->message ? err->message : "unreadable drawing";
  if (err) g_error_free(err);
  return fail("svg: " + text);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Skips `open` ... `close` at s[i] (a declaration, comment or doctype); false when s[i] is not one.
bool skipPart(std::string_view s, size_t& i, std::string_view open, std::string_view close) {
  // Needs i <= s.size(), since substr throws beyond that. An unclosed part moves i exactly to the
  // end, which keeps this true for the next call and makes the final tag test fail.
  if (s.substr(i, open.size()) != open) return false;
  size_t end = s.find(close, i + open.size());
  i = end == std::string_view::npos ? s.size() : end + close.size();
  return true;
}

}  // namespace

bool looksLikeSvg(Bytes bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 4096));
  size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (skipPart(s, i, "<?", "?>") || skipPart(s, i, "<!--", "-->") || skipPart(s, i, "<!DOCTYPE", ">") ||
        skipPart(s, i, "<!doctype", ">"))
      continue;
    break;
  }
  // The character after the name must be present and end it, so a longer name such as "<svgx" does
  // not match.
  return s.substr(i, 4) == "<svg" && i + 4 < s.size() &&
         (isSpace(s[i + 4]) || s[i + 4] == '>' || s[i + 4] == '/');
}

Result<Image> rasteriseSvg(Bytes svg, std::int64_t maxSize) {
  GError* err = nullptr;
  // Without a base file librsvg refuses every external reference (images, stylesheets).
  std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(svg.data(), svg.size(), &err));
  if (!handle) return svgError(err);

  double width = 0, height = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width <= 0 || height <= 0) {
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w, h;
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle.get(), &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
    if (hasViewBox && viewBox.width > 0 && viewBox.height > 0) {
      width = viewBox.width;
      height = viewBox.height;
    } else {
      width = 300;
      height = 150;
    }
  }
  if (!std::isfinite(width) || !std::isfinite(height)) return fail("svg: the drawing has no usable size");
  // One factor for both sides keeps the proportions: 300x150 with a limit of 100 gives 1/3, hence
  // 100x50. A limit of 0 scales both to 0, which the rounding below lifts to 1x1.
  if (maxSize >= 0) {
    const double scale = std::min({1.0, double(maxSize) / width, double(maxSize) / height});
    width *= scale;
    height *= scale;
  }
  const double w = std::max(1.0, std::round(width)), h = std::max(1.0, std::round(height));
  // Tested while still doubles, because converting a double too large for the integer type is
  // undefined.
  if (w > double(kMaxImagePixels) || h > double(kMaxImagePixels))
    return fail(fmt::format("image is too large: {:.0f}x{:.0f}", w, h));
  auto image = Image::create(static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  if (!image) return image;

  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height));
  // Cairo reports a failed creation through the surface's status, not through a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("svg: no memory for the drawing");
  {
    // The inner scope destroys the drawing context before the pixels are read.
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    RsvgRectangle viewport{0, 0, w, h};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &err)) return svgError(err);
  }
  // Pending drawing must reach the memory before it is read directly.
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image->height; ++y) {
    // Rows are found by cairo's stride, which may be larger than width * 4.
    const uint32_t* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
    uint8_t* out = image->row(y);
    for (int x = 0; x < image->width; ++x, out += 4) {
      const uint32_t px = in[x];
      const uint32_t a = px >> 24;
      const uint32_t rgb[3] = {(px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF};
      // Undoes the premultiplication, with a / 2 added to round: alpha 128 and colour 64 give
      // (16320 + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero, and the cap
      // keeps a colour above its alpha from wrapping.
      for (int c = 0; c < 3; ++c) out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (rgb[c] * 255 + a / 2) / a));
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

}  // namespace rvl::imaging

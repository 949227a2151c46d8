/*
 * Draws an SVG with librsvg onto a Cairo surface and copies the result into the RGBA rows of an
 * Image. The size is settled first, from the drawing or a default, then shrunk to maxSize and
 * checked against maxPixels before the surface is made. The deleters release the C objects on
 * every early return.
 */
#include "worker/svg.h"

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

// Takes ownership of `err`: the text is copied out before the error is freed. A null `err` gives
// the general message.
std::unexpected<Error> svgError(GError* err) {
  std::string text = err && err->message ? err->message : "unreadable drawing";
  if (err) g_error_free(err);
  return fail("svg: " + text);
}

}  // namespace

Result<Image> rasteriseSvg(Bytes svg, std::int64_t maxSize, std::uint64_t maxPixels) {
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
  // NaN slips through the `<= 0` tests above, so it is caught here along with infinity.
  if (!std::isfinite(width) || !std::isfinite(height)) return fail("svg: the drawing has no usable size");
  if (maxSize >= 0) {
    // 800x400 with maxSize 200 takes the smallest of 1, 0.25 and 0.5 and becomes 200x100. The 1.0
    // keeps small drawings from being enlarged.
    const double scale = std::min({1.0, double(maxSize) / width, double(maxSize) / height});
    width *= scale;
    height *= scale;
  }
  // A very flat drawing can round to 0 on one side; it keeps one pixel there.
  const double w = std::max(1.0, std::round(width)), h = std::max(1.0, std::round(height));
  // Compared as doubles, before the casts below, because casting a double too large for the
  // integer is undefined.
  if (w > double(maxPixels) || h > double(maxPixels))
    return fail(fmt::format("image is too large: {:.0f}x{:.0f}", w, h));
  auto image = Image::create(static_cast<uint64_t>(w), static_cast<uint64_t>(h), maxPixels);
  if (!image) return image;

  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image->width, image->height));
  // Cairo reports failure through the surface's status, not a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("svg: no memory for the drawing");
  {
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    RsvgRectangle viewport{0, 0, w, h};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &err)) return svgError(err);
  }
  // Cairo requires a flush before its pixels are read directly.
  cairo_surface_flush(surface.get());

  // Cairo keeps premultiplied ARGB in native-endian 32-bit words.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image->height; ++y) {
    const uint32_t* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
    uint8_t* out = image->row(y);
    for (int x = 0; x < image->width; ++x, out += 4) {
      const uint32_t px = in[x];
      const uint32_t a = px >> 24;
      const uint32_t rgb[3] = {(px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF};
      // Undoes the premultiplication, with a / 2 added to round to nearest: colour 64 at alpha 128
      // gives (16320 + 64) / 128 = 128. Alpha 0 would divide by zero, and the cap at 255 covers a
      // colour greater than its alpha.
      for (int c = 0; c < 3; ++c) out[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (rgb[c] * 255 + a / 2) / a));
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

}  // namespace rvl::imaging

/*
 * Makes a small picture for an old browser out of one image's raw bytes. smallImg runs the steps
 * in a fixed order: check the output type, check the budget, sniff and decode, charge the decoded
 * pixels, shrink, flatten unless the output is PNG, encode. The first step that fails ends the
 * run, and its message begins with the half it belongs to, decoding or encoding. The deadline
 * reaches SVG drawing alone. Calls share the caller's PixelBudget, if one is given, and the image
 * workers.
 */
#include "shtml/small_img.h"

#include <fmt/format.h>

#include "imaging/gif_decode.h"
#include "imaging/gif_encode.h"
#include "imaging/jpeg.h"
#include "imaging/png.h"
#include "imaging/scale.h"
#include "imaging/image_worker.h"
#include "imaging/svg_sniff.h"
#include "imaging/webp.h"
#include "shtml/fetch_image.h"
#include "util/quote.h"
#include "util/sniff.h"
#include "util/picture_type.h"

namespace rvl::shtml {
namespace {

using imaging::Image;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// librsvg can abort, spin or grow without bound on a hostile drawing, so it runs in a worker.
Result<Image> drawSvg(imaging::Bytes bytes, std::int64_t maxSize, Deadline deadline, const std::string& type) {
  auto drawing = imaging::ImageWorkers::shared().decode(imaging::WorkerFormat::svg, bytes, maxSize,
                                                        imaging::kMaxImagePixels, deadline);
  if (drawing) return std::move(*drawing);
  // Each kind of failure gives the caller a different answer: a refused drawing reads like an
  // unknown type, a passed deadline carries ErrorKind::TimedOut, and a failed worker falls out of
  // the switch to report its own message.
  switch (drawing.error().kind) {
    case imaging::WorkerFailure::Kind::refused:
      // A drawing that librsvg cannot read fails as any other text does.
      return fail("unknown content type: " + type);
    case imaging::WorkerFailure::Kind::deadline:
      return fail(fmt::format("svg: {}", kPageTimeLimitPassed), ErrorKind::TimedOut);
    case imaging::WorkerFailure::Kind::failed: break;
  }
  return fail("svg: " + drawing.error().message);
}

Result<Image> decode(imaging::Bytes bytes, std::int64_t maxSize, Deadline deadline) {
  std::string type = sniffContentType(bytes);
  if (type == "image/gif") return imaging::decodeGif(bytes);
  if (type == "image/png") return imaging::decodePng(bytes);
  if (type == "image/jpeg") return imaging::decodeJpeg(bytes);
  if (type == "image/webp") return imaging::decodeWebp(bytes);
  // SVG sniffs as text.
  if (type.starts_with("text/") && imaging::looksLikeSvg(bytes)) return drawSvg(bytes, maxSize, deadline, type);
  return fail("unknown content type: " + type);
}

Result<std::string> asString(Result<std::vector<std::uint8_t>> bytes) {
  if (!bytes) return errorOf(bytes);
  return std::string(bytes->begin(), bytes->end());
}

// imgOpt changes meaning with the type: JPEG quality for jpg, the number of colours for gif; png
// and zif ignore it. The type other would come out as zif too, but smallImg refuses it before
// calling here.
Result<std::vector<std::uint8_t>> encode(const Image& image, std::string_view imgType,
                                         std::int64_t imgOpt) {
  switch (pictureType(imgType)) {
    case PictureType::jpg: return imaging::encodeJpeg(image, static_cast<int>(imgOpt));
    case PictureType::png: return imaging::encodePng(image);
    case PictureType::gif: return imaging::encodePaletteGif(image, imgOpt);
    case PictureType::zif:
    case PictureType::other: break;
  }
  return imaging::encodeZif(image);
}

// The limit is shown in millions without trailing zeros: 200'000'000 reads "200", 1'500'000 reads
// "1.5".
std::string budgetUsedUp(const PixelBudget& budget) {
  return fmt::format("image decode problem: page image budget of {:g} megapixels used up",
                     static_cast<double>(budget.limit()) / 1e6);
}

}  // namespace

bool knownImageType(std::string_view imgType) {
  return pictureType(imgType) != PictureType::other;
}

Result<std::string> smallImg(std::string_view src, std::string_view imgType, std::int64_t maxSize,
                             std::int64_t imgOpt, PixelBudget* budget, Deadline deadline) {
  if (!knownImageType(imgType)) {
    return fail(fmt::format("gif encode problem: unknown image type {}", quote(imgType)));
  }
  // Asked before decoding, because a page that has used its budget should not pay for another
  // decode.
  if (budget && budget->spent()) return fail(budgetUsedUp(*budget));
  imaging::Bytes bytes(reinterpret_cast<const std::uint8_t*>(src.data()), src.size());
  auto image = decode(bytes, maxSize, deadline);
  if (!image) return failPrefixed("image decode problem: ", image.error());
  // The size is known only after decoding, so the charge comes here. With a limit of 200 million
  // and 190 million used, an image of 10 million still passes, and the next one stops at the check
  // above. One of 12 million is refused, yet its pixels stay counted, so later images are refused
  // undecoded.
  if (budget && !budget->take(std::uint64_t(image->width) * std::uint64_t(image->height))) {
    return fail(budgetUsedUp(*budget));
  }
  // The decoded image is moved away here, so its width and height must be read for the budget
  // before this.
  auto small = imaging::shrinkToFit(std::move(*image), maxSize);
  if (!small) return failPrefixed("image decode problem: ", small.error());
  // Only PNG keeps an alpha channel that old browsers show; the others lie on white paper.
  if (pictureType(imgType) != PictureType::png) imaging::flattenOntoWhite(*small);
  auto encoded = asString(encode(*small, imgType, imgOpt));
  if (!encoded) return failPrefixed("gif encode problem: ", encoded.error());
  return encoded;
}

}  // namespace rvl::shtml

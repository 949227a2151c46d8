/*
 * Turns a decoded screenshot into the bytes of a ZIF, GIF or JPG file, chosen by the picture
 * type's name. Callers ask isEncodedType first, since encodePicture answers other types with an
 * error; an encoder's own failure is passed up unchanged.
 */
#include "ismap/encode_picture.h"

#include "imaging/gif_encode.h"
#include "imaging/jpeg.h"
#include "util/picture_type.h"

#include <fmt/format.h>

#include <algorithm>

namespace rvl {
namespace {

std::string toString(const std::vector<std::uint8_t>& bytes) {
  // The explicit length keeps zero bytes, which picture data may contain, from ending the string
  // early.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

bool isEncodedType(std::string_view imgType) {
  const PictureType type = pictureType(imgType);
  return type == PictureType::zif || type == PictureType::gif || type == PictureType::jpg;
}

Result<std::string> encodePicture(std::string_view imgType, const imaging::Image& image,
                                  std::int64_t nColors, std::int64_t jQual) {
  switch (pictureType(imgType)) {
    case PictureType::zif: {
      RVL_TRY(gif, imaging::encodeZif(image));
      return toString(gif);
    }
    case PictureType::gif: {
      RVL_TRY(gif, imaging::encodePaletteGif(image, nColors));
      return toString(gif);
    }
    case PictureType::jpg: {
      // The form keeps the quality within 1..100; the encoder clamps whatever else arrives.
      RVL_TRY(jpg, imaging::encodeJpeg(image, static_cast<int>(std::clamp<std::int64_t>(jQual, 1, 100))));
      return toString(jpg);
    }
    // Both leave the switch for the error below, which quotes the type as the request gave it.
    case PictureType::png:
    case PictureType::other:
      break;
  }
  return fail(fmt::format("unknown picture type {}", imgType));
}

}  // namespace rvl

#pragma once
// The picture types a request can ask for with `t` (the screenshot's in image-map mode, the page
// images' in html mode), known by name in this one place. Any other name is `other`: image-map
// mode then files no picture and html mode leaves its images out, each saying so with the name
// as the request gave it.

#include <string_view>

namespace rvl {

enum class PictureType { zif, gif, png, jpg, other };

// The type of a name as the form carries it ("zif", "gif", "png", "jpg"; exact, lower case).
inline PictureType pictureType(std::string_view name) {
  if (name == "zif") return PictureType::zif;
  if (name == "gif") return PictureType::gif;
  if (name == "png") return PictureType::png;
  if (name == "jpg") return PictureType::jpg;
  return PictureType::other;
}

// The extension of the type's files: zif pictures are GIF files. Empty for `other`.
inline std::string_view fileExtension(PictureType type) {
  switch (type) {
    case PictureType::zif:
    case PictureType::gif: return "gif";
    case PictureType::png: return "png";
    case PictureType::jpg: return "jpg";
    case PictureType::other: break;
  }
  return {};
}

}  // namespace rvl

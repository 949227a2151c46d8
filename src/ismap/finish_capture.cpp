// The encoding half of a capture: identifier, filed map record, picture by type, UI page.

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>

#include "imaging/png.h"
#include "ismap/capture.h"
#include "ismap/encode_picture.h"
#include "ismap/labels.h"
#include "ismap/picture_limits.h"
#include "ismap/stores.h"
#include "rvl/ui.h"
#include "util/log.h"
#include "util/short_id.h"
#include "util/size_label.h"

namespace rvl {
namespace {

imaging::Bytes bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Filed {
  std::string sSize;
  std::int64_t iW = 0;
  std::int64_t iH = 0;
};

// Decodes, encodes and files an encoded type; nothing when it failed (the answer says why).
std::optional<Filed> fileEncoded(RvlReq& req, const std::string& pngCap,
                                 const std::string& imgPath, const StoreOwner& owner) {
  const std::string& client = req.client();
  const std::string kind = req.imgType == "zif" ? "ZIF" : req.imgType == "gif" ? "GIF" : "JPG";
  auto encodeFailed = [&](const std::string& why) {
    RVL_LOG("{} Failed to encode {}: {}", client, kind, why);
    req.w->write(fmt::format("<BR>Unable to encode {}:<BR>{}<BR>\n", kind, why));
    return std::nullopt;
  };

  // A header that does not read is left to the decoder, which says what is wrong with it.
  if (auto size = imaging::pngSize(bytesOf(pngCap)); size && size->width > 0) {
    if (auto fits = pageFitsOnePicture(req.imgType, size->width, size->height); !fits) {
      return encodeFailed(fits.error().message);
    }
  }
  auto image = imaging::decodePngWithin(bytesOf(pngCap), imaging::kMaxScreenshotPixels);
  if (!image) {
    RVL_LOG("{} Failed to decode PNG screenshot: {}", client, image.error().message);
    req.w->write(fmt::format("<BR>Unable to decode page PNG screenshot:<BR>{}<BR>\n",
                             image.error().message));
    return std::nullopt;
  }

  auto start = std::chrono::steady_clock::now();
  auto encoded = encodePicture(req.imgType, *image, req.nColors, req.jQual);
  if (!encoded) return encodeFailed(encoded.error().message);
  auto pic = std::make_shared<const std::string>(std::move(*encoded));
  img.put(imgPath, pic, owner);

  Filed f{sizeLabel(pic->size()), image->width, image->height};
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  if (req.imgType == "zif") {
    RVL_LOG("{} Encoded ZIF image: {}, Size: {}, Res: {}x{}, Time: {}ms", client, imgPath, f.sSize,
            f.iW, f.iH, ms);
  } else if (req.imgType == "gif") {
    RVL_LOG("{} Encoded GIF image: {}, Size: {}, Colors: {}, Res: {}x{}, Time: {}ms", client,
            imgPath, f.sSize, req.nColors, f.iW, f.iH, ms);
  } else {
    RVL_LOG("{} Encoded JPG image: {}, Size: {}, Quality: {}, Res: {}x{}, Time: {}ms", client,
            imgPath, f.sSize, req.jQual, f.iW, f.iH, ms);
  }
  return f;
}

// The browser's PNG goes out as it came; its header gives the size.
Filed filePng(const RvlReq& req, const std::string& pngCap, const std::string& imgPath,
              const StoreOwner& owner) {
  auto pic = std::make_shared<const std::string>(pngCap);
  img.put(imgPath, pic, owner);
  Filed f;
  if (auto size = imaging::pngSize(bytesOf(*pic))) {
    f.iW = size->width;
    f.iH = size->height;
  }
  f.sSize = sizeLabel(pic->size());
  RVL_LOG("{} Got PNG image: {}, Size: {}, Res: {}x{}", req.client(), imgPath, f.sSize, f.iW, f.iH);
  return f;
}

}  // namespace

void finishCapture(RvlReq& req, const std::string& pngCap, std::int64_t h) {
  const std::string seq = newShortId();
  const std::string imgPath = imgPathFor(seq, req.imgType == "zif" ? "gif" : req.imgType);
  const std::string mapPath = mapPathFor(seq);

  // Map and picture belong together: neither evicts the other, and while they are the user's
  // latest they outlive the age limit.
  const StoreOwner owner = StoreOwner::forClient(req.client(), processLedger().newRequest());
  // Filed before encoding, so a click works even when this picture could not be made.
  ismap.put(mapPath, settingsOnly(req), owner);

  Filed filed;
  if (isEncodedType(req.imgType)) {
    auto f = fileEncoded(req, pngCap, imgPath, owner);
    if (!f) return;
    filed = std::move(*f);
  } else if (req.imgType == "png") {
    filed = filePng(req, pngCap, imgPath, owner);
  }

  UiParams ui;
  ui.bgColor = "#FFFFFF";
  ui.pageHeight = pageHeightLabel(h);
  ui.imgSize = filed.sSize;
  ui.imgURL = imgPath;
  ui.mapURL = mapPath;
  ui.imgWidth = filed.iW;
  ui.imgHeight = filed.iH;
  printUI(req, ui);
  RVL_LOG("{} Done with capture for {}", req.client(), req.url);
}

}  // namespace rvl

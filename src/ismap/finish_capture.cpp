// The encoding half of a capture: identifier, filed map record, picture by type, UI page. For the
// encoded types the page leaves as soon as the screenshot's size is known, and the picture is
// encoded while the page travels to the old browser, which asks for the picture only after it has
// read the page; a picture request that comes before the encoding has ended waits for it (see
// img_server.h). A screenshot that cannot be one picture is still refused before the page goes.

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
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/log.h"
#include "util/picture_type.h"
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

std::string kindOf(const RvlReq& req) {
  switch (pictureType(req.imgType)) {
    case PictureType::zif: return "ZIF";
    case PictureType::gif: return "GIF";
    default: return "JPG";
  }
}

// The screenshot's size from its header, when it can become a picture of the encoded type; else
// the lead says why, as it would have after the whole decode, and nothing is returned.
std::optional<Filed> encodable(const RvlReq& req, const std::string& pngCap, std::vector<std::string>& lead) {
  auto size = imaging::pngSize(bytesOf(pngCap));
  if (!size || size->width <= 0 || size->height <= 0) {
    // The decoder says what is wrong with a header that does not read.
    auto image = imaging::decodePngWithin(bytesOf(pngCap), imaging::kMaxScreenshotPixels);
    std::string why = image ? std::string("the screenshot holds no pixels") : image.error().message;
    RVL_LOG("{} Failed to decode PNG screenshot: {}", req.client(), why);
    addLine(lead, std::string(text::kNoPicture));
    return std::nullopt;
  }
  if (auto fits = pageFitsOnePicture(req.imgType, size->width, size->height); !fits) {
    const std::string kind = kindOf(req);
    RVL_LOG("{} Failed to encode {}: {}", req.client(), kind, fits.error().message);
    addLine(lead, fmt::format("Unable to encode {}:", kind));
    addLine(lead, fits.error().message);
    return std::nullopt;
  }
  return Filed{{}, size->width, size->height};
}

// The browser's PNG goes out as it came; its header gives the size.
Filed filePng(const RvlReq& req, const std::string& pngCap, const std::string& imgPath,
              const StoreOwner& owner) {
  auto pic = std::make_shared<const std::string>(pngCap);
  capturedPictures.put(imgPath, pic, owner);
  Filed f;
  if (auto size = imaging::pngSize(bytesOf(*pic))) {
    f.iW = size->width;
    f.iH = size->height;
  }
  f.sSize = sizeLabel(pic->size());
  RVL_LOG("{} Got PNG image: {}, Size: {}, Res: {}x{}", req.client(), imgPath, f.sSize, f.iW, f.iH);
  return f;
}

// Decodes, encodes and files an encoded type, after the page has been answered: a failure is
// logged, and the picture request then finds nothing.
void encodeAndFile(const RvlReq& req, const std::string& pngCap, const std::string& imgPath,
                   const StoreOwner& owner) {
  const std::string& client = req.client();
  auto image = imaging::decodePngWithin(bytesOf(pngCap), imaging::kMaxScreenshotPixels);
  if (!image) {
    RVL_LOG("{} Failed to decode PNG screenshot: {}", client, image.error().message);
    return;
  }
  auto start = std::chrono::steady_clock::now();
  auto encoded = encodePicture(req.imgType, *image, req.nColors, req.jQual);
  if (!encoded) {
    RVL_LOG("{} Failed to encode {}: {}", client, kindOf(req), encoded.error().message);
    return;
  }
  auto pic = std::make_shared<const std::string>(std::move(*encoded));
  capturedPictures.put(imgPath, pic, owner);

  const std::string sSize = sizeLabel(pic->size());
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start)
                .count();
  const PictureType type = pictureType(req.imgType);
  if (type == PictureType::zif) {
    RVL_LOG("{} Encoded ZIF image: {}, Size: {}, Res: {}x{}, Time: {}ms", client, imgPath, sSize,
            image->width, image->height, ms);
  } else if (type == PictureType::gif) {
    RVL_LOG("{} Encoded GIF image: {}, Size: {}, Colors: {}, Res: {}x{}, Time: {}ms", client,
            imgPath, sSize, req.nColors, image->width, image->height, ms);
  } else {
    RVL_LOG("{} Encoded JPG image: {}, Size: {}, Quality: {}, Res: {}x{}, Time: {}ms", client,
            imgPath, sSize, req.jQual, image->width, image->height, ms);
  }
}

void showPage(http::ResponseWriter& w, const RvlReq& req, std::vector<std::string> lead, const Filed& filed,
              std::int64_t h, const std::string& imgPath, const std::string& mapPath) {
  UiParams ui;
  ui.lead = std::move(lead);
  ui.pageHeight = pageHeightLabel(h);
  ui.imgSize = filed.sSize;
  ui.imgURL = imgPath;
  ui.mapURL = mapPath;
  ui.imgWidth = filed.iW;
  ui.imgHeight = filed.iH;
  printUI(w, req, ui);
}

}  // namespace

void finishCapture(http::ResponseWriter& w, RvlReq& req, const std::string& pngCap, std::int64_t h,
                   const std::string& seq, std::vector<std::string> lead) {
  if (pngCap.empty()) {
    // The lead says already why there is no picture; the page still keeps the address and the
    // form to go on from.
    showPage(w, req, std::move(lead), Filed{}, h, "", "");
    return;
  }
  // A type outside the four keeps its own name: its address answers "Unable to find image".
  const std::string_view ext = fileExtension(pictureType(req.imgType));
  const std::string imgPath = imgPathFor(seq, ext.empty() ? std::string_view(req.imgType) : ext);
  const std::string mapPath = mapPathFor(seq);

  // Map and picture belong together: neither evicts the other, and while they are the user's
  // latest they outlive the age limit.
  const StoreOwner owner = StoreOwner{req.user(), processLedger().newRequest()};
  // Filed before encoding, so a click works even when this picture could not be made.
  clickMaps.put(mapPath, settingsOnly(req), owner);

  if (isEncodedType(req.imgType)) {
    auto filed = encodable(req, pngCap, lead);
    if (!filed) {
      showPage(w, req, std::move(lead), Filed{}, h, "", "");
      return;
    }
    // Marked before the page leaves, so that no picture request can come before the mark. The
    // picture's size in bytes is not known yet: its label stays empty.
    auto encoding = picturesBeingEncoded.start(imgPath);
    showPage(w, req, std::move(lead), *filed, h, imgPath, mapPath);
    w.complete();
    encodeAndFile(req, pngCap, imgPath, owner);
  } else {
    Filed filed;
    if (pictureType(req.imgType) == PictureType::png) filed = filePng(req, pngCap, imgPath, owner);
    showPage(w, req, std::move(lead), filed, h, imgPath, mapPath);
  }
  RVL_LOG("{} Done with capture for {}", req.client(), req.url);
}

}  // namespace rvl

// The encoding half of a capture, driven with screenshots made here: what is filed, what the page
// links to, and what the log says. The real browser path is covered by the end-to-end tests.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>

#include "imaging/png.h"
#include "ismap/capture.h"
#include "ismap/img_server.h"
#include "ismap/labels.h"
#include "ismap/stores.h"
#include "support/foreign_images.h"
#include "support/recording_writer.h"
#include "ui/texts.h"
#include "ui/ui.h"
#include "util/short_id.h"
#include "util/size_label.h"

namespace rvl {
namespace {

using testing::RecordingWriter;

// A w x h picture whose pixels cycle through `colours` (0xRRGGBB), column by column.
std::string pngOf(int w, int h, std::vector<std::uint32_t> colours) {
  auto image = imaging::Image::create(w, h, imaging::kMaxScreenshotPixels).value();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each row starts one colour later than the row above, so two colours make a chequerboard
      // rather than stripes.
      std::uint32_t c = colours[(x + y) % colours.size()];
      std::uint8_t* p = image.row(y) + x * 4;
      p[0] = c >> 16, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF, p[3] = 255;
    }
  auto png = imaging::encodePng(image).value();
  return std::string(png.begin(), png.end());
}

// One call of finishCapture with all it needs: the request, the recorded answer, the log, and the
// paths found in the page. It must stay where it was built, because req.r points at its own member
// r; a copy would still point into the first object.
struct Capture {
  RecordingWriter w;
  http::Request r;
  RvlReq req;
  std::string log;
  std::string imgPath, mapPath;

  // The defaults suit tests that do not look at colours or quality. The address set here is the
  // prefix expected in front of the log lines.
  explicit Capture(std::string type, std::int64_t nColors = 216, std::int64_t jQual = 75) {
    r.remoteAddr = "127.0.0.1:4242";
    req.url = "http://landed.test/page";
    req.width = 1152;
    req.height = 600;
    req.zoom = 1.0;
    req.nColors = nColors;
    req.jQual = jQual;
    req.imgType = std::move(type);
    req.rvlMode = "ismap";
    req.r = &r;
  }

  // Runs the capture and collects what it left behind. h is the height of the web page, which is
  // printed on its own and need not match the height of the picture. The paths are taken from the
  // page as sent, so they stay empty when it links to no picture, and tests use that to tell
  // whether there was one.
  void run(const std::string& png, std::int64_t h) {
    ::testing::internal::CaptureStderr();
    finishCapture(w, req, png, h, newShortId());
    log = ::testing::internal::GetCapturedStderr();
    std::smatch m;
    // A zif picture is linked with the ending gif; the other types use their own name as the
    // ending.
    std::string ext = req.imgType == "zif" ? "gif" : req.imgType;
    // The id is 22 characters from digits and letters without 0, 1, I, O and l.
    std::regex id("/img/([2-9A-HJ-NP-Za-km-z]{22})\\." + ext);
    if (std::regex_search(w.body, m, id)) {
      imgPath = m[0];
      // The picture and its click map share one id, so the path of the map follows from that of
      // the picture.
      mapPath = "/map/" + m[1].str() + ".map";
    }
  }

  // The bytes filed under imgPath, or an empty string when there is no entry or the entry holds no
  // picture. Both levels have to be tested before the double dereference.
  std::string picture() const {
    auto p = capturedPictures.lookup(imgPath);
    return p && *p ? **p : std::string();
  }
};

class FinishCapture : public ::testing::Test {
 protected:
  // Runs once before the tests of this suite, since each page they look at is built from the
  // template. The path is one that should not exist, so loading has to succeed without a file
  // there.
  static void SetUpTestSuite() { ASSERT_TRUE(loadUiTemplate(rvlTemplate("/nonexistent/rvl.html"))); }
};

TEST_F(FinishCapture, EachTypeFilesItsPictureAndMapAndLinksBoth) {
  const std::string png = pngOf(64, 40, {0xFF0000, 0x00FF00, 0x0000FF});
  struct Case {
    const char* type;
    const char* line;
  };
  for (Case c : {Case{"zif", "Encoded ZIF image: "}, Case{"gif", "Encoded GIF image: "},
                 Case{"jpg", "Encoded JPG image: "}, Case{"png", "Got PNG image: "}}) {
    SCOPED_TRACE(c.type);
    // 16 colours and quality 40 differ from the defaults, so the log lines below show that the
    // values of the request were used.
    Capture cap(c.type, 16, 40);
    cap.run(png, 2000);
    ASSERT_FALSE(cap.imgPath.empty()) << cap.w.body;
    // The picture is a form button named after the map path, so a press sends back the name of the
    // map along with the position. The size is that of the picture, 64x40, not that of the
    // request, 1152x600.
    EXPECT_NE(cap.w.body.find("<INPUT TYPE=\"IMAGE\" NAME=\"" + cap.mapPath + "\" SRC=\"" +
                              cap.imgPath + "\" WIDTH=\"64\" HEIGHT=\"40\""),
              std::string::npos);
    EXPECT_NE(cap.w.body.find("PageHeight: 2000 PX"), std::string::npos);
    EXPECT_EQ(cap.w.headers["Content-Type"], "text/html");

    auto map = clickMaps.lookup(cap.mapPath);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->url, "http://landed.test/page");
    EXPECT_EQ(map->imgType, c.type);

    const std::string pic = cap.picture();
    // Worked out from the filed bytes, so the size in the log must be that of the encoded picture
    // and not of the screenshot.
    std::string size = sizeLabel(pic.size());
    std::string want = std::string("127.0.0.1:4242 ") + c.line + cap.imgPath + ", Size: " + size;
    // Only gif reports a number of colours and only jpg a quality; for zif and png the resolution
    // follows the size directly.
    if (std::string(c.type) == "gif") want += ", Colors: 16";
    if (std::string(c.type) == "jpg") want += ", Quality: 40";
    want += ", Res: 64x40";
    EXPECT_NE(cap.log.find(want), std::string::npos) << cap.log;
    EXPECT_NE(cap.log.find("127.0.0.1:4242 Done with capture for http://landed.test/page\n"),
              std::string::npos);

    if (std::string(c.type) == "png") {
      // A png request files the screenshot byte for byte, with no decoding and encoding in
      // between.
      EXPECT_EQ(pic, png);
    } else if (std::string(c.type) == "jpg") {
      auto jpg = testing::readJpeg(pic);
      ASSERT_TRUE(jpg) << jpg.error();
      EXPECT_EQ(jpg->width, 64);
      EXPECT_EQ(jpg->height, 40);
    } else {
      auto gif = testing::readGif(pic);
      ASSERT_TRUE(gif) << gif.error();
      EXPECT_EQ(gif->screenW, 64);
      EXPECT_EQ(gif->screenH, 40);
      // Pure red, green and blue are web-safe, and a three-colour palette has just them.
      EXPECT_EQ(gif->usedColours(), (std::set<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
      if (std::string(c.type) == "gif") {
        EXPECT_EQ(gif->colours.size(), 4u);  // 3 padded to a power of 2
      }
    }
    // Both stores are global and outlive the Capture, so each pass takes its own entries out
    // again.
    capturedPictures.remove(cap.imgPath);
    clickMaps.remove(cap.mapPath);
  }
}

// The page goes out whole before the picture is encoded; the picture is filed afterwards.
TEST_F(FinishCapture, ThePageLeavesBeforeTheEncoding) {
  for (const char* type : {"zif", "gif", "jpg"}) {
    SCOPED_TRACE(type);
    Capture cap(type);
    // Both flags start at the value that fails, so the test also fails if onComplete is never
    // called.
    bool filedEarly = true, markedEarly = false;
    // This runs inside finishCapture, before run() has set imgPath, so the path has to be read
    // from the page here.
    cap.w.onComplete = [&] {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(cap.w.body, m, std::regex("/img/[^\"]+")));
      filedEarly = capturedPictures.lookup(m[0].str()).has_value();
      // With no time to wait, waitFor returns false as long as the path is still marked as being
      // encoded. The mark must be there by the time the page is complete, or a browser that asks
      // for the picture at once would be told it does not exist.
      markedEarly = !picturesBeingEncoded.waitFor(m[0].str(), std::chrono::milliseconds(0));
    };
    cap.run(pngOf(64, 40, {0xFF0000, 0x00FF00}), 40);
    EXPECT_TRUE(cap.w.completed);
    EXPECT_FALSE(filedEarly);
    EXPECT_TRUE(markedEarly);
    EXPECT_NE(cap.w.body.find("WIDTH=\"64\" HEIGHT=\"40\""), std::string::npos);
    EXPECT_NE(cap.w.body.find("</HTML>"), std::string::npos) << cap.w.body;
    // The mark is gone once the capture returns, so a request for the picture no longer has to
    // wait.
    EXPECT_TRUE(picturesBeingEncoded.waitFor(cap.imgPath, std::chrono::milliseconds(0)));
    EXPECT_FALSE(cap.picture().empty());
    capturedPictures.remove(cap.imgPath);
    clickMaps.remove(cap.mapPath);
  }
}

// A screenshot whose header reads but whose pixels do not fails after the page has left: the
// page stands, and the picture route answers its usual not-found text.
TEST_F(FinishCapture, PixelsThatFailAfterThePageLeftAreNotFound) {
  std::string png = pngOf(64, 40, {0xFF0000, 0x00FF00});
  // The IEND chunk takes the last 12 bytes and the CRC of the IDAT chunk the 4 before it, so the
  // change lands at the tail of the image data. The header stays whole, and the page can still be
  // written from its width and height.
  png.replace(png.size() - 20, 4, "XXXX");  // into the IDAT data and its checksum
  Capture cap("zif");
  cap.run(png, 40);
  EXPECT_NE(cap.w.body.find("<FORM"), std::string::npos) << cap.w.body;
  EXPECT_NE(cap.log.find("127.0.0.1:4242 Failed to decode PNG screenshot: "), std::string::npos) << cap.log;
  RecordingWriter pic;
  http::Request r;
  r.method = "GET";
  r.path = cap.imgPath;
  r.remoteAddr = "127.0.0.1:4243";
  ::testing::internal::CaptureStderr();
  servePicture(pic, r, std::chrono::milliseconds(0));
  ::testing::internal::GetCapturedStderr();
  // The failed picture leaves nothing under its path, though the page that links to it has already
  // gone out.
  EXPECT_EQ(pic.body, "Unable to find image " + cap.imgPath + "\n");
  clickMaps.remove(cap.mapPath);
}

TEST_F(FinishCapture, TwoColoursGiveBlackAndWhiteOnThePlan9Table) {
  Capture cap("gif", 2);
  cap.run(pngOf(32, 8, {0x808080, 0x7F7F7F, 0xFFFFFF, 0x102030}), 0);
  auto gif = testing::readGif(cap.picture());
  ASSERT_TRUE(gif) << gif.error();
  // Asking for two colours does not shorten the palette: it keeps 256 entries, and the pixels use
  // only its first, black, and its last, white.
  EXPECT_EQ(gif->colours.size(), 256u);
  EXPECT_EQ(gif->usedIndices(), (std::set<int>{0, 255}));
  EXPECT_EQ(gif->usedColours(), (std::set<std::uint32_t>{0x000000, 0xFFFFFF}));
  EXPECT_NE(cap.w.body.find("PageHeight: 0 PX"), std::string::npos);
  capturedPictures.remove(cap.imgPath);
  clickMaps.remove(cap.mapPath);
}

TEST_F(FinishCapture, TwoGreyPixelsDitherToWhiteThenBlack) {
  Capture cap("gif", 2);
  // One colour in the list gives both pixels the same grey, so any difference between them in the
  // result comes from dithering. 0x80 is 128, which is 127 from white and 128 from black, so the
  // first pixel turns white; the error carried over makes the second dark enough for black.
  cap.run(pngOf(2, 1, {0x808080}), 0);
  auto gif = testing::readGif(cap.picture());
  ASSERT_TRUE(gif) << gif.error();
  ASSERT_EQ(gif->indices.size(), 2u);
  EXPECT_EQ(gif->colours.at(gif->indices[0]).hex(), 0xFFFFFFu);
  EXPECT_EQ(gif->colours.at(gif->indices[1]).hex(), 0x000000u);
  capturedPictures.remove(cap.imgPath);
  clickMaps.remove(cap.mapPath);
}

// A type with no encoder still gets a page with a picture link and a map, but the link has size
// 0x0, the size label is empty and no picture is filed.
TEST_F(FinishCapture, OtherTypeFilesOnlyTheMap) {
  std::size_t pictures = capturedPictures.size();
  Capture cap("bmp");
  cap.run(pngOf(8, 8, {0}), 100);
  ASSERT_FALSE(cap.imgPath.empty()) << cap.w.body;
  EXPECT_NE(cap.w.body.find("WIDTH=\"0\" HEIGHT=\"0\""), std::string::npos);
  EXPECT_NE(cap.w.body.find(", Size:  PageHeight: 100 PX"), std::string::npos);
  EXPECT_EQ(capturedPictures.size(), pictures);
  EXPECT_TRUE(clickMaps.lookup(cap.mapPath));
  clickMaps.remove(cap.mapPath);
}

// A screenshot that does not decode is told in a plain sentence (the decoder's words go to the
// log) above the page, which keeps its form.
TEST_F(FinishCapture, UndecodableScreenshotIsSaidAboveThePage) {
  for (const char* type : {"zif", "gif", "jpg"}) {
    // Counts are compared with those at the start of the pass, because the map filed here is left
    // in the store.
    std::size_t pictures = capturedPictures.size(), maps = clickMaps.size();
    Capture cap(type);
    cap.run("not a picture", 0);
    EXPECT_TRUE(cap.w.body.starts_with(std::string(text::kNoPicture) + "<BR>\n")) << cap.w.body;
    EXPECT_NE(cap.w.body.find("<FORM"), std::string::npos);
    EXPECT_EQ(cap.w.body.find("TYPE=\"IMAGE\""), std::string::npos);
    EXPECT_NE(cap.log.find("127.0.0.1:4242 Failed to decode PNG screenshot: "), std::string::npos);
    EXPECT_EQ(cap.log.find("Done with capture"), std::string::npos);
    EXPECT_EQ(capturedPictures.size(), pictures);
    EXPECT_EQ(clickMaps.size(), maps + 1);  // filed before the decode was tried
  }
}

// No screenshot at all (the answer said why already): the page with its form, and nothing filed.
TEST_F(FinishCapture, NoScreenshotShowsThePageWithoutAPicture) {
  for (const char* type : {"zif", "png"}) {
    std::size_t pictures = capturedPictures.size(), maps = clickMaps.size();
    Capture cap(type);
    cap.run("", 0);
    // Nothing stands above the page, unlike the case of a screenshot that does not decode, where a
    // sentence comes first.
    EXPECT_TRUE(cap.w.body.starts_with("<HTML>")) << cap.w.body;
    EXPECT_NE(cap.w.body.find("VALUE=\"http://landed.test/page\""), std::string::npos) << cap.w.body;
    EXPECT_EQ(cap.w.body.find("TYPE=\"IMAGE\""), std::string::npos);
    EXPECT_EQ(capturedPictures.size(), pictures);
    // Without a screenshot the capture stops before the map is filed, whereas a broken one still
    // adds a map.
    EXPECT_EQ(clickMaps.size(), maps);
  }
}

TEST_F(FinishCapture, PageTooLongForOnePictureIsSaidInWords) {
  struct Case {
    const char* type;
    std::uint32_t width, height;
    const char* kind;
    const char* why;
  };
  // Each type is tried just past its limit: 65535 is the largest side that the 16-bit fields of a
  // GIF hold, and 65500 is the largest that libjpeg accepts. The screenshot pixel limit gives
  // 134215680 / 3000 = 44738.56, cut to 44738.
  for (Case c : {Case{"zif", 1, 70000, "ZIF", "page too tall for one picture: 70000 px, at most 65535"},
                 Case{"gif", 1152, 65536, "GIF", "page too tall for one picture: 65536 px, at most 65535"},
                 Case{"jpg", 1152, 65501, "JPG", "page too tall for one picture: 65501 px, at most 65500"},
                 // Wider than 2048 px, the screenshot pixel limit comes first: 2048 * 65535 / 3000.
                 Case{"zif", 3000, 50000, "ZIF", "page too tall for one picture: 50000 px, at most 44738"},
                 Case{"gif", 70000, 10, "GIF", "page too wide for one picture: 70000 px, at most 65535"}}) {
    SCOPED_TRACE(c.why);
    std::size_t pictures = capturedPictures.size(), maps = clickMaps.size();
    Capture cap(c.type);
    // A header alone is enough where the size is judged before any pixel is decoded.
    cap.run(testing::asString(testing::pngHeaderOnly(c.width, c.height, testing::PngColour::rgb)), c.height);
    // The reason is worded the same in both places, but the page breaks it over two lines above
    // its HTML while the log keeps it on one.
    EXPECT_TRUE(cap.w.body.starts_with(fmt::format("Unable to encode {}:<BR>\n{}<BR>\n<HTML>", c.kind, c.why))) << cap.w.body;
    EXPECT_NE(cap.log.find(fmt::format("127.0.0.1:4242 Failed to encode {}: {}\n", c.kind, c.why)),
              std::string::npos)
        << cap.log;
    EXPECT_EQ(capturedPictures.size(), pictures);
    // The map is filed before the size is judged, so it stays although there is no picture to
    // press.
    EXPECT_EQ(clickMaps.size(), maps + 1);
  }
}

TEST_F(FinishCapture, TallestPictureOfTheTypeIsMade) {
  // 800 x 65500 is above the 50 megapixels that downloaded images may have.
  Capture cap("jpg");
  // 800 * 65500 is 52,400,000 pixels, and 65500 is the very height the test above names as the
  // most for JPG, so this also shows that the limit itself is allowed.
  cap.run(testing::blackPng(800, 65500), 65500);
  const auto jpg = testing::readJpeg(cap.picture());
  // The page is printed on failure because an encoding error would be told there.
  ASSERT_TRUE(jpg) << jpg.error() << cap.w.body;
  EXPECT_EQ(jpg->width, 800);
  EXPECT_EQ(jpg->height, 65500);
  capturedPictures.remove(cap.imgPath);
  clickMaps.remove(cap.mapPath);
}

}  // namespace
}  // namespace rvl

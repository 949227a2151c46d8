/*
 * Runs fetchImage against a local fixture site and checks both the result it returns and what it
 * leaves in the shared htmlImages store. One test feeds it sources that succeed: a direct address,
 * a redirect and a data URL. The other walks a table of failures and compares the start of each
 * message. Since the store outlives a single test, the first test deletes its ids and the second
 * expects its id to stay absent throughout.
 */
#include "shtml/fetch_image.h"

#include <gtest/gtest.h>

#include "support/fixture_site.h"
#include "shtml/image_store.h"
#include "support/foreign_images.h"
#include "util/base64.h"

namespace rvl::shtml {
namespace {

using namespace std::chrono_literals;
using testing::FixtureAnswer;

class FetchImage : public ::testing::Test {
 protected:
  FetchImage()
      : png(testing::solidPng(1600, 1200, {0, 128, 0})),
        server({{"/a.png", {200, png}},
                {"/gone.png", {404, "missing"}},
                {"/empty.png", {204, ""}},
                {"/moved.png", {302, "", "/a.png"}},
                {"/slow.png", {.hang = true}},  // held until the test ends
                {"/big.png", {200, std::string(5000, 'x')}}}) {}

  // Must stay declared before server: members are initialized in declaration order, and the routes
  // copy these bytes.
  std::string png;
  testing::FixtureSite server;
};

TEST_F(FetchImage, StoresTheShrunkImageUnderItsId) {
  for (std::string src : {server.url("/a.png"), server.url("/moved.png"),
                          "data:image/png;base64," + base64::encode(png)}) {
    // The source's length keeps the three ids apart; /moved.png, for one, is four characters
    // longer than /a.png.
    std::string id = "fetch-ok-" + std::to_string(src.size()) + ".png";
    auto size = fetchImage(id, src, "png", 800, 0);
    ASSERT_TRUE(size) << src << ": " << size.error().message;
    auto stored = htmlImages.get(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(static_cast<std::int64_t>((*stored)->size()), *size);
    auto got = testing::readPicture(**stored);
    ASSERT_TRUE(got) << got.error();
    // A limit of 800 halves the 1600x1200 picture, so the height follows to 600.
    EXPECT_EQ(got->width, 800);
    EXPECT_EQ(got->height, 600);
    htmlImages.del(id);
  }
}

TEST_F(FetchImage, FailuresCarryTheirTextAndStoreNothing) {
  ImageLimits tight;
  // Short enough to end the wait for /slow.png soon; the byte limit below lies under the 5000
  // bytes of /big.png.
  tight.timeout = 300ms;
  tight.maxBytes = 1000;
  const std::string unknown =
      "Error scaling down image: image decode problem: unknown content type: text/plain; charset=utf-8";
  struct Case {
    std::string src, imgType, want;
  } cases[] = {
      {"data:image/png;base64", "png",
       "image is embeded but unable to find coma: \"data:image/png;base64\""},
      {"data:image/png,%89PNG", "png",
       "error decoding image from url embed: \"data:image/png,%89PNG\": illegal base64 data at input byte 0"},
      {server.url("/gone.png"), "png", "Error \"" + server.url("/gone.png") + "\" HTTP Status Code: 404"},
      {server.url("/empty.png"), "png", "Error \"" + server.url("/empty.png") + "\" HTTP Status Code: 204"},
      {server.url("/slow.png"), "png", "Error downloading \"" + server.url("/slow.png") + "\": "},
      {server.url("/big.png"), "png",
       "Error downloading \"" + server.url("/big.png") + "\": response body exceeds 1000 bytes"},
      {"ftp://127.0.0.1/a.png", "png", unknown},
      {"HTTP://127.0.0.1/a.png", "png", unknown},
      {"/a", "png", unknown},
      {server.url("/a.png"), "bmp", "Error scaling down image: gif encode problem: unknown image type \"bmp\""},
  };
  for (const auto& c : cases) {
    auto size = fetchImage("fetch-bad.png", c.src, c.imgType, 800, 0, tight);
    ASSERT_FALSE(size) << c.src;
    // Only the beginning is compared, because the text after the colon for /slow.png is left open
    // by the table.
    EXPECT_TRUE(size.error().message.starts_with(c.want)) << size.error().message;
    EXPECT_FALSE(htmlImages.get("fetch-bad.png"));
  }
}

}  // namespace
}  // namespace rvl::shtml

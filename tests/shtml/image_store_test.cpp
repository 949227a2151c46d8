/*
 * Follows images through ImageStore: adding, reading, replacing, deleting and eviction under a
 * StoreLedger's limits. The last test asks the /imgz/ handler for an image and checks that serving
 * does not use it up. That handler reads the shared htmlImages rather than a store of the test's
 * own, so the test has to delete its entry at the end.
 */
#include "shtml/image_store.h"

#include <gtest/gtest.h>

#include "shtml/imgz_server.h"
#include "support/recording_writer.h"

namespace rvl::shtml {
namespace {

TEST(ImageStore, GetOfAnAbsentIdIsNotFound) {
  ImageStore store;
  auto got = store.get("never.gif");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "not found");
}

TEST(ImageStore, KeepsBytesUntilDeletedAndAddReplaces) {
  ImageStore store;
  // The length is given because of the NUL inside: built from the bare literal, the string would
  // stop after 4 of its 6 bytes.
  store.add("a.png", "http://h/a.png", std::string("\x89PNG\0x", 6));
  // Reading twice shows that get does not consume the entry.
  for (int i = 0; i < 2; ++i) {
    auto got = store.get("a.png");
    ASSERT_TRUE(got);
    EXPECT_EQ(**got, std::string("\x89PNG\0x", 6));
  }
  store.add("a.png", "http://h/b.png", "second");
  EXPECT_EQ(**store.get("a.png"), "second");

  store.del("other.png");  // absent: nothing happens
  EXPECT_TRUE(store.get("a.png"));
  store.del("a.png");
  EXPECT_EQ(store.get("a.png").error().message, "not found");
}

TEST(ImageStore, ServedBytesSurviveRemoval) {
  // A reader that got the bytes keeps them even when another request removes the entry.
  ImageStore store;
  store.add("x.gif", "data:,", "GIF89a");
  auto held = store.get("x.gif");
  store.del("x.gif");
  ASSERT_TRUE(held);
  EXPECT_EQ(**held, "GIF89a");
}

TEST(ImageStore, EvictedIdIsNotFound) {
  StoreLedger ledger;
  // Each body fits within 3000 bytes alone, but the two together make 4000, so adding the second
  // pushes out the older one.
  ledger.setLimits({.maxAge = {}, .maxBytes = 3000});
  ImageStore store(ledger);
  store.add("first.gif", "http://h/1.gif", std::string(2000, '1'));
  store.add("second.gif", "http://h/2.gif", std::string(2000, '2'));
  EXPECT_EQ(store.get("first.gif").error().message, "not found");
  EXPECT_EQ(**store.get("second.gif"), std::string(2000, '2'));
}

TEST(ImgzServer, HeadLeavesTheImageForTheGet) {
  htmlImages.add("head.gif", "http://h/1.gif", "GIF89a");
  http::Request r;
  r.path = "/imgz/head.gif";
  r.remoteAddr = "127.0.0.1:5555";
  // HEAD comes first: if it removed the image, the GET after it would not get its 200.
  for (const char* method : {"HEAD", "GET"}) {
    r.method = method;
    testing::RecordingWriter w;
    imgServerTxt(w, r);
    EXPECT_EQ(w.status, 200) << method;
    EXPECT_EQ(w.headers["Content-Type"], "image/gif") << method;
  }
  // A second GET, as some browsers send, still gets it.
  r.method = "GET";
  // A fresh writer, so that the body checked is this answer's alone.
  testing::RecordingWriter again;
  imgServerTxt(again, r);
  EXPECT_EQ(again.body, "GIF89a");
  htmlImages.del("head.gif");
}

}  // namespace
}  // namespace rvl::shtml

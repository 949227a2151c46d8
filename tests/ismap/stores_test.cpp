#include "ismap/stores.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "ismap/img_server.h"
#include "support/recording_writer.h"
#include "ui/texts.h"

namespace rvl {
namespace {

using testing::RecordingWriter;

http::Request requestFor(std::string path, std::string query = {}) {
  http::Request r;
  r.method = "GET";
  r.path = std::move(path);
  r.rawQuery = std::move(query);
  r.target = r.path + (r.rawQuery.empty() ? "" : "?" + r.rawQuery);
  r.remoteAddr = "127.0.0.1:5555";
  return r;
}

TEST(MapStore, PutLookupRemove) {
  StoreLedger ledger;
  MapStore maps(ledger, recordBytes);
  RvlReq rec;
  rec.url = "http://a/";
  maps.put("/map/x.map", rec);
  rec.url = "http://b/";
  maps.put("/map/x.map", rec);  // replaces
  ASSERT_TRUE(maps.lookup("/map/x.map"));
  EXPECT_EQ(maps.lookup("/map/x.map")->url, "http://b/");
  EXPECT_FALSE(maps.lookup("/map/X.map"));  // keys compare exactly
  maps.remove("/map/x.map");
  maps.remove("/map/x.map");  // absent: no error
  EXPECT_FALSE(maps.lookup("/map/x.map"));
}

// A clock the test moves by hand.
struct TestClock {
  std::chrono::steady_clock::time_point now{};
  StoreLedger::Clock fn() {
    return [this] { return now; };
  }
};

Picture pictureOf(std::size_t bytes) { return std::make_shared<const std::string>(bytes, 'p'); }

TEST(StoreBounds, EntriesExpireUnlessAgeIsZero) {
  TestClock clock;
  StoreLedger ledger(clock.fn());
  ledger.setLimits({.maxAge = std::chrono::minutes(10), .maxBytes = 0});
  PictureStore pics(ledger, pictureBytes);
  MapStore maps(ledger, recordBytes);
  pics.put("/img/old.gif", pictureOf(1000));
  maps.put("/map/old.map", RvlReq{});
  clock.now += std::chrono::minutes(6);
  pics.put("/img/new.gif", pictureOf(1000));
  clock.now += std::chrono::minutes(4);  // the first two are 10 minutes old now

  EXPECT_FALSE(pics.lookup("/img/old.gif"));  // expired: as if never filed, even before a sweep
  EXPECT_FALSE(maps.lookup("/map/old.map"));
  EXPECT_TRUE(pics.lookup("/img/new.gif"));
  std::size_t held = ledger.bytes();
  EXPECT_GT(ledger.sweep(), 1000u);
  EXPECT_EQ(pics.size() + maps.size(), 1u);
  EXPECT_LT(ledger.bytes(), held);

  ledger.setLimits({.maxAge = {}, .maxBytes = 0});  // -n: nothing expires
  clock.now += std::chrono::hours(24);
  EXPECT_EQ(ledger.sweep(), 0u);
  EXPECT_TRUE(pics.lookup("/img/new.gif"));
  pics.remove("/img/new.gif");
  EXPECT_EQ(ledger.bytes(), 0u);
}

TEST(StoreBounds, OldestGoFirstAcrossStoresWhenBytesPassTheCap) {
  StoreLedger ledger;
  ledger.setLimits({.maxAge = {}, .maxBytes = 5000});
  PictureStore pics(ledger, pictureBytes);
  MapStore maps(ledger, recordBytes);
  pics.put("/img/a.gif", pictureOf(2000));
  maps.put("/map/a.map", RvlReq{});
  pics.put("/img/b.gif", pictureOf(2000));
  EXPECT_TRUE(pics.lookup("/img/a.gif"));
  EXPECT_LE(ledger.bytes(), 5000u);

  pics.put("/img/c.gif", pictureOf(2000));  // passes the cap: the oldest picture goes first
  EXPECT_FALSE(pics.lookup("/img/a.gif"));
  EXPECT_TRUE(maps.lookup("/map/a.map"));
  EXPECT_TRUE(pics.lookup("/img/b.gif"));
  EXPECT_LE(ledger.bytes(), 5000u);

  pics.put("/img/huge.gif", pictureOf(9000));  // alone over the cap: it stays, all else goes
  EXPECT_TRUE(pics.lookup("/img/huge.gif"));
  EXPECT_FALSE(maps.lookup("/map/a.map"));
  EXPECT_EQ(pics.size() + maps.size(), 1u);

  pics.put("/img/huge.gif", pictureOf(10));  // replacing an entry counts its new size only
  EXPECT_LT(ledger.bytes(), 200u);
  {
    PictureStore gone(ledger, pictureBytes);
    gone.put("/img/x.gif", pictureOf(1000));
  }  // a store that goes takes its bytes with it
  EXPECT_LT(ledger.bytes(), 200u);
}

TEST(StoreBounds, ARequestsOwnEntriesNeverEvictEachOther) {
  StoreLedger ledger;
  ledger.setLimits({.maxAge = {}, .maxBytes = 5000});
  PictureStore pics(ledger, pictureBytes);
  MapStore maps(ledger, recordBytes);
  pics.put("/img/other.gif", pictureOf(1000), StoreOwner{"10.0.0.9", ledger.newRequest()});
  // A picture alone over the cap, filed after its map by the same request: both stay.
  StoreOwner capture = StoreOwner{"10.0.0.5", ledger.newRequest()};
  maps.put("/map/big.map", RvlReq{}, capture);
  pics.put("/img/big.gif", pictureOf(9000), capture);
  EXPECT_TRUE(maps.lookup("/map/big.map"));
  EXPECT_TRUE(pics.lookup("/img/big.gif"));
  EXPECT_FALSE(pics.lookup("/img/other.gif"));
  // The next request's entry evicts them, oldest first.
  pics.put("/img/next.gif", pictureOf(1000), StoreOwner{"10.0.0.5", ledger.newRequest()});
  EXPECT_FALSE(maps.lookup("/map/big.map"));
  EXPECT_FALSE(pics.lookup("/img/big.gif"));
  EXPECT_TRUE(pics.lookup("/img/next.gif"));
}

TEST(StoreBounds, EachUsersLatestRequestOutlivesTheAgeLimit) {
  TestClock clock;
  StoreLedger ledger(clock.fn());
  ledger.setLimits({.maxAge = std::chrono::minutes(30), .maxBytes = 0});
  PictureStore pics(ledger, pictureBytes);
  MapStore maps(ledger, recordBytes);
  auto capture = [&](const std::string& user, const std::string& id) {
    StoreOwner owner = StoreOwner{user, ledger.newRequest()};
    maps.put("/map/" + id + ".map", RvlReq{}, owner);
    pics.put("/img/" + id + ".gif", pictureOf(100), owner);
  };
  capture("10.0.0.5", "a1");
  capture("10.0.0.5", "a2");  // the same user, another connection
  capture("::1", "b1");
  pics.put("/img/anon.gif", pictureOf(100));  // no user: expires as before
  clock.now += std::chrono::hours(2);  // read for two hours, then clicked

  EXPECT_FALSE(maps.lookup("/map/a1.map"));  // not the latest: expired
  EXPECT_TRUE(maps.lookup("/map/a2.map"));
  EXPECT_TRUE(pics.lookup("/img/a2.gif"));
  EXPECT_TRUE(maps.lookup("/map/b1.map"));
  EXPECT_FALSE(pics.lookup("/img/anon.gif"));
  ledger.sweep();
  EXPECT_EQ(maps.size() + pics.size(), 4u);

  capture("10.0.0.5", "a3");  // the user's next page: the one before expires now
  EXPECT_FALSE(maps.lookup("/map/a2.map"));
  EXPECT_TRUE(maps.lookup("/map/a3.map"));
  EXPECT_TRUE(maps.lookup("/map/b1.map"));
}

// A store with a per-user cap keeps each user's newest entries, counted per user and per store:
// another user's entries and another store's are never pushed out by them.
TEST(StoreBounds, PerUserCapDropsThatUsersOldestOfThatStoreOnly) {
  StoreLedger ledger;
  ledger.setLimits({.maxAge = {}, .maxBytes = 0});
  MapStore maps(ledger, recordBytes, 3);
  PictureStore pics(ledger, pictureBytes);
  auto file = [&](const std::string& user, const std::string& id) {
    StoreOwner owner = StoreOwner{user, ledger.newRequest()};
    maps.put("/map/" + id + ".map", RvlReq{}, owner);
    pics.put("/img/" + id + ".gif", pictureOf(10), owner);
  };
  for (const char* id : {"a1", "a2", "a3"}) file("10.0.0.5", id);
  file("10.0.0.6", "b1");
  file("10.0.0.5", "a4");
  file("10.0.0.5", "a5");
  EXPECT_FALSE(maps.lookup("/map/a1.map"));
  EXPECT_FALSE(maps.lookup("/map/a2.map"));
  for (const char* id : {"a3", "a4", "a5", "b1"}) EXPECT_TRUE(maps.lookup(std::string("/map/") + id + ".map")) << id;
  EXPECT_EQ(pics.size(), 6u);
  // Filing a key again counts once.
  StoreOwner again = StoreOwner{"10.0.0.5", ledger.newRequest()};
  maps.put("/map/a5.map", RvlReq{}, again);
  EXPECT_TRUE(maps.lookup("/map/a3.map"));
  EXPECT_EQ(maps.size(), 4u);
}

// A fetched entry can be fetched again for the window from its first fetch, then it is gone,
// even as its user's latest, and the sweep frees it.
TEST(StoreBounds, UsedUpEntriesStayForTheirWindowOnly) {
  TestClock clock;
  StoreLedger ledger(clock.fn());
  ledger.setLimits({.maxAge = std::chrono::minutes(30), .maxBytes = 0});
  PictureStore pics(ledger, pictureBytes);
  pics.put("/img/a.gif", pictureOf(100), StoreOwner{"10.0.0.5", ledger.newRequest()});
  pics.put("/img/b.gif", pictureOf(100));
  pics.useUp("/img/a.gif", std::chrono::seconds(60));
  pics.useUp("/img/never.gif", std::chrono::seconds(60));  // absent: no error
  clock.now += std::chrono::seconds(59);
  pics.useUp("/img/a.gif", std::chrono::seconds(60));  // a second fetch does not lengthen it
  EXPECT_TRUE(pics.lookup("/img/a.gif"));
  clock.now += std::chrono::seconds(1);
  EXPECT_FALSE(pics.lookup("/img/a.gif"));
  EXPECT_TRUE(pics.lookup("/img/b.gif"));  // never fetched: the age limit alone
  ledger.sweep();
  EXPECT_EQ(pics.size(), 1u);
  EXPECT_EQ(ledger.bytes(), pictureBytes(pictureOf(100)) + std::string("/img/b.gif").size());

  // -n: a fetch leaves the entry as it was.
  ledger.setLimits({.maxAge = {}, .maxBytes = 0, .keepUsed = true});
  pics.useUp("/img/b.gif", std::chrono::seconds(60));
  clock.now += std::chrono::hours(2);
  EXPECT_TRUE(pics.lookup("/img/b.gif"));
}

TEST(Paths, HaveTheirFixedShapes) {
  EXPECT_EQ(imgPathFor("abc", "gif"), "/img/abc.gif");
  EXPECT_EQ(mapPathFor("abc"), "/map/abc.map");
}

class ImgServer : public ::testing::Test {
 protected:
  void TearDown() override { processLedger().setLimits({}); }
};

// Served with its headers, and again while its window lasts (the window's end: StoreBounds).
TEST_F(ImgServer, ServesWithHeadersAndAgainForAWhile) {
  struct Type {
    const char* ext;
    const char* mime;
  };
  for (Type t : {Type{"gif", "image/gif"}, Type{"png", "image/png"}, Type{"jpg", "image/jpeg"}}) {
    std::string path = imgPathFor("once", t.ext);
    capturedPictures.put(path, std::make_shared<const std::string>("PICTURE\0BYTES", 13));

    RecordingWriter w;
    imgServerMap(w, requestFor(path, "cache=1"));  // the query is ignored
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, std::string("PICTURE\0BYTES", 13));
    EXPECT_EQ(w.writes, 1);
    EXPECT_GE(w.flushes, 1);
    EXPECT_EQ(w.headers["Content-Type"], t.mime);
    EXPECT_EQ(w.headers["Content-Length"], "13");
    EXPECT_EQ(w.headers["Cache-Control"], "max-age=0");
    EXPECT_EQ(w.headers["Expires"], "-1");
    EXPECT_EQ(w.headers["Pragma"], "no-cache");

    RecordingWriter again;
    imgServerMap(again, requestFor(path));
    EXPECT_EQ(again.body, std::string("PICTURE\0BYTES", 13));
    capturedPictures.remove(path);
  }
}

// -n: a fetched picture stays, past the window that a fetch would otherwise leave it.
TEST_F(ImgServer, NoDelKeepsServing) {
  processLedger().setLimits({.maxAge = {}, .maxBytes = 0, .keepUsed = true});
  std::string path = imgPathFor("kept", "png");
  capturedPictures.put(path, std::make_shared<const std::string>("png"));
  for (int i = 0; i < 3; ++i) {
    RecordingWriter w;
    imgServerMap(w, requestFor(path));
    EXPECT_EQ(w.body, "png");
  }
  EXPECT_TRUE(capturedPictures.lookup(path));
  capturedPictures.remove(path);
}

TEST_F(ImgServer, HeadLeavesThePictureForTheGet) {
  std::string path = imgPathFor("asked", "gif");
  capturedPictures.put(path, std::make_shared<const std::string>("GIF89a"));
  http::Request head = requestFor(path);
  head.method = "HEAD";
  RecordingWriter asked;
  imgServerMap(asked, head);
  EXPECT_EQ(asked.headers["Content-Length"], "6");
  RecordingWriter got;
  imgServerMap(got, requestFor(path));
  EXPECT_EQ(got.body, "GIF89a");
  capturedPictures.remove(path);
}

TEST_F(ImgServer, NotFoundCases) {
  std::string empty = imgPathFor("empty", "png");
  capturedPictures.put(empty, std::make_shared<const std::string>());
  capturedPictures.put(imgPathFor("Case", "gif"), std::make_shared<const std::string>("gif"));
  for (std::string path : {std::string("/img/"), std::string("/img/never.gif"), empty,
                           imgPathFor("case", "gif")}) {
    RecordingWriter w;
    imgServerMap(w, requestFor(path));
    EXPECT_EQ(w.status, 404);
    EXPECT_EQ(w.body, std::string(text::kNoSuchImage) + path + "\n");
  }
  // An empty entry is never removed.
  EXPECT_TRUE(capturedPictures.lookup(empty));
  capturedPictures.remove(empty);
  capturedPictures.remove(imgPathFor("Case", "gif"));
}

// The page leaves before its picture is encoded: a request for the picture waits until the
// encoding has filed it, or, when the encoding fails, finds nothing; the wait is bounded.
TEST_F(ImgServer, PictureBeingEncodedIsWaitedForWithinALimit) {
  const std::string whole(300000, 'z');
  std::string path = imgPathFor("encoding", "gif");
  std::optional<PicturesInProgress::Mark> encoding(picturesBeingEncoded.start(path));
  RecordingWriter early;
  std::thread asks([&] { servePicture(early, requestFor(path), std::chrono::seconds(60)); });
  capturedPictures.put(path, std::make_shared<const std::string>(whole));
  encoding.reset();
  asks.join();
  EXPECT_EQ(early.body, whole);
  EXPECT_EQ(early.headers["Content-Length"], "300000");

  std::string failed = imgPathFor("failed", "gif");
  encoding.emplace(picturesBeingEncoded.start(failed));
  RecordingWriter none;
  std::thread asksAgain([&] { servePicture(none, requestFor(failed), std::chrono::seconds(60)); });
  encoding.reset();  // nothing filed
  asksAgain.join();
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, "Unable to find image " + failed + "\n");

  std::string slow = imgPathFor("slow", "gif");
  encoding.emplace(picturesBeingEncoded.start(slow));
  RecordingWriter late;
  ::testing::internal::CaptureStderr();
  servePicture(late, requestFor(slow), std::chrono::milliseconds(50));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(late.body, "Unable to find image " + slow + "\n");
  EXPECT_NE(log.find("Image " + slow + " still being encoded after 50ms"), std::string::npos) << log;
  encoding.reset();
}

TEST_F(ImgServer, SimultaneousFetchesNeverFail) {
  std::string path = imgPathFor("race", "gif");
  capturedPictures.put(path, std::make_shared<const std::string>(100000, 'g'));
  std::vector<std::thread> threads;
  std::vector<RecordingWriter> writers(8);
  for (auto& w : writers)
    threads.emplace_back([&w, path] { imgServerMap(w, requestFor(path)); });
  for (auto& t : threads) t.join();
  for (auto& w : writers) EXPECT_EQ(w.body.size(), 100000u);
  capturedPictures.remove(path);
}

}  // namespace
}  // namespace rvl

#include "ismap/stores.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "ismap/img_server.h"
#include "rvl/config.h"
#include "support/recording_writer.h"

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

TEST(LockedStore, PutLookupRemove) {
  MapStore maps;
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

TEST(Paths, HaveTheirFixedShapes) {
  EXPECT_EQ(imgPathFor("abc", "gif"), "/img/abc.gif");
  EXPECT_EQ(mapPathFor("abc"), "/map/abc.map");
}

class ImgServer : public ::testing::Test {
 protected:
  void TearDown() override { cfg.noDel = false; }
};

TEST_F(ImgServer, ServesOnceWithHeadersThenForgets) {
  struct Type {
    const char* ext;
    const char* mime;
  };
  for (Type t : {Type{"gif", "image/gif"}, Type{"png", "image/png"}, Type{"jpg", "image/jpeg"}}) {
    std::string path = imgPathFor("once", t.ext);
    img.put(path, std::make_shared<const std::string>("PICTURE\0BYTES", 13));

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
    EXPECT_FALSE(img.lookup(path));

    RecordingWriter again;
    imgServerMap(again, requestFor(path));
    EXPECT_EQ(again.body, "Unable to find image " + path + "\n");
    EXPECT_TRUE(again.headers.empty());
  }
}

TEST_F(ImgServer, NoDelKeepsServing) {
  cfg.noDel = true;
  std::string path = imgPathFor("kept", "png");
  img.put(path, std::make_shared<const std::string>("png"));
  for (int i = 0; i < 3; ++i) {
    RecordingWriter w;
    imgServerMap(w, requestFor(path));
    EXPECT_EQ(w.body, "png");
  }
  EXPECT_TRUE(img.lookup(path));
  img.remove(path);
}

TEST_F(ImgServer, NotFoundCases) {
  std::string empty = imgPathFor("empty", "png");
  img.put(empty, std::make_shared<const std::string>());
  img.put(imgPathFor("Case", "gif"), std::make_shared<const std::string>("gif"));
  for (std::string path : {std::string("/img/"), std::string("/img/never.gif"), empty,
                           imgPathFor("case", "gif")}) {
    RecordingWriter w;
    imgServerMap(w, requestFor(path));
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "Unable to find image " + path + "\n");
  }
  // An empty entry is never removed.
  EXPECT_TRUE(img.lookup(empty));
  img.remove(empty);
  img.remove(imgPathFor("Case", "gif"));
}

TEST_F(ImgServer, SimultaneousFetchesNeverFail) {
  std::string path = imgPathFor("race", "gif");
  img.put(path, std::make_shared<const std::string>(100000, 'g'));
  std::vector<std::thread> threads;
  std::vector<RecordingWriter> writers(8);
  for (auto& w : writers)
    threads.emplace_back([&w, path] { imgServerMap(w, requestFor(path)); });
  for (auto& t : threads) t.join();
  int served = 0;
  for (auto& w : writers) {
    if (w.body.size() == 100000) ++served;
    else EXPECT_EQ(w.body, "Unable to find image " + path + "\n");
  }
  EXPECT_GE(served, 1);
  EXPECT_FALSE(img.lookup(path));
}

}  // namespace
}  // namespace rvl

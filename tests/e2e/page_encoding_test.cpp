// Pages that declare no character set: read as UTF-8 when their bytes are valid UTF-8, and in the
// browser's legacy default otherwise, in image-map mode and in html mode alike.

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "harness.h"
#include "support/eventually.h"

namespace rvl::e2e {
namespace {

using rvl::testing::eventually;

// Serves the same words in two encodings, neither declared (no charset in the header, no meta
// tag). Each page reports its title, as the browser read it, back to the site: the title
// percent-encoded in UTF-8 arrives as the query of /seen.
class Site {
 public:
  Site() {
    // Before the non-ASCII bytes, more than a detector's first look of plain ASCII.
    const std::string ascii(3000, 'a');
    const std::string report =
        "<script>new Image().src = '/seen?' + encodeURIComponent(document.title);</script>";
    serve("/utf8.html", "<html><head><title>caf\xC3\xA9 utf8</title></head><body><p>" + ascii +
                            "</p><p>na\xC3\xAFve caf\xC3\xA9</p>" + report + "</body></html>");
    serve("/latin1.html", "<html><head><title>caf\xE9 latin1</title></head><body><p>" + ascii +
                              "</p><p>na\xEFve caf\xE9</p>" + report + "</body></html>");
    site_.handle("/seen", [this](http::ResponseWriter& w, const http::Request& r) {
      std::lock_guard lock(mu_);
      seen_.insert(r.rawQuery);
      w.writeHeader(204);
    });
    site_.start();
  }
  std::string url(std::string_view path) const { return site_.url(path); }
  bool saw(const std::string& query) {
    std::lock_guard lock(mu_);
    return seen_.contains(query);
  }
  std::string seen() {
    std::lock_guard lock(mu_);
    std::string all;
    for (const auto& q : seen_) all += q + "\n";
    return all;
  }

 private:
  void serve(std::string path, std::string bytes) {
    site_.handle(std::move(path), [bytes](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "text/html");
      w.write(bytes);
    });
  }

  FixtureSite site_;
  std::mutex mu_;
  std::set<std::string> seen_;
};

TEST(PageEncoding, UndeclaredPagesReadByTheirBytesInBothModes) {
  Site site;
  RvlOptions o;
  o.args = {"-s", "0s"};
  o.env = {{"RVL_LOAD_TIMEOUT", "30s"}};
  RvlProcess rvl(o);
  for (const char* page : {"utf8", "latin1"}) {
    // Image-map mode: what the browser made of the title, as the page itself reports it.
    MapPage shown = requestPage(rvl, "url=" + site.url(std::string("/") + page + ".html"));
    ASSERT_FALSE(shown.imgPath.empty()) << shown.res.body;
    const std::string title = std::string("caf%C3%A9%20") + page;  // "é" in UTF-8, not "Ã©"
    EXPECT_TRUE(eventually([&] { return site.saw(title); })) << page << " reported:\n" << site.seen();

    // html mode: the words as ASCII with the accents as character references.
    auto simple = httpGet(rvl.url("/?m=html&url=" + site.url(std::string("/") + page + ".html")), {.timeout = 120s});
    EXPECT_EQ(simple.status, 200) << page;
    EXPECT_NE(simple.body.find("na&#239;ve caf&#233;"), std::string::npos) << page << "\n" << simple.body;
    EXPECT_EQ(simple.body.find("&#195;"), std::string::npos) << page << "\n" << simple.body;
  }
}

}  // namespace
}  // namespace rvl::e2e

// RVL set as the old browser's HTTP proxy, through the real binary, a real Chromium and a fixture
// site: raw HTTP/1.0 requests in proxy form without Host in both modes, files handed on byte for
// byte, CONNECT, a real lynx with http_proxy, and the allowed networks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "harness.h"
#include "http/http_server.h"
#include "http/query.h"
#include "support/eventually.h"
#include "support/foreign_images.h"
#include "ui/texts.h"

namespace rvl::e2e {
namespace {

using rvl::testing::readGif;

// A 2x2 GIF of giflib's own making would do; a tiny PNG is what pages mostly carry.
const std::string& smallPng() {
  // 1x1 red pixel.
  static const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9c"
      "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae" "B`\x82",
      69);
  return png;
}

std::string blob() {
  static const std::string bytes = [] {
    std::mt19937 gen(22);
    std::string b(3 << 20, '\0');
    for (auto& c : b) c = static_cast<char>(gen());
    return b;
  }();
  return bytes;
}

class Site {
 public:
  Site() {
    site_.handle("/page.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><head><title>Fixture</title></head><body>
<h1>Proxy fixture</h1><p>Hello from the fixture.</p>
<p><a href="/other.html?x=1&amp;y=2">relative</a> <a href="https://secure.example/s">secure</a></p>
<p><img src="/dot.png" alt="dot"></p></body></html>)");
    });
    site_.handle("/dot.png", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "image/png");
      w.write(smallPng());
    });
    site_.handle("/blob.bin", [](http::ResponseWriter& w, const http::Request&) {
      w.setHeader("Content-Type", "application/octet-stream");
      w.write(blob());
    });
    site_.handle("/filelink.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, R"(<html><body style="margin:0">
<a href="/blob.bin" style="position:absolute;left:0;top:0;width:400px;height:200px;
display:block;background:#000099"></a></body></html>)");
    });
    // A search form with a token the site checks, a sign-in form that posts and sets a cookie,
    // and a page that links within itself and into another page.
    site_.handle("/search.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<form action=\"/results?old=1\"><label>Query <input name=q></label>"
                    "<input type=hidden name=token value=T0K><input type=submit value=Search></form>");
    });
    site_.handle("/results", [](http::ResponseWriter& w, const http::Request& r) {
      FormValues q = parseQuery(r.rawQuery);
      answerHtml(w, "<p>Results for [" + formValue(q, "q") + "] token [" + formValue(q, "token") + "]</p>");
    });
    site_.handle("/signin.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<form method=post action=\"/do-login\"><input name=user>"
                    "<input type=password name=pw><button>Log in</button></form>");
    });
    site_.handle("/do-login", [](http::ResponseWriter& w, const http::Request& r) {
      FormValues f = parseQuery(r.body);
      const bool ok = r.method == "POST" && formValue(f, "user") == "ada" && formValue(f, "pw") == "s3cret";
      if (ok) w.setHeader("Set-Cookie", "member=ada; Path=/");
      answerHtml(w, ok ? "<p>Signed in as ada</p>" : "<p>Wrong password</p>");
    });
    site_.handle("/members.html", [](http::ResponseWriter& w, const http::Request& r) {
      const bool in = r.header("Cookie").find("member=ada") != std::string::npos;
      answerHtml(w, in ? "<p>Members only: ada</p>" : "<p>Sign in first</p>");
    });
    site_.handle("/anchors.html", [](http::ResponseWriter& w, const http::Request&) {
      answerHtml(w, "<p><a href=\"#part-2\">Jump</a> or <a href=\"/other.html#sec\">elsewhere</a></p>"
                    "<p>Filler</p><h2 id=\"part-2\">Part two</h2><p>The end</p>");
    });
    site_.handle("/form", [this](http::ResponseWriter& w, const http::Request& r) {
      {
        std::lock_guard lock(mu_);
        posts_.push_back(r.method + " " + r.body);
      }
      answerHtml(w, "<html><body>posted</body></html>");
    });
    site_.start();
  }
  std::string url(std::string_view path) const { return site_.url(path); }
  std::vector<std::string> posts() {
    std::lock_guard lock(mu_);
    return posts_;
  }

 private:
  FixtureSite site_;
  std::mutex mu_;
  std::vector<std::string> posts_;
};

// The body of a raw HTTP/1.0 exchange (what follows the blank line), and its status line.
struct Answer {
  std::string status, head, body;
};
Answer proxyGet(std::uint16_t port, const std::string& address, std::string method = "GET",
                const std::string& body = "", const std::string& headers = "") {
  std::string request = method + " " + address + " HTTP/1.0\r\n" + headers;
  if (!body.empty()) {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n";
  }
  std::string raw = rawExchange(port, request + "\r\n" + body, 120s);
  Answer a;
  auto end = raw.find("\r\n\r\n");
  a.head = raw.substr(0, end);
  a.status = raw.substr(0, raw.find("\r\n"));
  if (end != std::string::npos) a.body = raw.substr(end + 4);
  return a;
}

// The folder inside the browser's profile that it downloads into.
std::filesystem::path downloadFolderOf(const RvlProcess& rvl) {
  pid_t browser = browserOf(rvl);
  if (browser <= 0) return {};
  std::ifstream in("/proc/" + std::to_string(browser) + "/cmdline", std::ios::binary);
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg.starts_with("--user-data-dir=")) return std::filesystem::path(arg.substr(16)) / "rvl-downloads";
  }
  return {};
}

bool emptiesWithin(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
  return rvl::testing::eventually([&] {
    std::error_code ec;
    return std::filesystem::is_empty(folder, ec) && !ec;
  }, limit);
}

RvlOptions flags(std::vector<std::string> args) {
  RvlOptions o;
  o.args = std::move(args);
  o.env = {{"RVL_LOAD_TIMEOUT", "20s"}};
  return o;
}

// Cases that ask for pages alone share one rvl per set of flags (started by the first that asks);
// those that count on a fresh process, or set flags of their own, start their own.
class ProxyForm : public ::testing::Test {
 protected:
  static RvlProcess& shared(const std::vector<std::string>& args) {
    auto& slot = processes[args];
    if (!slot) slot = std::make_unique<RvlProcess>(flags(args));
    return *slot;
  }
  static void TearDownTestSuite() { processes.clear(); }

 private:
  static inline std::map<std::vector<std::string>, std::unique_ptr<RvlProcess>> processes;
};

TEST_F(ProxyForm, HtmlModePageWithPlainLinksAndImagesServedByTheProxy) {
  Site site;
  RvlProcess rvl(flags({"-m", "html", "-t", "gif"}));
  std::string own = "http://127.0.0.1:" + std::to_string(rvl.port());
  Answer page = proxyGet(rvl.port(), site.url("/page.html"));
  ASSERT_EQ(page.status, "HTTP/1.0 200 OK") << page.head << page.body;
  EXPECT_NE(page.body.find("Hello from the fixture."), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("<FORM"), std::string::npos) << "the page alone, without RVL's form";
  EXPECT_NE(page.body.find("href=\"" + site.url("/other.html?x=1&amp;y=2") + "\""), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("href=\"http://secure.example/s\""), std::string::npos) << page.body;

  std::smatch m;
  ASSERT_TRUE(std::regex_search(page.body, m, std::regex("src=\"(" + own + "/imgz/[^\"]+\\.gif)\"")))
      << page.body;
  Answer image = proxyGet(rvl.port(), m[1]);
  EXPECT_EQ(image.status, "HTTP/1.0 200 OK");
  auto gif = readGif(image.body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_EQ(gif->screenW, 1);

  // CONNECT gets its answer at once, on the real binary as well.
  std::string connect = rawExchange(rvl.port(), "CONNECT secure.example:443 HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(connect.starts_with("HTTP/1.1 501 ")) << connect;
  EXPECT_TRUE(connect.ends_with(std::string(http::kConnectText))) << connect;
  // html mode shows the page the browser landed on: a post reaches the site as a post.
  Answer post = proxyGet(rvl.port(), site.url("/form"), "POST", "q=1");
  EXPECT_EQ(post.status, "HTTP/1.0 200 OK") << post.body;
  EXPECT_EQ(site.posts(), std::vector<std::string>{"POST q=1"});
}

// What lynx sends through its proxy setting: HTTP/1.0, the absolute address, its User-Agent (which
// gets html mode) and a form-encoded body for a post.
Answer lynxGet(std::uint16_t port, const std::string& address, const std::string& method = "GET",
               const std::string& body = "") {
  return proxyGet(port, address, method, body, "User-Agent: Lynx/2.9.0dev.12 libwww-FM/2.14\r\nAccept: text/html\r\n");
}

// The query an old browser sends for the first form of `page`: `typed` for the text fields it
// names, the hidden fields as the page holds them.
std::string formQuery(const std::string& page, const std::vector<std::pair<std::string, std::string>>& typed) {
  std::string query;
  std::smatch m;
  std::regex hidden(R"re(<INPUT TYPE="hidden" NAME="([^"]*)" VALUE="([^"]*)">)re");
  for (std::string rest = page; std::regex_search(rest, m, hidden); rest = m.suffix()) {
    query += (query.empty() ? "" : "&") + queryEscape(m[1].str()) + "=" + queryEscape(m[2].str());
  }
  for (const auto& [name, value] : typed) {
    EXPECT_NE(page.find("NAME=\"" + name + "\""), std::string::npos) << name << " in\n" << page;
    query += (query.empty() ? "" : "&") + queryEscape(name) + "=" + queryEscape(value);
  }
  return query;
}

// Forms in proxy form keep the site's own names and go straight to the site's plain address: a
// GET comes back as an ordinary page request, a POST is submitted in the user's tab, whose
// session then holds the site's cookie.
TEST_F(ProxyForm, HtmlModeFormsGoStraightToTheSite) {
  Site site;
  RvlProcess& rvl = shared({});
  Answer search = lynxGet(rvl.port(), site.url("/search.html"));
  ASSERT_EQ(search.status, "HTTP/1.0 200 OK") << search.body;
  ASSERT_NE(search.body.find("<FORM ACTION=\"" + site.url("/results") + "\" METHOD=\"GET\">"), std::string::npos)
      << search.body;
  Answer results = lynxGet(rvl.port(), site.url("/results") + "?" + formQuery(search.body, {{"q", "rust book"}}));
  EXPECT_NE(results.body.find("Results for [rust book] token [T0K]"), std::string::npos) << results.body;

  Answer signin = lynxGet(rvl.port(), site.url("/signin.html"));
  ASSERT_NE(signin.body.find("<FORM ACTION=\"" + site.url("/do-login") + "\" METHOD=\"POST\">"), std::string::npos)
      << signin.body;
  Answer posted = lynxGet(rvl.port(), site.url("/do-login"), "POST",
                          formQuery(signin.body, {{"user", "ada"}, {"pw", "s3cret"}}));
  EXPECT_EQ(posted.status, "HTTP/1.0 200 OK");
  EXPECT_NE(posted.body.find("Signed in as ada"), std::string::npos) << posted.body;
  EXPECT_NE(lynxGet(rvl.port(), site.url("/members.html")).body.find("Members only: ada"), std::string::npos);
}

// html mode keeps in-page links: the named element keeps an anchor, a link into the page is the
// fragment alone, and a link elsewhere keeps its fragment after the address, in both forms.
TEST_F(ProxyForm, HtmlModeKeepsAnchorsInBothForms) {
  Site site;
  RvlProcess& rvl = shared({"-m", "html"});
  Answer proxied = lynxGet(rvl.port(), site.url("/anchors.html"));
  auto origin = httpGet(rvl.url("/?m=html&url=" + queryEscape(site.url("/anchors.html"))));
  const std::string other = queryEscape(site.url("/other.html"));
  for (const auto& [body, elsewhere] : {std::pair{proxied.body, site.url("/other.html") + "#sec"},
                                        std::pair{origin.body, "/?m=html&amp;t=zif&amp;s=200&amp;url=" + other + "#sec"}}) {
    EXPECT_NE(body.find("<a href=\"#part-2\">Jump</a>"), std::string::npos) << body;
    EXPECT_NE(body.find("<a href=\"" + elsewhere + "\">elsewhere</a>"), std::string::npos) << body;
    EXPECT_NE(body.find("<h2><A NAME=\"part-2\"></A>Part two</h2>"), std::string::npos) << body;
  }
}

// A page that cannot be had, asked for through the proxy setting, answers with an HTML page
// that a text browser shows as a page: the reason, and RVL's form with the address kept.
TEST_F(ProxyForm, HtmlModeFailureIsAnHtmlPage) {
  RvlProcess& rvl = shared({});
  const std::string nowhere = "http://127.0.0.1:" + std::to_string(freePort()) + "/gone.html";
  Answer failed = lynxGet(rvl.port(), nowhere);
  EXPECT_TRUE(failed.status.starts_with("HTTP/1.0 500")) << failed.status;
  EXPECT_NE(failed.head.find("Content-Type: text/html"), std::string::npos) << failed.head;
  EXPECT_NE(failed.body.find("<FORM ACTION=\"http://127.0.0.1:" + std::to_string(rvl.port()) + "/\""), std::string::npos)
      << failed.body;
  EXPECT_NE(failed.body.find("VALUE=\"" + nowhere + "\""), std::string::npos) << failed.body;
}

TEST_F(ProxyForm, ImageMapPageNamesTheProxyForItsPictureAndForm) {
  Site site;
  RvlProcess rvl(flags({"-s", "0s"}));
  std::string own = "http://127.0.0.1:" + std::to_string(rvl.port());
  Answer page = proxyGet(rvl.port(), site.url("/page.html"));
  ASSERT_EQ(page.status, "HTTP/1.0 200 OK") << page.body;
  EXPECT_NE(page.body.find("<FORM ACTION=\"" + own + "/"), std::string::npos) << page.body;
  EXPECT_EQ(page.body.find("ACTION=\"/"), std::string::npos) << page.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page.body, m,
                                std::regex("NAME=\"(" + own + "/map/\\w{22}\\.map)\" SRC=\"(" + own + "/img/\\w{22}\\.gif)\"")))
      << page.body;
  std::string mapName = m[1];
  Answer picture = proxyGet(rvl.port(), m[2]);
  EXPECT_EQ(picture.status, "HTTP/1.0 200 OK");
  auto gif = readGif(picture.body);
  ASSERT_TRUE(gif) << gif.error();
  EXPECT_GT(gif->screenW, 100);

  // A click on the picture, named with the proxy's address, is the click on its map.
  Answer clicked = proxyGet(rvl.port(), own + "/?url=" + queryEscape(site.url("/page.html")), "POST",
                            queryEscape(mapName) + ".x=20&" + queryEscape(mapName) + ".y=20");
  EXPECT_TRUE(std::regex_search(clicked.body, std::regex("SRC=\"" + own + "/img/\\w{22}\\.gif\""))) << clicked.body;
  EXPECT_TRUE(rvl.waitForLog("ISMAP Request for " + mapName.substr(own.size()) + " [20,20]"));

  // The form goes back to the proxy through the proxy setting and is served as RVL's own.
  Answer next = proxyGet(rvl.port(), own + "/", "POST", "Fn=Go&url=" + site.url("/page.html"));
  EXPECT_EQ(next.status, "HTTP/1.0 200 OK");
  EXPECT_TRUE(std::regex_search(next.body, std::regex("SRC=\"" + own + "/img/\\w{22}\\.gif\""))) << next.body;

  // A site's form posted through the proxy reaches the site as a post from the browser, in UTF-8.
  Answer posted = proxyGet(rvl.port(), site.url("/form"), "POST", "q=caf%E9+au+lait&n=1");
  EXPECT_EQ(posted.status, "HTTP/1.0 200 OK");
  EXPECT_TRUE(std::regex_search(posted.body, std::regex("SRC=\"" + own + "/img/\\w{22}\\.gif\""))) << posted.body;
  EXPECT_EQ(site.posts(), std::vector<std::string>{"POST q=caf%C3%A9+au+lait&n=1"});
}

TEST_F(ProxyForm, FilesReachTheUserByteForByte) {
  Site site;
  // -ex shortens how long a fetched file can be fetched again (ten minutes at most).
  RvlProcess rvl(flags({"-s", "0s", "-ex", "4s"}));
  Answer direct = proxyGet(rvl.port(), site.url("/blob.bin"));
  ASSERT_EQ(direct.status, "HTTP/1.0 200 OK") << direct.head << direct.body.substr(0, 300);
  EXPECT_NE(direct.head.find("Content-Disposition: attachment; filename=\"blob.bin\""), std::string::npos) << direct.head;
  EXPECT_TRUE(direct.body == blob()) << direct.body.size();

  // A click in the picture on a link to the file: the page links to it below /dl/, once.
  MapPage page = requestPage(rvl, "url=" + site.url("/filelink.html"));
  ASSERT_FALSE(page.mapPath.empty()) << page.res.body;
  auto clicked = httpGet(rvl.url(page.mapPath + "?20,20"), {.timeout = 120s});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clicked.body, m, std::regex("HREF=\"(/dl/\\w{22}/blob\\.bin)\""))) << clicked.body;
  EXPECT_NE(clicked.body.find("It can be fetched again for 4 seconds after the first time."), std::string::npos);
  // A downloader fetches twice: once to learn the type, once to save.
  for (int fetch = 0; fetch < 2; ++fetch) {
    auto file = httpGet(rvl.url(m[1].str()));
    EXPECT_EQ(file.status, 200);
    EXPECT_TRUE(file.body == blob()) << file.body.size();
  }
  // After the window it is gone: said with 404, so that a downloader does not store the line.
  // (HEAD asks without fetching the file again.)
  rvl::testing::eventually([&] {
    return rawExchange(rvl.port(), "HEAD " + m[1].str() + " HTTP/1.0\r\n\r\n").find(" 404 ") != std::string::npos;
  }, 60s);
  auto gone = httpGet(rvl.url(m[1].str()));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, std::string(text::kNoSuchFile) + m[1].str() + "\n");
  // Served files are gone from the browser's download folder.
  auto folder = downloadFolderOf(rvl);
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(emptiesWithin(folder, 30s)) << folder;

  // Over the size limit: cancelled, and the answer says why.
  RvlProcess small(flags({"-dl", "1"}));
  Answer refused = proxyGet(small.port(), site.url("/blob.bin"));
  EXPECT_TRUE(refused.status.starts_with("HTTP/1.0 500")) << refused.status;
  EXPECT_NE(refused.body.find("file too large: 3145728 bytes, at most 1048576"), std::string::npos) << refused.body;
}

// Files whose first part comes at once and whose rest waits until the test lets it go.
class SlowFiles {
 public:
  SlowFiles() {
    site_.handle("/slow/", [this](http::ResponseWriter& w, const http::Request& r) {
      const std::size_t first = 512 << 10;
      // big.bin says no length and grows past -dl 2; the others are 1.5 MB with their length.
      const bool big = r.path == "/slow/big.bin";
      const std::size_t whole = big ? blob().size() : (3 << 19);
      w.setHeader("Content-Type", "application/octet-stream");
      if (!big) w.setHeader("Content-Length", std::to_string(whole));
      w.write(blob().substr(0, first));
      w.flush();
      {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, 120s, [&] { return released_.contains(r.path) || closing_; });
      }
      w.write(blob().substr(first, whole - first));
    });
    site_.start();
  }
  ~SlowFiles() {
    {
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    cv_.notify_all();
  }
  std::string url(std::string_view path) const { return site_.url(path); }
  void release(const std::string& path) {
    {
      std::lock_guard lock(mu_);
      released_.insert(path);
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::set<std::string> released_;
  bool closing_ = false;
  FixtureSite site_;  // last: its handlers stop before the rest goes
};

TEST_F(ProxyForm, AFileSlowToArriveIsLinkedWhileItGoesOn) {
  SlowFiles site;
  RvlOptions o = flags({"-s", "0s", "-dl", "2"});
  o.env.emplace_back("RVL_DOWNLOAD_ANSWER_TIMEOUT", "2s");
  RvlProcess rvl(o);
  auto link = [](const std::string& body) {
    std::smatch m;
    return std::regex_search(body, m, std::regex("HREF=\"(?:http://[^/]+)?(/dl/\\w{22}/\\w+\\.bin)\"")) ? m[1].str()
                                                                                                      : std::string();
  };

  // The page does not wait for the file: its answer links to where the file will be.
  auto page = httpGet(rvl.url("/?url=" + site.url("/slow/a.bin")), {.timeout = 120s});
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("This address is a file, still arriving ("), std::string::npos) << page.body;
  std::string path = link(page.body);
  ASSERT_TRUE(path.ends_with("/a.bin")) << page.body;
  // Fetched before it is there: after a wait, "not yet" with a link to try again.
  auto early = httpGet(rvl.url(path));
  EXPECT_EQ(early.status, 503);
  EXPECT_EQ(early.headers["retry-after"], "10");
  EXPECT_NE(early.body.find("<A HREF=\"" + path + "\">Try again</A>"), std::string::npos) << early.body;
  // Once it has come, the same link brings it whole.
  site.release("/slow/a.bin");
  HttpResult file;
  EXPECT_TRUE(rvl::testing::eventually([&] { return (file = httpGet(rvl.url(path))).status != 503; }, 60s));
  EXPECT_EQ(file.status, 200);
  EXPECT_TRUE(file.body == blob().substr(0, 3 << 19)) << file.body.size();

  // A browser that uses RVL as its proxy gets a page of its own, accepted but not done.
  Answer proxied = proxyGet(rvl.port(), site.url("/slow/b.bin"));
  EXPECT_EQ(proxied.status, "HTTP/1.0 202 Accepted") << proxied.head;
  EXPECT_TRUE(link(proxied.body).ends_with("/b.bin")) << proxied.body;
  site.release("/slow/b.bin");

  // A download that fails after its page was answered says why at its link.
  page = httpGet(rvl.url("/?url=" + site.url("/slow/big.bin")), {.timeout = 120s});
  path = link(page.body);
  ASSERT_TRUE(path.ends_with("/big.bin")) << page.body;
  site.release("/slow/big.bin");
  EXPECT_TRUE(rvl::testing::eventually([&] { return (file = httpGet(rvl.url(path))).status != 503; }, 60s));
  EXPECT_EQ(file.status, 500);
  EXPECT_NE(file.body.find("Unable to download " + site.url("/slow/big.bin") + ": file too large: "),
            std::string::npos)
      << file.body;
}

TEST_F(ProxyForm, LynxWithHttpProxyShowsThePage) {
  Site site;
  RvlProcess& rvl = shared({"-m", "html"});
  const std::size_t mark = rvl.logSize();
  std::string command = "env -u no_proxy -u NO_PROXY http_proxy=http://127.0.0.1:" + std::to_string(rvl.port()) +
                        "/ lynx -dump -connect_timeout=60 '" + site.url("/page.html") + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t got = fread(buf, 1, sizeof buf, p)) out.append(buf, got);
  pclose(p);
  EXPECT_NE(out.find("Hello from the fixture."), std::string::npos) << out;
  EXPECT_NE(out.find(site.url("/other.html?x=1&y=2")), std::string::npos) << out;
  EXPECT_TRUE(rvl.waitForLog("Proxy Request for", 30s, mark));
}

// The whole answer to `request` sent from the source address `from` (any 127/8 address is here).
std::string exchangeFrom(const char* from, std::uint16_t port, std::string_view request) {
  RawConnection c(port, from);
  return c.send(request) ? c.readAll(30s) : std::string();
}

TEST_F(ProxyForm, AllowServesInsideAndRefusesOutside) {
  RvlProcess rvl(flags({"-allow", "127.0.0.1/32"}));
  std::string inside = exchangeFrom("127.0.0.1", rvl.port(), "GET /favicon.ico HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(inside.starts_with("HTTP/1.0 404")) << inside;
  for (int i = 0; i < 2; ++i) {
    std::string outside = exchangeFrom("127.0.0.2", rvl.port(), "GET /shutdown/ HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(outside.starts_with("HTTP/1.1 403 Forbidden")) << outside;
  }
  EXPECT_TRUE(rvl.running());
  EXPECT_TRUE(rvl.waitForLog("127.0.0.2"));
  std::string log = rvl.log();
  EXPECT_EQ(log.find("Refused"), log.rfind("Refused")) << "logged once per address:\n" << log;
}

}  // namespace
}  // namespace rvl::e2e

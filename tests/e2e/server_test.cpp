// The real binary's start-up, routes and stop paths (no browser work: every address is short).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "harness.h"

namespace rvl::e2e {
namespace {

// Sets only the arguments and leaves the other options at their defaults. The harness puts its own
// -l flag in front of them, as the expected Args line in the first test shows.
RvlOptions withArgs(std::vector<std::string> args) {
  RvlOptions o;
  o.args = std::move(args);
  return o;
}

TEST(Startup, BannerLinesInOrder) {
  RvlProcess rvl(withArgs({"-t", "png"}));
  ASSERT_TRUE(rvl.waitForLog("Starting RVL http server"));
  std::string log = rvl.log();
  // Entries without a closing newline are beginnings only, because the rest of those lines varies.
  // The Args entry stops at the colon before the port.
  std::vector<std::string> lines = {
      "Ruvelo Version 4.9.3 (amd64)\n",
      "Using embedded ca-certs from ",
      "Args: [\"" RVL_BINARY "\" \"-l\" \"127.0.0.1:",
      "Listen address: 127.0.0.1:" + std::to_string(rvl.port()) + "\n",
      "Default Img Type: png, Geometry: {w:1152 h:600 c:216}\n",
      "Got HTML UI template from embed\n",
      "Starting RVL http server\n",
  };
  // Each search starts where the last match ended, so a line that was logged too early is not
  // found and the order is checked along with the text.
  std::size_t at = 0;
  for (const auto& line : lines) {
    auto found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found + line.size();
  }
  // A named listen address lists no interfaces; every line carries the logger's prefix.
  EXPECT_EQ(log.find("My IP addresses"), std::string::npos);
  // Matches a start such as "2024/01/02 03:04:05 main.cpp:12: ". The file name may hold only
  // lower-case letters and underscores.
  std::regex prefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [a-z_]+\.cpp:\d+: )");
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(std::regex_search(line, prefix)) << line;
  }
  // Status 1 is the normal result of a requested stop here, not a sign of a failed run.
  EXPECT_EQ(rvl.stop(), 1);
}

TEST(Startup, PortReplacesListenAddress) {
  RvlOptions o;
  // Two different ports are in play: the one in PORT, which the harness is also told to use, and
  // another given with -l. The checks below pass only if PORT wins.
  std::uint16_t port = freePort();
  o.port = port;
  o.args = {"-l", "127.0.0.1:" + std::to_string(freePort())};
  o.env = {{"PORT", std::to_string(port)}};
  RvlProcess rvl(o);
  ASSERT_TRUE(rvl.waitForLog("Starting RVL http server"));
  std::string log = rvl.log();
  // The two colons in a row mean an empty host: PORT replaces the whole address, not just its
  // port. With no named host, the interface addresses are logged too.
  EXPECT_NE(log.find("Listen address: :" + std::to_string(port) + "\n"), std::string::npos) << log;
  auto ips = log.find("My IP addresses: ");
  ASSERT_NE(ips, std::string::npos) << log;
  std::string list = log.substr(ips, log.find('\n', ips) - ips);
  EXPECT_EQ(list.find("127."), std::string::npos) << list;
  // The search starts at index 16, just past the label's own colon, so any colon found would
  // belong to an IPv6 address in the list.
  EXPECT_EQ(list.find(':', std::string("My IP addresses:").size()), std::string::npos) << list;
  EXPECT_EQ(httpGet(rvl.url("/favicon.ico")).status, 404);
  EXPECT_EQ(rvl.stop(), 1);
}

TEST(Startup, RejectedCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string text;
  } cases[] = {
      {{"-g", "1024x768"}, 1, "Unable to parse -g geometry flag / unexpected EOF"},
      {{"-help"}, 0, "Usage of " RVL_BINARY ":"},
      {{"-nosuch"}, 2, "flag provided but not defined: -nosuch"},
      {{"-q", "high"}, 2, "invalid value \"high\" for flag -q"},
  };
  for (const auto& c : cases) {
    RvlOptions o = withArgs(c.args);
    // These runs end before they serve anything, so waiting for readiness would be waiting for
    // something that never comes.
    o.waitReady = false;
    RvlProcess rvl(o);
    EXPECT_EQ(rvl.waitExit(), c.status) << c.args[0];
    EXPECT_TRUE(rvl.waitForLog(c.text, 10s)) << rvl.log();
    // Status 1 comes from a known flag with an unusable value. The help request (0) and the flag
    // errors (2) must also print the flag list, recognised here by its -se entry.
    if (c.status != 1) {
      EXPECT_NE(rvl.log().find("-se string"), std::string::npos);
    }
  }
}

TEST(Startup, AddressInUseIsFatal) {
  // Declared before the second process and so destroyed after it, which keeps the port taken for
  // the whole test.
  RvlProcess first;
  RvlOptions o;
  o.port = first.port();
  o.waitReady = false;
  RvlProcess second(o);
  EXPECT_EQ(second.waitExit(), 1);
  EXPECT_TRUE(second.waitForLog("listen tcp 127.0.0.1:" + std::to_string(first.port()), 10s))
      << second.log();
}

// Profile folders of an RVL that was killed stay behind; the next start removes those whose
// process has ended, and nothing else.
TEST(Startup, RemovesProfilesLeftByAnEndedRvl) {
  namespace fs = std::filesystem;
  // Gives a process id that is known to have ended. The child leaves through _exit, so it runs
  // none of the test program's exit handlers and does not flush its copied buffers.
  pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  // Must come before the wait: a failed fork gives -1, which waitpid would take as any child. The
  // wait itself reaps the child, so its id does not linger as a zombie.
  ASSERT_GT(ended, 0);
  ::waitpid(ended, nullptr, 0);
  fs::path tmp = fs::temp_directory_path() / ("rvl-stale-test-" + std::to_string(::getpid()));
  fs::create_directories(tmp);
  // Four folders, of which one may go: this one has the right prefix and an ended process. The
  // next names this test's own live process, the third has no process id, and the last has the
  // ended id under another prefix.
  const fs::path left = tmp / ("rvl-profile-" + std::to_string(ended) + "-aB3dE9");
  const fs::path running = tmp / ("rvl-profile-" + std::to_string(::getpid()) + "-Xy7Zq2");
  const fs::path unnamed = tmp / "rvl-profile-Qw3Rt5";
  const fs::path other = tmp / ("other-" + std::to_string(ended) + "-aB3dE9");
  for (const auto& dir : {left, running, unnamed, other}) {
    // A file inside a subfolder means the clean-up has to remove a whole tree, not just an empty
    // folder.
    fs::create_directories(dir / "Default");
    std::ofstream(dir / "Default" / "Cookies") << "x";
  }
  RvlOptions o = withArgs({"-b", "/nonexistent-browser"});
  // Points the new process at the prepared folder, so the count of 1 in the log cannot be changed
  // by profiles elsewhere on the machine.
  o.env = {{"TMPDIR", tmp.string()}};
  RvlProcess rvl(o);
  EXPECT_TRUE(rvl.waitForLog("Removed 1 browser profile folder(s) left behind by an RVL that has ended"))
      << rvl.log();
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(unnamed));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(rvl.stop(), 1);
  fs::remove_all(tmp);
}

TEST(Routes, PageRedirectsAndFavicon) {
  RvlProcess rvl(withArgs({"-m", "html"}));
  // Sets only the address, image type and quality. The other values in the logged request below
  // are defaults, such as width 1152 and 216 colours, and the html mode comes from -m.
  auto page = httpGet(rvl.url("/foo?url=x&t=jpg&q=40"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html");
  EXPECT_EQ(page.headers["cache-control"], "max-age=0");
  EXPECT_NE(page.body.find("NAME=\"url\" VALUE=\"x\""), std::string::npos);
  EXPECT_NE(page.body.find("<OPTION VALUE=\"html\" SELECTED>HTML"), std::string::npos);
  EXPECT_NE(page.body.find("NAME=\"q\" VALUE=\"40\""), std::string::npos);
  EXPECT_TRUE(rvl.waitForLog(" Page Request for /foo [url=x&t=jpg&q=40]\n"));
  // The text stops at "r:0x" because the digits after it differ from run to run.
  EXPECT_TRUE(rvl.waitForLog(" RvlReq from UI Form: &{url:x width:1152 height:600 zoom:1 nColors:216 "
                             "jQual:40 mouseX:0 mouseY:0 keys: buttons: imgType:jpg rvlMode:html "
                             "maxSize:200 r:0x"));

  // The width is given twice, 640 in the query and 800 in the posted body, and the body's value
  // must win.
  auto posted = httpPost(rvl.url("/?w=640"), "url=x&w=800&m=ismap");
  EXPECT_NE(posted.body.find("NAME=\"w\" VALUE=\"800\""), std::string::npos);

  // The UI page's version link: the version, every flag in force and what is stored.
  auto about = httpGet(rvl.url("/about/"));
  EXPECT_EQ(about.status, 200);
  EXPECT_EQ(about.headers["content-type"], "text/html");
  // The newline in front of each flag ties it to the start of a line. The image map count is 0
  // because the requests so far only showed the form.
  for (auto part : {"<H1>Ruvelo 4.9.3</H1>", "\n-m   html\n", "\n-tm  html\n", "\n-s   auto\n",
                    "Image maps of recent pages: 0<BR>", " KB (at most 256 MiB)</P>"}) {
    EXPECT_NE(about.body.find(part), std::string::npos) << part << "\n" << about.body;
  }

  // Without the closing slash these paths only redirect to the form that has it.
  for (auto path : {"/map", "/img", "/imgz", "/shutdown", "/about"}) {
    auto res = httpGet(rvl.url(path));
    EXPECT_EQ(res.status, 301) << path;
    EXPECT_EQ(res.headers["location"], std::string(path) + "/") << path;
  }
  auto icon = httpGet(rvl.url("/favicon.ico"));
  EXPECT_EQ(icon.status, 404);
  EXPECT_EQ(icon.body, "404 page not found");
  EXPECT_EQ(rvl.stop(), 1);
  EXPECT_TRUE(rvl.waitForLog("Interrupt - shutting down.\n"));
}

TEST(Routes, Http10WithoutHost) {
  RvlProcess rvl;
  bool closed = false;
  RawConnection c(rvl.port());
  ASSERT_TRUE(c.send("GET /?url=x HTTP/1.0\r\n\r\n"));
  std::string reply = c.readAll(20s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << reply;
  auto body = reply.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  // The body starts 4 bytes after the position found, past the blank line's two CRLF pairs. A
  // 1000-byte reply with the blank line at 146 must announce 850.
  std::string length = "Content-Length: " + std::to_string(reply.size() - body - 4) + "\r\n";
  EXPECT_NE(reply.find(length), std::string::npos) << reply.substr(0, body);
  EXPECT_TRUE(reply.ends_with("</HTML>\n"));
  EXPECT_EQ(rvl.stop(), 1);
}

// Requests written back to back in one write are each answered, in order, on the one connection;
// a form's body ends where its length says, and the request after it is read from there.
TEST(Routes, PipelinedRequestsAreAnsweredInOrder) {
  RvlProcess rvl;
  struct Case {
    std::string requests;
    std::vector<std::string> answers;  // a piece of each answer, in order
  };
  // The last request of each case makes the server close the connection, by Connection: close or
  // by being plain HTTP/1.0, and that ends the read. In the second case the 5 bytes of "w=640" run
  // straight into the next GET.
  const std::vector<Case> cases = {
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /about/ HTTP/1.1\r\nHost: x\r\n\r\n"
       "GET /favicon.ico HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       {"HTTP/1.1 200 OK", "NAME=\"url\" VALUE=\"\"", "HTTP/1.1 200 OK", "<H1>Ruvelo", "HTTP/1.1 404 ",
        "404 page not found"}},
      {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 5\r\n\r\nw=640GET /?w=800 HTTP/1.0\r\n\r\n",
       {"HTTP/1.0 200 OK", "NAME=\"w\" VALUE=\"640\"", "HTTP/1.0 200 OK", "NAME=\"w\" VALUE=\"800\""}},
  };
  for (const Case& c : cases) {
    RawConnection conn(rvl.port());
    ASSERT_TRUE(conn.send(c.requests));
    bool closed = false;
    std::string reply = conn.readAll(30s, &closed);
    EXPECT_TRUE(closed) << reply;
    std::size_t at = 0;
    for (const std::string& piece : c.answers) {
      // Searching on from the last match makes the repeated "200 OK" pieces stand for separate
      // answers.
      auto found = reply.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << " after byte " << at << ":\n" << reply;
      at = found + piece.size();
    }
  }
}

TEST(Stop, ShutdownRoute) {
  RvlProcess rvl;
  RawConnection c(rvl.port());
  // Any path below /shutdown/ stops the server, and the log names the path as it was asked for.
  ASSERT_TRUE(c.send("GET /shutdown/now HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string reply = c.readUntil("Shutting down RVL...\n", 20s);
  EXPECT_NE(reply.find("Content-Type: text/plain\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Shutting down RVL...\n"), std::string::npos) << reply;
  EXPECT_EQ(rvl.waitExit(60s), 1);
  EXPECT_TRUE(rvl.waitForLog(" Shutdown Request for /shutdown/now\n", 5s)) << rvl.log();
}

TEST(Stop, ShutdownWaitsForARunningRequest) {
  RvlProcess rvl;
  RawConnection idle(rvl.port());  // an idle keep-alive connection must not hold the stop
  ASSERT_TRUE(idle.send("GET /?url=x HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Reading the page to its end leaves the connection open with no request under way, which is the
  // state the stop must not wait for.
  EXPECT_NE(idle.readUntil("</HTML>", 20s).find("</HTML>"), std::string::npos);
  auto reply = rawExchange(rvl.port(), "GET /shutdown/ HTTP/1.0\r\n\r\n", 20s);
  EXPECT_TRUE(reply.ends_with("\r\n\r\nShutting down RVL...\n")) << reply;
  EXPECT_EQ(rvl.waitExit(60s), 1);
}

TEST(Stop, InterruptSignal) {
  RvlProcess rvl;
  // Signal 0 delivers nothing; it only checks that the caller's own process group can be
  // signalled.
  ASSERT_EQ(::kill(0, 0), 0);
  EXPECT_EQ(rvl.stop(), 1);  // SIGTERM
  EXPECT_TRUE(rvl.waitForLog("Interrupt - shutting down.\n", 5s));
}

TEST(UiFile, ReplacesBuiltInPage) {
  RvlOptions o;
  RvlProcess probe(o);  // only for a fresh working folder that outlives the next two runs
  std::filesystem::path dir = probe.workDir() / "ui";
  std::filesystem::create_directories(dir);
  // These are exactly 33 bytes with no newline, the size the log line below must report.
  std::ofstream(dir / "mine.html") << "<P>{{ URL }} in {{ RvlMode }}</P>";
  std::ofstream(dir / "rvl.html") << "<P>default name {{ Version }}</P>";
  probe.stop();

  o.workDir = dir;
  o.args = {"-ui", "mine.html"};
  {
    RvlProcess rvl(o);
    // %3C decodes to "<", which the template writes as "&lt;", so values are escaped. The mode is
    // ismap because no -m is given.
    EXPECT_EQ(httpGet(rvl.url("/?url=%3C")).body, "<P>&lt; in ismap</P>");
    EXPECT_TRUE(rvl.waitForLog("Got HTML UI template from mine.html file, size 33 \n")) << rvl.log();
    rvl.stop();
  }
  o.args = {};
  {
    RvlProcess rvl(o);  // rvl.html in the working folder replaces the built-in page
    EXPECT_EQ(httpGet(rvl.url("/")).body, "<P>default name 4.9.3</P>");
    rvl.stop();
  }
  // The unclosed tag stands on the second line, hence the 2 in the expected error. The error says
  // rvl.html although the file is bad.html, so that name does not tell which file was read.
  std::ofstream(dir / "bad.html") << "line one\n{% if URL %}never closed";
  o.args = {"-ui", "bad.html"};
  o.waitReady = false;
  RvlProcess broken(o);
  EXPECT_EQ(broken.waitExit(), 1);
  EXPECT_TRUE(broken.waitForLog("template: rvl.html:2: {% if %} without {% endif %}", 5s))
      << broken.log();
}

}  // namespace
}  // namespace rvl::e2e

/*
 * Runs a real Server on loopback and checks what clients see: routing, connection reuse, limits,
 * streaming, failing handlers and shutdown. Most tests register their handlers, start the server
 * with Running and then send requests, either through the e2e HTTP helpers or as raw bytes where
 * framing, timing or malformed input matters. Handlers run on the server's threads, so tests that
 * need a certain order use latches, promises and futures, with time limits on most waits so that a
 * failure does not hang the run. A Running is declared after its Server and after what the
 * handlers capture by reference, so it stops the server before those are destroyed.
 */
#include "http/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <fmt/format.h>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "harness.h"
#include "http/router.h"
#include "support/eventually.h"

namespace rvl::http {
namespace {

using namespace std::chrono_literals;
using e2e::RawConnection;
using e2e::rawExchange;

// A server on 127.0.0.1 serving on its own thread for the length of a test.
class Running {
 public:
  // Listening comes before the thread starts, so the port is known and clients can connect as soon
  // as the constructor returns, even if serve() has not yet been reached. The thread keeps a
  // pointer to this object, which therefore must not move; tests that need an optional one build
  // it in place.
  explicit Running(Server& s) : s_(s) {
    auto p = s.listen("127.0.0.1:0");
    // ASSERT cannot be used in a constructor, so a failed listen is recorded here and the test
    // goes on with port 0.
    EXPECT_TRUE(p.has_value());
    port = p.value_or(0);
    thread_ = std::thread([this] { result = s_.serve(); });
  }
  // The shutdown has to come first, because it makes serve() return; joining before it would wait
  // forever. Some tests have already shut the server down by then, so this relies on a second
  // shutdown being harmless.
  ~Running() {
    s_.shutdown();
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
  }
  std::uint16_t port = 0;
  Status result;

 private:
  Server& s_;
  std::thread thread_;
};

// The handler keeps its own copy of the text, since it is called long after the argument is gone.
// It sets no type, which leaves the server to work one out from the text.
Handler say(std::string text) {
  return [text](ResponseWriter& w, const Request&) { w.write(text); };
}

TEST(Router, LongestPatternRedirectsAndNotFound) {
  Server s;
  s.handle("/", [](ResponseWriter& w, const Request& r) { w.write("page " + r.path + " " + r.rawQuery); });
  s.handle("/map/", say("map"));
  s.handle("/map/deep/", say("deep"));
  s.handle("/favicon.ico", notFound);
  Running run(s);

  // A null body or an empty location means that part is not compared.
  struct Case {
    const char* path;
    long status;
    const char* body;
    const char* location;
  } cases[] = {
      {"/", 200, "page / ", ""},
      {"/foo?a=1", 200, "page /foo a=1", ""},
      {"/map/1.map", 200, "map", ""},
      {"/map/deep/x", 200, "deep", ""},
      {"/map", 301, "<a href=\"/map/\">Moved Permanently</a>.\n\n", "/map/"},
      {"/map?1,2", 301, nullptr, "/map/?1,2"},
      {"/map/deep", 301, nullptr, "/map/deep/"},
      {"/a/../map/x", 301, nullptr, "/map/x"},
      {"//map/x", 301, nullptr, "/map/x"},
      {"/favicon.ico", 404, "404 page not found", ""},
      {"/%41b", 200, "page /Ab ", ""},
  };
  // Among the cases, "/map" is not registered but "/map/" is, so it is redirected there with its
  // query kept. "/a/../map/x" and "//map/x" are sent to their tidy form instead of being served
  // directly, while "/%41b" is simply decoded to "/Ab". The longer "/map/deep/" wins over "/map/".
  for (const auto& c : cases) {
    auto res = e2e::httpGet(run.url(c.path));
    EXPECT_EQ(res.status, c.status) << c.path;
    if (c.body) {
      EXPECT_EQ(res.body, c.body) << c.path;
    }
    if (*c.location) {
      EXPECT_EQ(res.headers["location"], c.location) << c.path;
    }
  }
  // Every method reaches the routes.
  std::string put = rawExchange(run.port, "DELETE /map/1 HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(put.ends_with("\r\n\r\nmap")) << put;
}

TEST(Router, WithoutCatchAllAnswersNotFound) {
  Server s;
  // A pattern without a trailing slash matches that path alone, and there is no "/" route to catch
  // the rest.
  s.handle("/only", say("x"));
  Running run(s);
  auto res = e2e::httpGet(run.url("/other"));
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, "404 page not found");
}

TEST(Server, Http10WithoutHost) {
  Server s;
  s.handle("/", say("<html>hello</html>"));
  Running run(s);
  // An HTTP/1.0 request that does not ask to keep the connection has it closed after the answer,
  // which is also what lets readAll return before its time limit.
  bool closed = false;
  RawConnection c(run.port);
  ASSERT_TRUE(c.send("GET /?url=x HTTP/1.0\r\n\r\n"));
  std::string reply = c.readAll(10s, &closed);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(reply.starts_with("HTTP/1.0 200 OK\r\n")) << reply;
  // The length is that of the body: 6 for the opening tag, 5 for the word and 7 for the closing
  // tag make 18. The handler set neither header, so both come from the server.
  EXPECT_NE(reply.find("Content-Length: 18\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("\r\n\r\n<html>hello</html>"));
}

TEST(Server, KeepAliveServesSeveralRequests) {
  Server s;
  s.handle("/", [](ResponseWriter& w, const Request& r) { w.write(r.path); });
  Running run(s);
  RawConnection c(run.port);
  // Both requests leave in one send, so the second is already waiting while the first is answered
  // and must not be lost with the first one's bytes. HTTP/1.0 closes by default, so the second
  // asks for keep-alive and has to be told that it was granted.
  ASSERT_TRUE(c.send("GET /one HTTP/1.1\r\nHost: x\r\n\r\nGET /two HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
  std::string two = c.readUntil("/two", 10s);
  EXPECT_NE(two.find("\r\n\r\n/one"), std::string::npos) << two;
  EXPECT_NE(two.find("HTTP/1.0 200 OK"), std::string::npos) << two;
  EXPECT_NE(two.find("Connection: keep-alive"), std::string::npos) << two;
}

TEST(Server, BlankLinesBeforeARequestAreSkipped) {
  Server s;
  s.handle("/", [](ResponseWriter& w, const Request& r) { w.write(r.method + " " + r.path + " " + r.body); });
  Running run(s);
  RawConnection c(run.port);
  // An old browser's extra line break after a form's body, then the next request.
  ASSERT_TRUE(c.send("POST /form HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nurl=x\r\n"));
  // Content-Length covers just the 5 bytes of "url=x". The line break after them stays on the
  // connection and would otherwise be taken for an empty request line.
  EXPECT_NE(c.readUntil("POST /form url=x", 10s).find("200 OK"), std::string::npos);
  ASSERT_TRUE(c.send("\r\n\n"));  // blank lines arriving on their own
  ASSERT_TRUE(c.send("GET /next HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string next = c.readUntil("GET /next ", 10s);
  EXPECT_TRUE(next.starts_with("HTTP/1.1 200 OK")) << next;
}

TEST(Server, ConnectionsPastTheCapAreAnswered503) {
  ServerOptions o;
  o.maxConnections = 2;
  Server s(o);
  s.handle("/", say("ok"));
  Running run(s);
  auto first = std::make_unique<RawConnection>(run.port);
  RawConnection second(run.port);
  // The cap counts open connections, not requests in progress: these two sit idle after their
  // answers and still hold both places.
  for (RawConnection* c : {first.get(), &second}) {  // both served and kept open
    ASSERT_TRUE(c->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_NE(c->readUntil("ok", 10s).find("ok"), std::string::npos);
  }
  for (int i = 0; i < 3; ++i) {
    std::string refused = rawExchange(run.port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
    EXPECT_TRUE(refused.ends_with("\r\n\r\n503 Service Unavailable\n")) << refused;
  }
  first.reset();  // room again once a connection ends
  std::string served;
  // The server notices the closed connection a little later, on its own thread, so the request is
  // repeated until the place is free.
  rvl::testing::eventually([&] {
    served = rawExchange(run.port, "GET / HTTP/1.0\r\n\r\n");
    return served.ends_with("ok");
  });
  EXPECT_TRUE(served.ends_with("\r\n\r\nok")) << served;
}

TEST(Server, ConnectionsWithoutAThreadAreAnswered503AndTheServerGoesOn) {
  // Atomic because the test changes it while the server reads it through startThread on another
  // thread.
  std::atomic<bool> noThreads = true;
  ServerOptions o;
  o.startThread = [&](std::function<void()> body) {
    // The same kind of exception that std::thread throws when the system has no thread to give.
    if (noThreads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  Server s(o);
  s.handle("/", say("ok"));
  Running run(s);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    std::string refused = rawExchange(run.port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  }
  // Threads are available again, and the very next connection must be served without a restart.
  noThreads = false;
  EXPECT_TRUE(rawExchange(run.port, "GET / HTTP/1.0\r\n\r\n").ends_with("\r\n\r\nok"));
  std::string log = ::testing::internal::GetCapturedStderr();
  const std::string line = "http: unable to start a connection thread: ";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // The first and the last occurrence are at the same position, so the line was logged exactly
  // once for three refusals.
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;  // once for the whole burst
}

TEST(Server, FlushStreamsChunkedOrCloseDelimited) {
  // Holds the handler between its two parts until the client has read the first one. If the flush
  // did not really send, the client would not see "first part" while the handler waits.
  std::promise<void> firstPartRead;
  // Shared, because the handler is stored as a copyable function and runs for two requests. The
  // second finds the promise already kept and does not wait.
  auto released = firstPartRead.get_future().share();
  Server s;
  s.handle("/", [released](ResponseWriter& w, const Request&) {
    w.setHeader("Content-Type", "text/plain");
    w.write("first part\n");
    w.flush();
    released.wait_for(10s);
    w.write("second part\n");
  });
  Running run(s);

  RawConnection c(run.port);
  ASSERT_TRUE(c.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string head = c.readUntil("first part\n", 10s);
  EXPECT_NE(head.find("Transfer-Encoding: chunked"), std::string::npos) << head;
  firstPartRead.set_value();
  std::string rest = c.readUntil("0\r\n\r\n", 10s);
  // The line break after the text ends its chunk, and the chunk of length 0 ends the body.
  EXPECT_NE(rest.find("second part\n\r\n0\r\n\r\n"), std::string::npos) << rest;

  // HTTP/1.0 has no chunks: the body runs until the connection closes.
  bool closed = false;
  std::string old = rawExchange(run.port, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.find("Content-Length"), std::string::npos) << old;
  EXPECT_EQ(old.find("chunked"), std::string::npos) << old;
  EXPECT_TRUE(old.ends_with("\r\n\r\nfirst part\nsecond part\n")) << old;
  (void)closed;
}

TEST(Server, WriterSemantics) {
  Server s;
  s.handle("/late", [](ResponseWriter& w, const Request&) {
    w.setHeader("X-Early", "1");
    // Ten bytes: "GIF89a" and four dots. The type image/gif is worked out from them, and the HEAD
    // request below must announce the same length of 10.
    w.write("GIF89a....");
    w.setHeader("X-Late", "1");  // too late: the first write fixed the headers
    w.writeHeader(500);
  });
  s.handle("/status", [](ResponseWriter& w, const Request&) {
    w.writeHeader(418);
    w.writeHeader(200);  // the first status counts
    // The line break inside the value must not let the rest of it reach the client as a header of
    // its own.
    w.setHeader("X-Bad", "a\r\nInjected: yes");
  });
  s.handle("/nocontent", [](ResponseWriter& w, const Request&) {
    w.writeHeader(204);
    // A 204 answer has no body by definition. If these bytes were sent, a client would take them
    // for the start of the next answer.
    w.write("dropped");
  });
  Running run(s);

  auto late = e2e::httpGet(run.url("/late"));
  EXPECT_EQ(late.status, 200);
  EXPECT_EQ(late.headers["x-early"], "1");
  EXPECT_EQ(late.headers.count("x-late"), 0u);
  EXPECT_EQ(late.headers["content-type"], "image/gif");

  auto status = e2e::httpGet(run.url("/status"));
  EXPECT_EQ(status.status, 418);
  EXPECT_EQ(status.headers.count("injected"), 0u);
  EXPECT_EQ(status.headers["content-length"], "0");

  // The handler does not know about HEAD and writes its body as usual; the server counts the bytes
  // for the length and leaves them out.
  std::string head = rawExchange(run.port, "HEAD /late HTTP/1.0\r\n\r\n");
  EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;

  std::string none = rawExchange(run.port, "GET /nocontent HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(none.starts_with("HTTP/1.0 204")) << none;
  EXPECT_TRUE(none.ends_with("\r\n\r\n")) << none;
}

// The handlers differ in what they throw and when: a standard exception with the output still held
// back, a plain int that carries no message, and an exception after a flush, when the 200 has
// already gone out.
TEST(Server, AHandlerThatThrowsFailsItsRequestAlone) {
  Server s;
  s.handle("/throws", [](ResponseWriter& w, const Request&) {
    w.setHeader("X-Half", "1");
    w.write("half an answer");
    throw std::runtime_error("boom");
  });
  s.handle("/odd", [](ResponseWriter&, const Request&) { throw 42; });
  s.handle("/begun", [](ResponseWriter& w, const Request&) {
    w.write("begun");
    w.flush();
    throw std::bad_alloc();
  });
  s.handle("/", say("ok"));
  Running run(s);

  ::testing::internal::CaptureStderr();
  // Nothing sent yet: a 500 in place of the answer.
  for (std::string request : {"GET /throws HTTP/1.1\r\nHost: x\r\n\r\n", "HEAD /odd HTTP/1.0\r\n\r\n"}) {
    std::string reply = rawExchange(run.port, request);
    EXPECT_TRUE(reply.starts_with(request.starts_with("GET") ? "HTTP/1.1 500 " : "HTTP/1.0 500 ")) << reply;
    // What the handler had prepared is dropped whole, its headers as well as the half-written
    // body, so the 500 does not carry leftovers of the failed answer.
    EXPECT_EQ(reply.find("X-Half"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("keep-alive"), std::string::npos) << reply;  // the connection ends
    EXPECT_TRUE(reply.ends_with(request.starts_with("GET") ? "\r\n\r\n500 Internal Server Error\n" : "\r\n\r\n"))
        << reply;
  }
  // Part of the answer gone: the connection ends without the closing chunk.
  std::string cut = rawExchange(run.port, "GET /begun HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(cut.find("begun"), std::string::npos) << cut;
  // The missing last chunk is the only sign left to tell the client that the body is incomplete,
  // since the status can no longer change.
  EXPECT_EQ(cut.find("0\r\n\r\n"), std::string::npos) << cut;
  // The server goes on.
  EXPECT_TRUE(rawExchange(run.port, "GET / HTTP/1.0\r\n\r\n").ends_with("\r\n\r\nok"));
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" GET /throws: request failed: boom\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" HEAD /odd: request failed: unknown exception\n"), std::string::npos) << log;
  // The failure is logged even where the client could not be sent a 500.
  EXPECT_NE(log.find(" GET /begun: request failed: std::bad_alloc\n"), std::string::npos) << log;
}

TEST(Server, HeadAnswersStayInStepWithTheConnection) {
  Server s;
  // Streams its answer, with or without announcing the length.
  s.handle("/flush", [](ResponseWriter& w, const Request&) {
    w.write("abc");
    w.flush();
    w.write("def");
  });
  s.handle("/length", [](ResponseWriter& w, const Request&) {
    w.setHeader("Content-Length", "6");
    w.write("abc");
    w.flush();
    w.write("def");
  });
  s.handle("/next", say("next"));
  Running run(s);
  for (const char* path : {"/flush", "/length"}) {
    // Each version string brings along the header it needs to keep the connection open, so the
    // same text serves both requests of a pair.
    for (const char* version : {"HTTP/1.0\r\nConnection: keep-alive", "HTTP/1.1\r\nHost: x"}) {
      RawConnection c(run.port);
      // The GET is sent right behind the HEAD. Any body byte or closing chunk that slipped out
      // after the HEAD answer would stand in front of the second answer, and the client would
      // misread it.
      ASSERT_TRUE(c.send(fmt::format("HEAD {} {}\r\n\r\nGET /next {}\r\n\r\n", path, version, version)));
      std::string both = c.readUntil("\r\n\r\nnext", 10s);
      std::string where = std::string(path) + " " + version;
      // The HEAD answer has headers only; the next answer follows right after them.
      auto end = both.find("\r\n\r\n");
      ASSERT_NE(end, std::string::npos) << where << both;
      EXPECT_EQ(both.substr(end + 4, 5), "HTTP/") << where << both;
      EXPECT_TRUE(both.ends_with("\r\n\r\nnext")) << where << both;
      EXPECT_EQ(both.find("chunked"), std::string::npos) << where << both;
    }
  }
}

TEST(Server, EveryAnswerForbidsSniffing) {
  ServerOptions o;
  o.maxBodyBytes = 10;
  Server s(o);
  s.handle("/", say("<script>x</script>"));
  s.handle("/favicon.ico", notFound);
  Running run(s);
  // Four sources of answers: an ordinary route, the not-found handler, a request line that cannot
  // be parsed, and a body of 99 bytes over the limit of 10. The last two are answered by the
  // server without reaching a handler.
  for (std::string request : {"GET /%3Cscript%3E HTTP/1.0\r\n\r\n", "GET /favicon.ico HTTP/1.0\r\n\r\n",
                              "GARBAGE\r\n\r\n", "POST / HTTP/1.0\r\nContent-Length: 99\r\n\r\n"}) {
    std::string reply = rawExchange(run.port, request);
    EXPECT_NE(reply.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << reply;
  }
}

TEST(Server, ARequestWhoseBytesAreStillComingIsAnsweredThroughAStop) {
  Server s;
  s.handle("/", [](ResponseWriter& w, const Request& r) { w.write(r.path); });
  std::optional<Running> run(std::in_place, s);
  std::uint16_t port = run->port;
  RawConnection c(port);
  // The second request breaks off in the middle of its Host header. Once the first answer has been
  // read, this unfinished request is all that keeps the connection from being idle.
  ASSERT_TRUE(c.send("GET /first HTTP/1.1\r\nHost: x\r\n\r\nGET /second HTTP/1.1\r\nHo"));
  ASSERT_NE(c.readUntil("/first", 10s).find("/first"), std::string::npos);
  // Run on another thread because shutdown() waits for connections that still have work, and this
  // one finishes only after the test sends the rest below.
  auto stopped = std::async(std::launch::async, [&] { s.shutdown(); });
  // The stop has begun once the listener is closed.
  rvl::testing::eventually([&] { return !RawConnection(port).connected(); });
  ASSERT_TRUE(c.send("st: x\r\n\r\n"));
  std::string second = c.readAll(20s);
  EXPECT_TRUE(second.ends_with("\r\n\r\n/second")) << second;
  // The late request gets its full answer, but the connection is not offered for another one.
  EXPECT_NE(second.find("Connection: close"), std::string::npos) << second;
  EXPECT_EQ(stopped.wait_for(20s), std::future_status::ready);
}

TEST(Server, OneAddressHoldingIdleConnectionsLeavesRoomForOthers) {
  ServerOptions o;
  o.maxConnections = 8;
  // Lower than the total of 8, so that the refusal of the fourth connection can come only from the
  // limit per address.
  o.maxConnectionsPerAddress = 3;
  Server s(o);
  s.handle("/", say("ok"));
  Running run(s);
  std::vector<std::unique_ptr<RawConnection>> idle;  // open, never sending a byte
  // The whole 127.x.x.x block is loopback, so one machine can appear as several clients by
  // choosing its source address.
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawConnection>(run.port, "127.0.0.3"));
  // The same address is refused at once, without its request being waited for.
  RawConnection more(run.port, "127.0.0.3");
  bool closed = false;
  // Nothing has been sent on this connection; a server that read the request first would leave
  // readAll waiting until the time limit.
  std::string refused = more.readAll(10s, &closed);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  EXPECT_TRUE(closed);
  // Another address is served.
  RawConnection other(run.port, "127.0.0.4");
  ASSERT_TRUE(other.send("GET / HTTP/1.0\r\n\r\n"));
  EXPECT_TRUE(other.readAll(10s).ends_with("\r\n\r\nok"));
}

TEST(Server, BodiesAndBadRequests) {
  Server s;
  s.handle("/", [](ResponseWriter& w, const Request& r) { w.write(r.method + ":" + r.body); });
  Running run(s);
  std::string big(5000, 'b');  // large enough for curl to ask for 100-continue
  auto posted = e2e::httpPost(run.url("/"), big);
  EXPECT_EQ(posted.body, "POST:" + big);
  // A request line that makes no sense gives no version to answer in, so HTTP/1.1 is used.
  EXPECT_TRUE(rawExchange(run.port, "GARBAGE\r\n\r\n").starts_with("HTTP/1.1 400 Bad Request"));
  // "%zz" is not a valid hex escape, so the path cannot be decoded and no handler is called.
  EXPECT_TRUE(rawExchange(run.port, "GET /%zz HTTP/1.0\r\n\r\n").starts_with("HTTP/1.1 400"));
}

TEST(Server, BodyOverTheLimitIsRefusedAndTheRefusalArrives) {
  ServerOptions o;
  o.maxBodyBytes = 100;
  Server s(o);
  s.handle("/", say("never"));
  Running run(s);
  std::string reply = rawExchange(run.port, "POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'x'));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 413")) << reply;
  // An old browser sends the whole body before it reads: megabytes after the refusal. They are
  // read and dropped, so that the 413 arrives instead of a reset connection.
  for (std::string head : {std::string("POST / HTTP/1.0\r\nContent-Length: 4000000\r\n\r\n"),
                           "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'h') + "\r\n\r\n"}) {
    RawConnection c(run.port);
    ASSERT_TRUE(c.send(head));
    // The result is not checked, because the server may stop reading at some point. What matters
    // is that the refusal can still be read afterwards.
    c.send(std::string(4000000, 'x'));  // fails for the header only once the server has closed
    bool closed = false;
    std::string refused = c.readAll(20s, &closed);
    // One of the two inputs breaks the body limit and the other, with its 70000-byte header, the
    // header limit, so either status is accepted here.
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 413 ") || refused.starts_with("HTTP/1.1 431 ")) << refused;
    EXPECT_TRUE(closed);
  }
}

TEST(Server, StalledClientIsDropped) {
  ServerOptions o;
  // Short, so that the test does not have to wait out the default time.
  o.readTimeout = 300ms;
  Server s(o);
  s.handle("/", say("x"));
  Running run(s);
  // A request never finished, alone or after a whole one in the same write: the whole one is
  // answered, and the half one holds the connection no longer than the deadline.
  for (std::string_view sent : {"GET / HTTP/1.1\r\nHost: x\r\n",
                                "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HTTP/1.1\r\nHost: x\r\n"}) {
    RawConnection c(run.port);
    ASSERT_TRUE(c.send(sent));
    bool closed = false;
    std::string reply = c.readAll(20s, &closed);
    EXPECT_TRUE(closed) << sent;
    // Compares two yes-or-no values: a 200 is expected exactly when the bytes sent contain a blank
    // line, meaning at least one complete request. The first input ends just short of it.
    EXPECT_EQ(reply.find("HTTP/1.1 200") != std::string::npos, sent.find("\r\n\r\n") != std::string::npos) << reply;
  }
}

TEST(Server, ShutdownClosesIdleConnectionsAndFinishesBusyOnes) {
  // Tells the test that the handler is running. Without it the shutdown could begin before the
  // busy request was read, and the connection might not count as busy.
  std::latch handlerStarted(1);
  std::promise<void> release;
  auto released = release.get_future().share();
  Server s;
  s.handle("/busy", [&, released](ResponseWriter& w, const Request&) {
    handlerStarted.count_down();
    released.wait_for(20s);
    w.write("done");
  });
  s.handle("/", say("ok"));
  std::optional<Running> run(std::in_place, s);
  std::uint16_t port = run->port;

  RawConnection idle(port);  // keep-alive, waiting for its next request
  ASSERT_TRUE(idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(idle.readUntil("ok", 10s).find("ok"), std::string::npos);

  RawConnection busy(port);
  ASSERT_TRUE(busy.send("GET /busy HTTP/1.1\r\nHost: x\r\n\r\n"));
  handlerStarted.wait();

  auto stopped = std::async(std::launch::async, [&] { s.shutdown(); });
  bool idleClosed = false;
  idle.readAll(20s, &idleClosed);
  EXPECT_TRUE(idleClosed);  // the idle connection does not keep the shutdown waiting
  // The shutdown is still waiting after 200 ms because the handler has not been released. Only
  // set_value() below lets it finish.
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);  // the busy one does

  release.set_value();
  std::string reply = busy.readAll(20s);
  // The answer was begun before the stop but its headers were not sent until afterwards, so they
  // can still announce that the connection ends.
  EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
  EXPECT_TRUE(reply.ends_with("done")) << reply;
  EXPECT_EQ(stopped.wait_for(20s), std::future_status::ready);
  // Shuts down a second time and joins the serving thread, after which nothing listens on the port
  // and a new connection must fail.
  run.reset();
  EXPECT_FALSE(RawConnection(port).connected());
}

TEST(Server, ShutdownFromAHandlerAndServeReturnsClosed) {
  Server s;
  s.handle("/stop", [&](ResponseWriter& w, const Request&) {
    w.write("bye");
    w.flush();
    // Called from a connection that is itself busy. A shutdown that waited for every busy
    // connection would wait for its own caller here and never return.
    s.shutdown();
  });
  auto port = s.listen("127.0.0.1:0");
  ASSERT_TRUE(port);
  auto served = std::async(std::launch::async, [&] { return s.serve(); });
  std::string reply = rawExchange(*port, "GET /stop HTTP/1.0\r\n\r\n");
  EXPECT_TRUE(reply.ends_with("bye")) << reply;
  ASSERT_EQ(served.wait_for(20s), std::future_status::ready);
  auto result = served.get();
  // An orderly stop is also reported as an error, with a fixed message, so callers of serve() have
  // to compare the message to tell it from a real failure.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "http: Server closed");
}

TEST(Server, ConcurrentShutdownsFromHandlersAllReturn) {
  constexpr int kStops = 3;
  std::latch allInside(kStops);
  Server s;
  s.handle("/stop", [&](ResponseWriter& w, const Request&) {
    // No handler goes on until all three are inside. Otherwise the first shutdown could close the
    // listener before the other requests had arrived. From here each of them stops the server
    // while the other two are still busy, and none may wait for the others in a circle.
    allInside.arrive_and_wait();
    s.shutdown();
    // Written after the shutdown has returned, and it still has to reach the client.
    w.write("stopped");
  });
  auto port = s.listen("127.0.0.1:0");
  ASSERT_TRUE(port);
  auto served = std::async(std::launch::async, [&] { return s.serve(); });
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kStops; ++i) {
    replies.push_back(std::async(std::launch::async, [&] {
      return rawExchange(*port, "GET /stop HTTP/1.1\r\nHost: x\r\n\r\n", 20s);
    }));
  }
  for (auto& reply : replies) {
    // Longer than the 20 seconds given to the exchange itself, so a stuck handler shows up as a
    // wrong reply and not as a wait that ran out.
    ASSERT_EQ(reply.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(reply.get().ends_with("\r\n\r\nstopped"));
  }
  ASSERT_EQ(served.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(served.get().error().message, "http: Server closed");
  s.shutdown();  // once more after the end: returns at once
}

TEST(Server, ListenErrors) {
  Server a;
  auto port = a.listen("127.0.0.1:0");
  ASSERT_TRUE(port);
  Server b;
  // The port is still held by the first server, so the second one must fail and name the address
  // in its message.
  auto again = b.listen("127.0.0.1:" + std::to_string(*port));
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("listen tcp 127.0.0.1:"), std::string::npos);
  EXPECT_FALSE(b.listen("127.0.0.1"));
  EXPECT_FALSE(b.listen("127.0.0.1:http"));
  // The failed attempts before this leave the server able to listen. An empty host and port 0 let
  // the system choose a free port.
  EXPECT_TRUE(b.listen(":0"));
}

TEST(Router, CleanPath) {
  EXPECT_EQ(cleanPath("/"), "/");
  EXPECT_EQ(cleanPath(""), "/");
  // The "." is dropped and "b/.." cancels itself out, while the slash at the end stays because
  // routes tell "/c" from "/c/". Further down, ".." at the root has nothing to remove, so a path
  // cannot climb above it.
  EXPECT_EQ(cleanPath("/a/./b/../c/"), "/a/c/");
  EXPECT_EQ(cleanPath("/../../x"), "/x");
  EXPECT_EQ(cleanPath("/a/.."), "/");
  // Escaping works byte by byte: the two UTF-8 bytes of the accented letter become two escapes,
  // and the slash is kept because it separates the parts of the path.
  EXPECT_EQ(escapePath("/a b/\"<>\xc3\xa9"), "/a%20b/%22%3C%3E%C3%A9");
}

}  // namespace
}  // namespace rvl::http

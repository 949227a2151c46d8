// The answer writer's framing, read straight from its byte sink: no server, no socket.

#include "http/answer_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "http/listen_address.h"

namespace rvl::http {
namespace {

// Plays the connection for a writer. The callback from sink() holds a pointer to this object, so a
// Wire has to outlive its writer and stay where it is. While broken is set, each call fails and
// records nothing.
struct Wire {
  std::string bytes;
  int writes = 0;
  bool broken = false;

  AnswerWriter::Send sink() {
    // One call counts as one write however many pieces it carries, which lets a test tell a whole
    // answer sent together from one sent in parts.
    return [this](std::span<const std::string_view> pieces) {
      if (broken) return false;
      ++writes;
      for (std::string_view p : pieces) bytes += p;
      return true;
    };
  }
  // The blank line that ends the headers belongs to the head. Both this and body() are meant for a
  // wire on which that blank line has already arrived.
  std::string head() const { return bytes.substr(0, bytes.find("\r\n\r\n") + 4); }
  std::string body() const { return bytes.substr(bytes.find("\r\n\r\n") + 4); }
};

// "abc", maybe a flush, "def": how each kind of request gets it framed.
TEST(AnswerWriter, FramesTheBodyByVersionMethodAndFlush) {
  struct Case {
    unsigned version;
    bool head, flush, length;  // HEAD; a flush after "abc"; Content-Length: 6 set by the handler
    std::string framing;       // the header line that frames the body; empty: none (close-delimited)
    std::string body;
    bool keepAlive;
  } cases[] = {
      {11, false, false, false, "Content-Length: 6\r\n", "abcdef", true},
      {10, false, false, false, "Content-Length: 6\r\n", "abcdef", true},
      {11, false, true, false, "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", true},
      {10, false, true, false, "", "abcdef", false},
      {11, false, true, true, "Content-Length: 6\r\n", "abcdef", true},
      {10, false, true, true, "Content-Length: 6\r\n", "abcdef", true},
      // An answer to HEAD: headers alone, nothing that would put the connection out of step.
      {11, true, false, false, "Content-Length: 6\r\n", "", true},
      {10, true, false, false, "Content-Length: 6\r\n", "", true},
      {11, true, true, false, "", "", true},
      {10, true, true, false, "", "", true},
      {11, true, true, true, "Content-Length: 6\r\n", "", true},
      {10, true, true, true, "Content-Length: 6\r\n", "", true},
  };
  // The flag stays false here, so keepAlive() depends on the request and the framing alone.
  const std::atomic<bool> closing{false};
  for (const Case& c : cases) {
    const std::string where = "HTTP/" + std::to_string(c.version) + (c.head ? " HEAD" : " GET") +
                              (c.flush ? " flush" : "") + (c.length ? " length" : "");
    Wire wire;
    AnswerWriter w(wire.sink(), c.version, true, c.head, closing);
    w.setHeader("Content-Type", "text/plain");
    // A length announced by the handler lets even a flushed answer do without chunks: 3 bytes
    // before the flush and 3 after make the promised 6.
    if (c.length) w.setHeader("Content-Length", "6");
    ASSERT_TRUE(w.write("abc"));
    if (c.flush) {
      ASSERT_TRUE(w.flush());
    }
    ASSERT_TRUE(w.write("def"));
    ASSERT_TRUE(w.finish()) << where;
    EXPECT_TRUE(wire.head().starts_with(c.version == 11 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n")) << where;
    // No framing line is expected in two situations: an HTTP/1.0 stream, which ends when the
    // connection closes, and a HEAD answer flushed before its length is known. Neither may claim a
    // length.
    if (c.framing.empty()) {
      EXPECT_EQ(wire.head().find("Content-Length"), std::string::npos) << where;
    } else {
      EXPECT_NE(wire.head().find(c.framing), std::string::npos) << where << "\n" << wire.bytes;
    }
    // Checked apart from the framing line, because a head with both a length and chunked coding
    // would pass the check above and still leave the client two readings of where the body ends.
    if (c.framing.find("chunked") == std::string::npos) {
      EXPECT_EQ(wire.head().find("chunked"), std::string::npos) << where;
    }
    EXPECT_NE(wire.head().find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << where;
    EXPECT_EQ(wire.body(), c.body) << where;
    EXPECT_EQ(w.keepAlive(), c.keepAlive) << where;
    // Without a flush the writer holds everything back until finish(). That is how it can count
    // "abc" and "def" and put 6 in a head that goes out before them.
    if (!c.flush) {
      EXPECT_EQ(wire.writes, 1) << where << ": a whole answer leaves in one write";
    }
  }
}

// A handler that ends its answer early: the client has it whole at once, and the handler's work
// afterwards adds nothing to the connection.
TEST(AnswerWriter, AnAnswerEndedByTheHandlerLeavesWholeAndStaysEnded) {
  const std::atomic<bool> closing{false};
  Wire wire;
  AnswerWriter w(wire.sink(), 11, true, false, closing);
  ASSERT_TRUE(w.write("abc"));
  ASSERT_TRUE(w.complete());
  EXPECT_NE(wire.head().find("Content-Length: 3\r\n"), std::string::npos) << wire.bytes;
  EXPECT_EQ(wire.body(), "abc");
  EXPECT_EQ(wire.writes, 1);
  // After complete() a write or flush reports false, which tells the handler its output goes
  // nowhere, while complete() and finish() still report success because the answer did get out.
  // The write count stays at 1 throughout.
  EXPECT_FALSE(w.write("def"));
  EXPECT_FALSE(w.flush());
  EXPECT_TRUE(w.complete());
  EXPECT_FALSE(w.answerServerError());
  EXPECT_TRUE(w.finish());
  EXPECT_EQ(wire.writes, 1);
  EXPECT_TRUE(w.keepAlive());

  // After a flush the stream is ended with its closing chunk.
  Wire streamed;
  AnswerWriter s(streamed.sink(), 11, true, false, closing);
  ASSERT_TRUE(s.write("abc"));
  ASSERT_TRUE(s.flush());
  ASSERT_TRUE(s.write("de"));
  ASSERT_TRUE(s.complete());
  // Each chunk is its length in hex, a line break, the data and another line break. The chunk of
  // length 0 closes the stream, and the finish() that follows must not send a second one.
  EXPECT_EQ(streamed.body(), "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  ASSERT_TRUE(s.finish());
  EXPECT_EQ(streamed.body(), "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
}

TEST(AnswerWriter, AFailedHandlerGets500OnlyWhileNothingHasLeft) {
  const std::atomic<bool> closing{false};
  Wire fresh;
  AnswerWriter w(fresh.sink(), 11, true, false, closing);
  w.setHeader("Content-Type", "image/gif");
  // This text is still held in the writer, so the error answer can replace the status, the type
  // and the body together. The client sees no trace of the picture.
  w.write("half a picture");
  ASSERT_TRUE(w.answerServerError());
  EXPECT_TRUE(fresh.head().starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << fresh.bytes;
  EXPECT_NE(fresh.head().find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << fresh.bytes;
  EXPECT_EQ(fresh.body(), "500 Internal Server Error\n");
  EXPECT_FALSE(w.keepAlive());

  Wire streamed;
  AnswerWriter s(streamed.sink(), 11, true, false, closing);
  s.write("part");
  s.flush();
  // The 200 status line left with the flush, so it is too late for a 500 and the writer refuses.
  EXPECT_FALSE(s.answerServerError());

  Wire gone;
  gone.broken = true;
  AnswerWriter g(gone.sink(), 11, true, false, closing);
  // The write is only held back and does not touch the sink yet. The flush after it is the first
  // call to meet the broken connection.
  g.write("x");
  EXPECT_FALSE(g.flush());
  EXPECT_FALSE(g.write("y")) << "writes after a broken connection are dropped";
  EXPECT_FALSE(g.finish());

  // A server that is stopping ends each connection after its answer.
  const std::atomic<bool> stopping{true};
  Wire last;
  AnswerWriter l(last.sink(), 11, true, false, stopping);
  l.write("x");
  ASSERT_TRUE(l.finish());
  // The same kind of request keeps its connection open in the tests above; the stopping flag alone
  // turns the result to false and adds the Connection: close header.
  EXPECT_FALSE(l.keepAlive());
  EXPECT_NE(last.head().find("Connection: close\r\n"), std::string::npos) << last.bytes;
}

// The port follows the last colon outside brackets, so "[::1]" has none although it is full of
// colons. An empty host and port 0 are accepted, names such as "http" are not looked up, and 65535
// is the highest port, so 65536 fails.
TEST(ListenAddress, HostAndPortOrTheErrorThatNamesIt) {
  struct Case {
    std::string addr, host;
    int port;           // -1: fails
    std::string error;  // after "listen tcp <addr>: "
  } cases[] = {
      {"127.0.0.1:8080", "127.0.0.1", 8080, ""},
      {":0", "", 0, ""},
      {"[::1]:80", "::1", 80, ""},
      {"localhost:65535", "localhost", 65535, ""},
      {"127.0.0.1", "", -1, "missing port in address"},
      {"[::1]", "", -1, "missing port in address"},
      {"h:http", "", -1, "unknown port"},
      {"h:65536", "", -1, "unknown port"},
      {"h:", "", -1, "unknown port"},
  };
  for (const Case& c : cases) {
    auto a = parseListenAddress(c.addr);
    // A failed result has no address to look at, so the loop moves on after comparing the message,
    // which must repeat the address exactly as it was given.
    if (c.port < 0) {
      ASSERT_FALSE(a) << c.addr;
      EXPECT_EQ(a.error().message, "listen tcp " + c.addr + ": " + c.error);
      continue;
    }
    ASSERT_TRUE(a) << c.addr << ": " << a.error().message;
    EXPECT_EQ(a->host, c.host) << c.addr;
    EXPECT_EQ(a->port, c.port) << c.addr;
  }
}

}  // namespace
}  // namespace rvl::http

// Answers passed on in the client's charset: text encoded with its type naming the charset, a
// character cut between two writes still whole, anything else untouched.

#include "http/charset_writer.h"

#include <gtest/gtest.h>

#include "support/recording_writer.h"

namespace rvl::http {
namespace {

TEST(CharsetWriter, TextAnswersLeaveInTheCharsetWhateverTheWritesCut) {
  for (std::string_view type : {"text/html", "text/plain; charset=utf-8"}) {
    testing::RecordingWriter to;
    CharsetWriter w(to, {"KOI8-R", true});
    w.setHeader("Content-Type", type);
    w.writeHeader(500);
    const std::string text = "<P>Привет</P>";
    // "П" is two bytes: the first write ends between them.
    w.write(text.substr(0, 4));
    w.write(text.substr(4));
    w.finish();
    EXPECT_EQ(to.status, 500);
    EXPECT_EQ(to.headers["Content-Type"], std::string(type.substr(0, type.find(';'))) + "; charset=KOI8-R");
    EXPECT_EQ(to.body, "<P>\xF0\xD2\xC9\xD7\xC5\xD4</P>");
  }
}

TEST(CharsetWriter, OtherAnswersAndReadableAsciiPassUntouched) {
  const std::string bytes = "GIF89a\xC3\xA9";
  {
    testing::RecordingWriter to;
    CharsetWriter w(to, {"KOI8-R", true});
    w.setHeader("Content-Type", "image/gif");
    w.write(bytes);
    w.finish();
    EXPECT_EQ(to.headers["Content-Type"], "image/gif");
    EXPECT_EQ(to.body, bytes);
  }
  {
    testing::RecordingWriter to;  // a downloaded text file: the site's bytes, whatever they are
    CharsetWriter w(to, {"KOI8-R", true});
    w.setHeader("Content-Type", "text/plain");
    w.setHeader("Content-Disposition", "attachment; filename=\"a.txt\"");
    w.write(bytes);
    EXPECT_EQ(to.headers["Content-Type"], "text/plain");
    EXPECT_EQ(to.body, bytes);
  }
  {
    testing::RecordingWriter to;  // no type: the server sniffs one from bytes it gets as written
    CharsetWriter w(to, {"KOI8-R", true});
    w.write(bytes);
    EXPECT_EQ(to.body, bytes);
    EXPECT_EQ(to.headers.count("Content-Type"), 0u);
  }
  {
    testing::RecordingWriter to;
    CharsetWriter w(to, {});
    w.setHeader("Content-Type", "text/html");
    w.write("caf\xC3\xA9");
    EXPECT_EQ(to.headers["Content-Type"], "text/html");
    EXPECT_EQ(to.body, "caf\xC3\xA9");
  }
}

TEST(CharsetWriter, FlushAndCompleteSendWhatWasHeldBack) {
  testing::RecordingWriter to;
  CharsetWriter w(to, {"windows-1251", true});
  w.setHeader("Content-Type", "text/html");
  w.write("\xD0");  // half of "П"
  EXPECT_EQ(to.body, "");
  w.write("\x9F");
  w.write("\xD0");
  w.complete();
  EXPECT_TRUE(to.completed);
  EXPECT_EQ(to.body, "\xCF&#65533;");  // П, then the half character that never got its end
}

}  // namespace
}  // namespace rvl::http

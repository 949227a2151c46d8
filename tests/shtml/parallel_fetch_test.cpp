// A page's images through the real fetch path (fixture server on 127.0.0.1, real decoders and
// encoders): fetched side by side, yet logged, stored and rendered as in document order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/fixture_site.h"
#include "shtml/image_store.h"
#include "shtml/markdown_render.h"
#include "support/foreign_images.h"
#include "util/base64.h"

namespace rvl::shtml {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using testing::FixtureAnswer;

// What one rendering left behind, gathered so that a test can compare page, byte total and log
// together.
struct Rendered {
  std::string html;
  std::int64_t totSize = 0;
  std::vector<std::string> log;  // messages only, without stamp and source position
};

// Takes the transformer by value, so the caller's copy keeps its old totals; the new total is
// handed back in the result. Only stderr written between the two capture calls ends up in the log.
Rendered renderLogged(const std::string& md, AstTransformer t) {
  ::testing::internal::CaptureStderr();
  auto html = renderMarkdown(md, t);
  std::string err = ::testing::internal::GetCapturedStderr();
  // A failed rendering is recorded but does not stop here: the fatal ASSERT macros cannot be used
  // in a function that returns a value. The html is then empty.
  EXPECT_TRUE(html) << html.error().message;
  Rendered run{html.value_or(""), t.totSize, {}};
  std::istringstream lines(err);
  // Matches the date, time, source file and line number before each message, so that expected logs
  // need not know them. Static, so the pattern is compiled once.
  static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [a-z_]+\.cpp:\d+: )");
  for (std::string line; std::getline(lines, line);) run.log.push_back(std::regex_replace(line, prefix, ""));
  return run;
}

// Collects the first capture group of each match, in text order; the pattern must therefore
// contain a group.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  // The iterator keeps a pointer to the regex, so it has to be a named object that outlives the
  // loop.
  std::regex re(pattern);
  for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

// The serial order's log: per image its download line, then its error line if it failed.
std::vector<std::string> serialLog(const std::vector<std::string>& srcs, const std::vector<std::string>& ids,
                                   const std::map<std::string, std::string>& errors) {
  std::vector<std::string> out;
  // srcs and ids run in parallel: ids[i] belongs to srcs[i], and ids must be at least as long.
  for (std::size_t i = 0; i < srcs.size(); ++i) {
    out.push_back("Downloading IMGZ URL=\"" + srcs[i] + "\" for ID=\"" + ids[i] + "\"");
    if (auto e = errors.find(srcs[i]); e != errors.end()) out.push_back(e->second);
  }
  return out;
}

TEST(ParallelFetch, OutcomesAreLoggedStoredAndRenderedInDocumentOrder) {
  // 40 x 30 is larger than the limit of 20 used below, so each kept image really has to be shrunk,
  // to 20 x 15.
  std::string png = testing::solidPng(40, 30, {200, 0, 0});
  // The first images answer last, so the finishing order is the reverse of the document's.
  testing::FixtureSite server({{"/1.png", {200, png, "", 900ms}},
                                 {"/2.png", {404, "no", "", 700ms}},
                                 {"/3.png", {200, "not a picture", "", 500ms}},
                                 {"/4.png", {200, png, "", 300ms}},
                                 {"/5.png", {200, png}}});
  std::vector<std::string> srcs;
  std::string md;
  for (int n = 1; n <= 5; ++n) {
    srcs.push_back(server.url("/" + std::to_string(n) + ".png"));
    md += "text " + std::to_string(n) + " ![i](" + srcs.back() + ")\n\n";
  }
  // The sixth image is embedded in the page. It needs no request, yet gets an ID and a download
  // line like the others.
  srcs.push_back("data:image/png;base64," + base64::encode(png));
  md += "![e](" + srcs.back() + ")\n";

  // The empty fifth member leaves the real fetch in place, and the empty sixth sets no deadline.
  Rendered run = renderLogged(md, AstTransformer{"png", 20, 0, 0, {}, {}});

  // The IDs are made while rendering, so they are read back from the log. Error lines carry no ID
  // and are skipped.
  std::vector<std::string> ids;
  for (const auto& line : run.log)
    if (auto m = matches(line, R"re(for ID="([^"]+)")re"); !m.empty()) ids.push_back(m[0]);
  // Fatal, because the fixed indexes into ids below need all six entries.
  ASSERT_EQ(ids.size(), srcs.size());
  // The second image fails on its status. The third arrives with status 200 and fails only when
  // its bytes are decoded, so its message comes from the scaling step.
  std::map<std::string, std::string> errors{
      {srcs[1], "Error \"" + srcs[1] + "\" HTTP Status Code: 404"},
      {srcs[2], "Error scaling down image: image decode problem: unknown content type: text/plain; charset=utf-8"}};
  // Eight lines are expected: six downloads, with each of the two errors directly after its own
  // image's line although the fetches overlap.
  EXPECT_THAT(run.log, ElementsAreArray(serialLog(srcs, ids, errors)));

  // Kept: 1, 4, 5 and the embedded one, in document order, each stored once, shrunk to 20 px.
  std::vector<std::string> kept{ids[0], ids[3], ids[4], ids[5]};
  EXPECT_EQ(matches(run.html, R"re(src="/imgz/([^"]+)")re"), kept);
  std::int64_t total = 0;
  for (const auto& id : kept) {
    // The store outlives this test, so each image is deleted once it has been checked.
    auto stored = htmlImages.get(id);
    ASSERT_TRUE(stored) << id;
    total += static_cast<std::int64_t>((*stored)->size());
    EXPECT_EQ(testing::readPicture(**stored).value().width, 20);
    htmlImages.del(id);
  }
  // The total counts the encoded bytes as stored, after shrinking, and nothing for the failed
  // images.
  EXPECT_EQ(run.totSize, total);
  EXPECT_FALSE(htmlImages.get(ids[1]));
  EXPECT_FALSE(htmlImages.get(ids[2]));
  // The failed images leave their alternative text behind.
  EXPECT_THAT(run.html, HasSubstr("<p>text 2 i</p>\n<p>text 3 i</p>"));
}

// The quick image must survive while the stalled ones are given up, whether they were already
// running or still waiting for a free thread.
TEST(ParallelFetch, ImagesNotInByThePageDeadlineAreLeftOut) {
  std::string png = testing::solidPng(8, 8, {0, 0, 200});
  // The stalled images are held until the test ends.
  testing::FixtureSite server({{"/stall.png", {.hang = true}}, {"/quick.png", {200, png}}});
  std::string md = "![q](" + server.url("/quick.png") + ")\n";
  // More stalled images than run at once, so that some are still queued when the deadline passes.
  for (std::size_t i = 0; i < kParallelFetches + 2; ++i) md += "![s](" + server.url("/stall.png") + ")\n";

  // The deadline is a point in time, so it is set only now, after the server and the text are
  // ready.
  AstTransformer t{"png", 100, 0, 0, {}, std::chrono::steady_clock::now() + 1s};
  Rendered run = renderLogged(md, t);

  auto kept = matches(run.html, R"re(src="/imgz/([^"]+)")re");
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(kept.size(), 1u);
  htmlImages.del(kept[0]);
  int cutOff = 0;
  for (const auto& line : run.log)
    if (line.starts_with("Error downloading \"" + server.url("/stall.png") + "\": ")) ++cutOff;
  // An image that never got its turn must be logged as an error too, so the count covers the
  // queued ones as well.
  EXPECT_EQ(cutOff, static_cast<int>(kParallelFetches + 2)) << ::testing::PrintToString(run.log);
}

TEST(ParallelFetch, ThePagePixelBudgetRefusesWhatGoesBeyondIt) {
  // Each picture has 100 x 100 = 10,000 pixels. Two make 20,000 and fit the budget of 25,000; a
  // third would bring it to 30,000.
  std::string src = "data:image/png;base64," + base64::encode(testing::solidPng(100, 100, {9, 9, 9}));
  std::string md = "![a](" + src + ") ![b](" + src + ") ![c](" + src + ")\n";
  AstTransformer t{"png", 800, 0, 0, {}, {}};
  t.pixelBudget = 25'000;  // room for two of the three
  Rendered run = renderLogged(md, t);

  auto kept = matches(run.html, R"re(src="/imgz/([^"]+)")re");
  // Only the number is checked, not which image was refused, since the jobs run side by side.
  EXPECT_EQ(kept.size(), 2u);
  for (const auto& id : kept) htmlImages.del(id);
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(),
                       "Error scaling down image: image decode problem: page image budget of 0.025 "
                       "megapixels used up"),
            1);
}


// Replaces the fetch and the thread starter to provoke failures that real images do not give on
// demand. In each case the page must still render, with alternative text in place of the failed
// images.
TEST(ParallelFetch, AThrowingImageJobOrNoThreadFailsImagesNotThePage) {
  const std::string md = "![a](x:/1) ![b](x:/2) ![c](x:/3)\n";
  // Stores nothing: the outcome alone decides what the page shows.
  auto fetch = [](std::string_view, std::string_view src, std::string_view, std::int64_t,
                  std::int64_t) -> Result<std::int64_t> {
    // Only the middle image throws, so its neighbours show that the damage stays with one job.
    if (src == "x:/2") throw std::runtime_error("decoder blew up");
    return 7;
  };
  // The expected log is built from this same error, so the system's wording of the message does
  // not matter.
  auto unavailable = [] {
    return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  int started = 0;
  // The first call gets a real thread and later calls throw, so one thread has to work through all
  // the jobs. The case expects no log line about the threads that could not start.
  auto oneThread = [&](std::function<void()> body) {
    if (started++ > 0) throw unavailable();
    return std::thread(std::move(body));
  };
  // Without a single thread no job runs, so each of the three images reports the start failure and
  // leaves its alternative text.
  auto noThread = [&](std::function<void()>) -> std::thread { throw unavailable(); };
  const std::string kept = R"(<p><img src="ID" alt="a"> b <img src="ID" alt="c"></p>)";
  const std::string thrown = "image job failed: decoder blew up";
  struct Case {
    const char* name;
    ThreadStarter start;
    std::string html;
    std::vector<std::string> log;
  } cases[] = {
      {"a job throws", {}, kept, {thrown}},
      {"one thread runs every job in turn", oneThread, kept, {thrown}},
      {"no thread at all", noThread, "<p>a b c</p>",
       std::vector<std::string>(3, "unable to start an image thread: " + unavailable().code().message())},
  };
  for (auto& c : cases) {
    AstTransformer t{"png", 100, 0, 0, fetch, {}};
    t.startThread = c.start;
    Rendered run = renderLogged(md, t);
    // The IDs differ from run to run, so each image path is replaced by a fixed word before
    // comparing.
    EXPECT_EQ(std::regex_replace(run.html, std::regex(R"(/imgz/[^"]+)"), "ID"), c.html + "\n") << c.name;
    EXPECT_EQ(run.log, c.log) << c.name;
  }
}

}  // namespace
}  // namespace rvl::shtml

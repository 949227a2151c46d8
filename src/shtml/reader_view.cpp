#include "shtml/reader_view.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ui/embedded_page.h"
#include "ui/texts.h"
#include "util/html_escape.h"

namespace rvl::shtml {
namespace {

using nlohmann::json;

// Runs after Readability's two scripts in the isolated world. The quick test comes first, as in
// the browsers' reader views: a page of links, a search form or a gallery has text that parse()
// would still turn into an "article", and reading it whole serves the reader better. The browser's
// own error page is never an article: read whole, it fails as html mode's read does.
//
// What the browser does not show stays out, as in html mode (lines of a code sample the site
// folds away, a dialog not open): a clone has no styles, so each element of the live body whose
// computed display is none has its twin in the clone removed; both trees have the same shape
// until then. Scripts, styles and meta elements stay: Readability reads the byline and title
// from them.
constexpr std::string_view kFindArticle = R"js(
(() => {
  const nav = performance.getEntriesByType('navigation')[0];
  const page = {url: location.href, status: (nav && nav.responseStatus) || 200, found: false};
  if (location.protocol === 'chrome-error:' || !isProbablyReaderable(document)) return page;
  const copy = document.cloneNode(true);
  if (document.body && copy.body) {
    const KEEP = new Set(['script', 'style', 'meta', 'link', 'template', 'noscript']);
    const live = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT);
    const twin = copy.createTreeWalker(copy.body, NodeFilter.SHOW_ELEMENT);
    const hidden = [];
    for (let a = live.nextNode(), b = twin.nextNode(); a && b; a = live.nextNode(), b = twin.nextNode()) {
      if (!KEEP.has(a.localName) && getComputedStyle(a).display === 'none') hidden.push(b);
    }
    for (const b of hidden) b.remove();
  }
  // The pages Readability wraps the article in carry ids of its own, which would be kept as anchors.
  const serializer = el => {
    for (const p of el.querySelectorAll('[id^="readability-page-"]')) p.removeAttribute('id');
    return el.innerHTML;
  };
  const article = new Readability(copy, {serializer}).parse();
  if (!article || !article.content) return page;
  page.found = true;
  page.title = String(article.title || '');
  page.byline = String(article.byline || '');
  page.content = String(article.content);
  return page;
})())js";

constexpr std::string_view kUnreadable = "the article could not be read: ";

// The whole script: both of Readability's files, then the call. Built once; the files are in the
// program, so a missing one is a broken build and says so on the first reader view.
Result<std::string> script() {
  static const Result<std::string> text = []() -> Result<std::string> {
    auto finder = embeddedFile("Readability.js");
    auto test = embeddedFile("Readability-readerable.js");
    if (!finder || !test) return fail("the reader view's scripts are not built into this program");
    return fmt::format("{}\n;\n{}\n;\n{}", *finder, *test, kFindArticle);
  }();
  return text;
}

// A world of its own in the page's main frame, made afresh for each read: it holds none of the
// page's scripts' changes to the built-in objects.
Result<long> isolatedWorld(browser::Tab& tab) {
  RVL_TRY(world, tab.call("Page.createIsolatedWorld", {{"frameId", tab.mainFrameId()}, {"worldName", "rvl-reader"}}));
  auto id = world.find("executionContextId");
  if (id == world.end() || !id->is_number_integer()) return fail("the browser made no world to read the page in");
  return id->get<long>();
}

std::string text(const json& found, const char* name) {
  auto it = found.find(name);
  return it != found.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The article as a document of its own, in the shape html mode's conversion takes.
std::string articleDocument(const json& found) {
  std::string title = escapeHtml(text(found, "title"));
  std::string byline = text(found, "byline");
  std::string html = "<!DOCTYPE html><html><head><title>" + title + "</title></head><body>";
  if (!title.empty()) html += "<h1>" + title + "</h1>";
  if (!byline.empty()) html += "<p><em>" + escapeHtml(byline) + "</em></p>";
  html += text(found, "content");
  html += "</body></html>";
  return html;
}

}  // namespace

Result<Page> readArticle(browser::Tab& tab) {
  RVL_TRY(source, script());
  RVL_TRY(world, isolatedWorld(tab));
  RVL_TRY(r, tab.call("Runtime.evaluate", {{"expression", source}, {"contextId", world}, {"returnByValue", true}}));
  if (auto ex = r.find("exceptionDetails"); ex != r.end() && ex->is_object()) {
    // The exception's description ("TypeError: ... at ...") names the fault; its first line is enough.
    std::string why = text(*ex, "text");
    if (auto e = ex->find("exception"); e != ex->end() && e->is_object() && !text(*e, "description").empty()) {
      why = text(*e, "description");
    }
    if (why.empty()) why = "script error";
    return fail(std::string(kUnreadable) + why.substr(0, why.find('\n')));
  }
  const json* found = nullptr;
  if (auto result = r.find("result"); result != r.end() && result->is_object()) {
    if (auto v = result->find("value"); v != result->end() && v->is_object()) found = &*v;
  }
  if (found == nullptr) return fail(std::string(kUnreadable) + "the reader's script returned no page");
  if (auto f = found->find("found"); f == found->end() || !f->is_boolean() || !f->get<bool>()) {
    auto whole = readRenderedPage(tab);
    if (whole) whole->notice = text::kNoArticle;
    return whole;
  }
  auto status = found->find("status");
  return Page{status != found->end() && status->is_number_integer() ? status->get<long>() : 200L, text(*found, "url"),
              articleDocument(*found)};
}

}  // namespace rvl::shtml

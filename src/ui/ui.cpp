#include "ui/ui.h"

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "access/owner.h"
#include "config/config.h"
#include "http/query.h"
#include "ui/answer_charset.h"
#include "ui/embedded_page.h"
#include "ui/user_agent.h"
#include "util/log.h"
#include "util/quote.h"

namespace rvl {
namespace {

std::optional<tmpl::Template> parsedPage;

std::optional<std::string> readFile(const std::string& fileName) {
  // A folder opens like a file on some systems and then reads as nothing.
  std::error_code ec;
  if (std::filesystem::is_directory(fileName, ec)) return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace

std::string pageQuery(const RvlReq& req, std::string_view mode) {
  std::string query = fmt::format("url={}&m={}&w={}&h={}&z={}&t={}&c={}&q={}&s={}", queryEscape(req.url),
                                  queryEscape(mode), req.width, req.height, formatFloat(req.zoom),
                                  queryEscape(req.imgType), req.nColors, req.jQual, req.maxSize);
  if (!req.charset.empty()) query += fmt::format("&{}={}", kCharsetKey, queryEscape(req.charset));
  return query;
}

std::string rvlTemplate(const std::string& fileName) {
  if (auto text = readFile(fileName)) {
    RVL_LOG("Got HTML UI template from {} file, size {} \n", fileName, text->size());
    return *text;
  }
  auto page = embeddedFile("rvl.html");
  if (!page) RVL_FATAL("open rvl.html: file does not exist");
  RVL_LOG("Got HTML UI template from embed\n");
  return std::string(*page);
}

Status loadUiTemplate(std::string_view text) {
  RVL_TRY(parsed, tmpl::Template::parse("rvl.html", text));
  parsedPage = std::move(parsed);
  return {};
}

const tmpl::Template& htmlTmpl() { return *parsedPage; }

tmpl::Data uiData(const RvlReq& req, const UiParams& p) {
  using tmpl::Value;
  // A browser that uses the proxy as its HTTP proxy sends every address through it, so the
  // proxy's own addresses must name the proxy itself, not the site being shown.
  std::string base = req.r != nullptr ? req.r->ownBase() : std::string();
  std::string imgURL = p.imgURL.starts_with('/') ? base + p.imgURL : p.imgURL;
  std::string mapURL = p.mapURL.starts_with('/') ? base + p.mapURL : p.mapURL;
  // Only the owner may stop RVL; the others are not offered a link that would answer 403.
  bool canShutdown = req.r != nullptr && isOwner(*req.r);
  // Readable ASCII is valid UTF-8, which the page has always declared; its forms need no charset.
  const ClientCharset charset = answerCharset(req);
  // The other text mode's view of the same page, once there is a page.
  auto otherView = [&](std::string_view from, std::string_view to) {
    return req.rvlMode == from && req.url.size() >= 4 ? base + "/?" + pageQuery(req, to) : std::string();
  };
  bool textBrowserInPictures =
      !answersWithText(req.rvlMode) && req.r != nullptr && showsNoPictures(req.r->header("User-Agent"));
  return {
      {"Version", Value{std::string(kVersion)}},
      {"RvlMode", Value{req.rvlMode}},
      {"URL", Value{req.url}},
      {"BgColor", Value{p.bgColor.empty() ? std::string("#FFFFFF") : p.bgColor}},
      {"NColors", Value{req.nColors}},
      {"JQual", Value{req.jQual}},
      {"Width", Value{req.width}},
      {"Height", Value{req.height}},
      {"Zoom", Value{req.zoom}},
      {"ImgType", Value{req.imgType}},
      {"ImgURL", Value{imgURL}},
      {"Base", Value{base}},
      {"ImgSize", Value{p.imgSize}},
      {"ImgWidth", Value{p.imgWidth}},
      {"ImgHeight", Value{p.imgHeight}},
      {"MaxSize", Value{req.maxSize}},
      {"MapURL", Value{mapURL}},
      {"PageHeight", Value{p.pageHeight}},
      {"TeXT", Value{p.text, true}},
      {"PageQuery", Value{pageQuery(req, req.rvlMode)}},
      {"HtmlModeURL", Value{textBrowserInPictures ? base + "/?" + pageQuery(req, "html") : std::string()}},
      {"ReaderViewURL", Value{otherView(kHtmlMode, kReadMode)}},
      {"WholePageURL", Value{otherView(kReadMode, kHtmlMode)}},
      {"CanShutdown", Value{std::int64_t{canShutdown}}},
      {"Charset", Value{charset.readableAscii() ? std::string("UTF-8") : charset.name}},
      {"FormCharset", Value{charset.name}},
      {"CharsetSetting", Value{req.charset}},
      // With one tab shared by everybody there is no session of one's own to forget.
      {"CanForget", Value{std::int64_t{cfg.maxUsers > 0}}},
  };
}

void setPageHeaders(http::ResponseWriter& w) {
  w.setHeader("Cache-Control", "max-age=0");
  w.setHeader("Expires", "-1");
  w.setHeader("Pragma", "no-cache");
  w.setHeader("Content-Type", "text/html");
}

void writeLead(http::ResponseWriter& w, const std::vector<std::string>& lead) {
  for (const std::string& line : lead) w.write(tmpl::escapeHtml(line) + "<BR>\n");
}

void addLine(std::vector<std::string>& lead, std::string sentence) {
  if (!sentence.empty()) lead.push_back(std::move(sentence));
}

void addLines(std::vector<std::string>& lead, std::vector<std::string> sentences) {
  for (std::string& sentence : sentences) addLine(lead, std::move(sentence));
}

void printUI(http::ResponseWriter& w, const RvlReq& req, const UiParams& params) {
  setPageHeaders(w);
  writeLead(w, params.lead);
  auto st = htmlTmpl().execute(uiData(req, params), [&](std::string_view s) { w.write(s); });
  if (!st) w.write(fmt::format("Error: {}", st.error().message));
}

}  // namespace rvl

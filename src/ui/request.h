#pragma once
// rvlReq: the record that carries one page request through the program. pageServer makes a fresh
// one per request; a capture files a copy of its settings (settingsOnly) so that a later click on
// the image map runs with the same settings. Neither the request's turn on the browser nor its
// answer is part of it: the handler owns both.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/http.h"

namespace rvl {

namespace browser {
class DownloadWatch;
}

struct RvlReq {
  std::string url;
  std::int64_t width = 0;
  std::int64_t height = 0;  // 0: the whole page
  double zoom = 0;
  std::int64_t nColors = 0;
  std::int64_t jQual = 0;
  std::int64_t mouseX = 0;  // click position on the picture; 0 when there is no click
  std::int64_t mouseY = 0;
  std::string keys;
  std::string buttons;
  std::string imgType;
  std::string rvlMode;
  std::int64_t maxSize = 0;
  // The character set the user chose for answers (a MIME name, see util/client_charset.h); empty
  // for none. A client's Accept-Charset goes first (answer_charset.h).
  std::string charset;
  const http::Request* r = nullptr;   // this request; null in a filed copy
  // Set when the request's action started a download instead of a page: it answers with the file.
  // Null in a filed copy.
  std::shared_ptr<browser::DownloadWatch> download;
  // Where the picture of a capture shows the page: the viewport it was taken at, in CSS pixels,
  // and how far the page was scrolled then. A click on the picture's map is replayed in the same
  // view, after bringing the page back to it when the tab has moved on. Not in the log line.
  struct View {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t scrollX = 0;
    std::int64_t scrollY = 0;
  } view;
  // Set when the address asked for did not load (the site did not answer, say): the page keeps
  // that address in its field for Go, whatever the tab still shows.
  bool loadFailed = false;
  // Set when the address asked for was refused as one on RVL's own machine (-block): the answer
  // says so instead of showing what the browser made of it.
  bool refusedTarget = false;

  // The peer's host:port, which starts every log line about the request.
  const std::string& client() const;
  // Who the request's user is (access/user_key.h): the account, or the client's address; empty in a
  // filed copy.
  std::string user() const;
};

// The modes that answer with the page as text: html mode, the whole page, and the reader view,
// only the page's main content. Every other mode text answers with a picture (image-map mode).
inline constexpr std::string_view kHtmlMode = "html";
inline constexpr std::string_view kReadMode = "read";
inline bool answersWithText(std::string_view mode) { return mode == kHtmlMode || mode == kReadMode; }

// The record's settings without the live request: what the map store keeps.
RvlReq settingsOnly(const RvlReq& req);

// The record as "{url:… width:… …}", every field in order (the form and map log lines).
std::string formatRecord(const RvlReq& req);

}  // namespace rvl

#pragma once
// The UI page: the form with the controls of the current mode, the screenshot as a server-side
// image map or the simplified page, and the footer. Its template is read once at start-up from
// the -ui file or the built-in page and is shared read-only by all requests.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/request.h"
#include "ui/template.h"

namespace rvl {

// What a caller shows on the page besides the request's own settings.
struct UiParams {
  std::string bgColor;     // HTML colour; empty means "#FFFFFF"
  std::string pageHeight;  // as shown to the user, e.g. "2400 PX"
  std::string imgSize;     // as shown to the user, e.g. "120 KB"
  std::string imgURL;      // the screenshot; empty: no picture on the page
  std::string mapURL;      // where a click on the picture goes
  std::int64_t imgWidth = 0;
  std::int64_t imgHeight = 0;
  std::string text;        // markup shown below the form (simplified-HTML mode)
  // Plain sentences the user reads first (notices, what failed and what to do), each on a line
  // of its own above the page.
  std::vector<std::string> lead;
};

// Writes `lead` as HTML lines, escaped, each ended with "<BR>".
void writeLead(http::ResponseWriter& w, const std::vector<std::string>& lead);

// Adds `sentence` to `lead` unless it is empty.
void addLine(std::vector<std::string>& lead, std::string sentence);

// Adds each of `sentences` (a turn's notices, say) to `lead`, in order.
void addLines(std::vector<std::string>& lead, std::vector<std::string> sentences);

// The template text: the file `fileName` (relative to the working directory) when it can be
// read whole, else the built-in page. Logs which one; a missing built-in page is fatal.
std::string rvlTemplate(const std::string& fileName);

// Parses `text` as the process-wide page template. Call once before serving.
Status loadUiTemplate(std::string_view text);

// The process-wide page template; loadUiTemplate must have succeeded.
const tmpl::Template& htmlTmpl();

// The query that asks for the request's address again in `mode` with the request's settings:
// "url=…&m=…&w=…&h=…&z=…&t=…&c=…&q=…&s=…", and "&cs=…" when the user chose a charset.
std::string pageQuery(const RvlReq& req, std::string_view mode);

// The fields the page template sees, from the request and the caller's values.
tmpl::Data uiData(const RvlReq& req, const UiParams& params);

// The headers of every UI page: not cached, HTML. Set before anything of the page is written.
void setPageHeaders(http::ResponseWriter& w);

// Writes the page (its lead first) as the request's answer to `w` with no-cache headers. An
// execution error is appended to the page as "Error: <reason>".
void printUI(http::ResponseWriter& w, const RvlReq& req, const UiParams& params);

}  // namespace rvl

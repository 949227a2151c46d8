/*
 * Gathers the form pairs of a request, turns their values into UTF-8 and fills the request record
 * from them. parseForm joins the two halves; parseFormValues also serves callers that bring their
 * own pairs. Numbers pass through formInt and formFloat, which answer 0 for text they cannot read,
 * and the range checks after them replace that 0 with a default. A bad field therefore needs no
 * error path.
 */
#include "ui/form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "config/config.h"
#include "ui/answer_charset.h"
#include "ui/user_agent.h"
#include "util/ascii_case.h"
#include "util/log.h"
#include "util/picture_type.h"

namespace rvl {

FormValues requestForm(const http::Request& r) {
  FormValues values;
  bool bodyMethod = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
  std::string type = r.header("Content-Type");
  // Parameters are cut off before comparing: "application/x-www-form-urlencoded; charset=UTF-8"
  // must still count as a form.
  type = type.substr(0, type.find(';'));
  std::erase_if(type, [](char c) { return c == ' ' || c == '\t'; });
  if (bodyMethod && equalsIgnoringCase(type, "application/x-www-form-urlencoded")) values = parseQuery(r.body);
  auto query = parseQuery(r.rawQuery);
  // Query pairs go after the body's, since a lookup takes the first match for a key.
  values.insert(values.end(), std::make_move_iterator(query.begin()),
                std::make_move_iterator(query.end()));
  // A browser posts in the charset of the page that held the form: the one its answers are in.
  // The setting that names it is itself plain ASCII.
  const ClientCharset charset = requestCharset(r, formValue(values, kCharsetKey));
  for (auto& [key, value] : values) value = formTextIn(std::move(value), charset);
  return values;
}

std::int64_t formInt(std::string_view s) {
  std::string_view digits = s;
  // std::from_chars accepts a minus sign but no plus, so one plus is removed by hand; a second one
  // makes the value 0.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return 0;
  std::int64_t v = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // Must come before the range check: from_chars reads all the digits even when they overflow, so
  // "99999999999999999999" reaches the end and gives the maximum, while "12px" stops early and
  // gives 0.
  if (res.ptr != digits.data() + digits.size()) return 0;
  if (res.ec == std::errc::result_out_of_range) {
    return digits.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max();
  }
  return res.ec == std::errc() ? v : 0;
}

double formFloat(std::string_view s) {
  std::string_view number = s;
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  if (number.empty() || number.front() == '+') return 0;
  double v = 0;
  auto res = std::from_chars(number.data(), number.data() + number.size(), v);
  // Unlike formInt, a number out of range is not clamped: "1e999" gives 0.
  if (res.ec != std::errc() || res.ptr != number.data() + number.size()) return 0;
  // NaN or infinity would reach the browser as its scale factor: treat as not a number.
  return std::isfinite(v) ? v : 0;
}

void parseForm(RvlReq& req) { parseFormValues(req, requestForm(*req.r)); }

// req.r is read only when "m" is empty and a text mode is configured; in that case it must not be
// null. mouseX and mouseY are left as they were.
void parseFormValues(RvlReq& req, const FormValues& form) {
  auto value = [&](std::string_view key) { return formValue(form, key); };

  req.rvlMode = value("m");
  if (req.rvlMode.empty()) {
    // A text browser cannot show the picture of image-map mode: unless told otherwise, it gets
    // the page as text.
    bool text = !cfg.textMode.empty() && showsNoPictures(req.r->header("User-Agent"));
    req.rvlMode = text ? cfg.textMode : cfg.rvlMode;
  }

  req.url = value("url");
  // Text that does not start with "http" becomes a search, so "cats" turns into the search address
  // followed by "cats". A single character is left alone.
  if (req.url.size() > 1 && !req.url.starts_with("http")) {
    req.url = cfg.searchEng + queryEscape(req.url);
  }

  req.width = formInt(value("w"));
  req.height = formInt(value("h"));
  // The default geometry replaces both sides or neither: w=800 with no height keeps 800 and 0.
  if (req.width < 10 && req.height < 10) {
    req.width = defGeom.w;
    req.height = defGeom.h;
  }

  req.zoom = formFloat(value("z"));
  if (req.zoom < 0.1) req.zoom = 1.0;

  req.imgType = value("t");
  if (pictureType(req.imgType) == PictureType::other) req.imgType = cfg.defType;

  req.nColors = formInt(value("c"));
  if (req.nColors < 2 || req.nColors > 256) req.nColors = defGeom.c;

  req.jQual = formInt(value("q"));
  if (req.jQual < 1 || req.jQual > 100) req.jQual = cfg.defJpgQual;

  req.keys = value("k");
  req.buttons = value("Fn");

  req.maxSize = formInt(value("s"));
  // Only 0 takes the default; a negative size is kept.
  if (req.maxSize == 0) req.maxSize = cfg.defImgSize;

  req.charset = supportedCharset(value(kCharsetKey));

  RVL_LOG("{} RvlReq from UI Form: &{}\n", req.client(), formatRecord(req));
}

}  // namespace rvl

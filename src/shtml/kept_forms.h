#pragma once
// The forms of a page in html mode, put back into the rendered page in place of their tokens
// (md/forms.h). Each form goes to the proxy's page route in html mode (as a GET, or a POST when
// the page's form posts or holds a password, so that a password never stands in an address or a
// log line), with the page's address, the image settings of the page's links, the form's index
// and the indexes of its fields; there the proxy fills and submits the same form in the user's
// tab (browser/form_submit.h). A form without a submit button of its own gets one, since an old
// browser may not submit on Enter.
//
// Forms kept with the site's own names (md::FormPieces::siteNames), for an old browser that uses
// the proxy as its HTTP proxy, go straight to the plain http:// address of their action instead,
// as GET or as the site's POST: the browser sends them back through its proxy setting, where a GET
// is a page like any other and a POST is submitted in the user's tab (browser/post_action.h).

#include <cstdint>
#include <string>
#include <string_view>

#include "md/forms.h"

namespace rvl::shtml {

struct FormTarget {
  std::string pageUrl;  // the address the page was read from (unused for siteNames)
  std::string imgType;
  std::int64_t maxSize = 0;
  std::string charsetSetting = {};  // the user's charset setting, carried on; empty: none
  std::string formCharset = {};  // the charset the page is answered in, in which forms come back; empty: readable ASCII
};

// `html` with every token of `forms` replaced by its HTML; a token alone in a paragraph replaces
// the paragraph. Text that merely looks like a token, and a token inside a tag, stay as they are.
std::string placeForms(std::string_view html, const md::FormPieces& forms, const FormTarget& target);

}  // namespace rvl::shtml

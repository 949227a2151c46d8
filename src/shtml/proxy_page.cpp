#include "shtml/proxy_page.h"

#include <fmt/format.h>

#include "shtml/page_text.h"
#include "ui/template.h"
#include "ui/ui.h"

namespace rvl::shtml {

void printProxyPage(http::ResponseWriter& w, std::string_view url, std::string_view asciiHtml,
                    const std::vector<std::string>& lead) {
  setPageHeaders(w);
  w.write(fmt::format("<HTML>\n<HEAD>\n<TITLE>{}</TITLE>\n</HEAD>\n<BODY BGCOLOR=\"#FFFFFF\">\n",
                      asciify(tmpl::escapeHtml(url))));
  for (const std::string& line : lead) w.write(asciify(tmpl::escapeHtml(line)) + "<BR>\n");
  w.write(asciiHtml);
  w.write("</BODY>\n</HTML>\n");
}

}  // namespace rvl::shtml

#pragma once
// A small page template language, the one the UI page and -ui files are written in:
//
//   {{ Field }}                          the field's value, HTML-escaped unless it is markup
//   {{ "%.1f"|format(Zoom) }}            printf-style formatting (%d %f %e %g %s %v %x with flags,
//                                        width and precision, each at most kMaxFormatWidth)
//   {% if Field == "text" %} ... {% elif Field != 2 %} ... {% else %} ... {% endif %}
//   {% if Zoom == 1.0 %}                 numbers compare by value, texts exactly
//   {% if Field %}                       true for non-empty text and non-zero numbers
//   {# a comment #}
//
// Escaping writes & < > " ' as &amp; &lt; &gt; &#34; &#39;. A parse error names the template
// and the line; an execution error (unknown field, texts compared with numbers, a bad format)
// ends the output where it happened.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "util/error.h"
#include "util/html_escape.h"

namespace rvl::tmpl {

// The largest width or precision of a format directive; a larger one is an execution error
// ("format width or precision above 1000").
inline constexpr int kMaxFormatWidth = 1000;

struct Value {
  std::variant<std::string, std::int64_t, double> v;
  bool markup = false;  // written unescaped
};

using Data = std::vector<std::pair<std::string, Value>>;
using Sink = std::function<void(std::string_view)>;

struct Node;

class Template {
 public:
  // Parses `text`; `name` prefixes error texts ("template: rvl.html:12: ...").
  static Result<Template> parse(std::string name, std::string_view text);

  // Writes the output through `out` piece by piece; on an error, what was written stays written.
  Status execute(const Data& data, const Sink& out) const;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::shared_ptr<const std::vector<Node>> nodes_;
};

using rvl::escapeHtml;

}  // namespace rvl::tmpl

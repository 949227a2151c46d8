#include "md/form_fields.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "util/ascii_case.h"
#include "util/html_escape.h"

namespace rvl::md {
namespace {

std::string_view attr(const GumboNode* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a ? std::string_view(a->value) : std::string_view();
}

bool hasAttr(const GumboNode* n, const char* name) {
  return gumbo_get_attribute(&n->v.element.attributes, name) != nullptr;
}

std::string collapsed(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out += c;
    }
  }
  return out;
}

// The text inside `n`, all of it, in document order.
std::string textOf(const GumboNode* n) {
  std::string out;
  std::vector<const GumboNode*> todo(1, n);
  while (!todo.empty()) {
    const GumboNode* e = todo.back();
    todo.pop_back();
    if (e->type == GUMBO_NODE_TEXT || e->type == GUMBO_NODE_WHITESPACE || e->type == GUMBO_NODE_CDATA) {
      out += e->v.text.text;
      continue;
    }
    if (e->type != GUMBO_NODE_ELEMENT) continue;
    const GumboVector& kids = e->v.element.children;
    for (unsigned i = kids.length; i-- > 0;) todo.push_back(static_cast<const GumboNode*>(kids.data[i]));
  }
  return out;
}

std::optional<long> number(std::string_view s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// A size attribute within sane bounds, or the fallback.
long sizeAttr(const GumboNode* n, const char* name, long fallback, long most) {
  auto v = number(attr(n, name));
  return v && *v > 0 ? std::min(*v, most) : fallback;
}

// ` NAME="…"`, or nothing for a field without a name, which a browser does not send either.
std::string nameAttr(std::string_view name) {
  return name.empty() ? std::string() : " NAME=\"" + escapeHtml(name) + "\"";
}

std::string submitField(std::string_view name, std::string_view label) {
  std::string text = collapsed(label);
  if (text.empty()) text = "Submit";
  return "<INPUT TYPE=\"submit\"" + nameAttr(name) + " VALUE=\"" + escapeHtml(text) + "\">";
}

// Each option's value is its position, or with siteNames the page's own value (its text when it
// has none, as in a browser).
std::string selectField(const GumboNode* n, std::string_view name, bool siteNames) {
  std::string html = "<SELECT" + nameAttr(name) + (hasAttr(n, "multiple") ? " MULTIPLE" : "") + ">";
  long position = 0;
  std::vector<const GumboNode*> todo(1, n);
  while (!todo.empty()) {
    const GumboNode* e = todo.back();
    todo.pop_back();
    if (e->type != GUMBO_NODE_ELEMENT) continue;
    if (e->v.element.tag == GUMBO_TAG_OPTION) {
      std::string text = collapsed(textOf(e));
      std::string label = hasAttr(e, "label") ? collapsed(attr(e, "label")) : text;
      std::string value = !siteNames ? std::to_string(position) : hasAttr(e, "value") ? std::string(attr(e, "value")) : text;
      ++position;
      html += "<OPTION VALUE=\"" + escapeHtml(value) + "\"" + (hasAttr(e, "selected") ? " SELECTED" : "") + ">" +
              escapeHtml(label);
      continue;
    }
    const GumboVector& kids = e->v.element.children;
    for (unsigned i = kids.length; i-- > 0;) todo.push_back(static_cast<const GumboNode*>(kids.data[i]));
  }
  return html + "</SELECT>";
}

}  // namespace

bool isFormField(GumboTag tag) {
  return tag == GUMBO_TAG_INPUT || tag == GUMBO_TAG_SELECT || tag == GUMBO_TAG_TEXTAREA || tag == GUMBO_TAG_BUTTON;
}

std::optional<FormField> formField(const GumboNode* n, RadioGroups& radios, bool siteNames) {
  auto index = number(attr(n, "data-rvl-field"));
  if (!index) return std::nullopt;
  FormField f;
  f.index = *index;
  const std::string name = siteNames ? std::string(attr(n, "name")) : "ff" + std::to_string(*index);
  const std::string submitName = siteNames ? name : "fs" + std::to_string(*index);
  switch (n->v.element.tag) {
    case GUMBO_TAG_SELECT:
      f.html = selectField(n, name, siteNames);
      return f;
    case GUMBO_TAG_TEXTAREA:
      f.html = "<TEXTAREA" + nameAttr(name) + " ROWS=\"" + std::to_string(sizeAttr(n, "rows", 4, 40)) + "\" COLS=\"" +
               std::to_string(sizeAttr(n, "cols", 40, 80)) + "\">" + escapeHtml(textOf(n)) + "</TEXTAREA>";
      return f;
    case GUMBO_TAG_BUTTON: {
      std::string type = asciiLower(attr(n, "type"));
      if (!type.empty() && type != "submit") return std::nullopt;
      std::string label = textOf(n);
      // Sent straight to the site, a named button must say what the site expects of it.
      if (collapsed(label).empty() || (siteNames && !name.empty() && hasAttr(n, "value"))) label = attr(n, "value");
      f.html = submitField(submitName, label);
      f.submit = true;
      return f;
    }
    default:
      break;
  }
  std::string type = asciiLower(attr(n, "type"));
  // A value checkboxes and radio buttons send when they have none of their own.
  std::string_view choice = hasAttr(n, "value") ? attr(n, "value") : std::string_view("on");
  if (type == "hidden" && siteNames) {
    f.html = "<INPUT TYPE=\"hidden\"" + nameAttr(name) + " VALUE=\"" + escapeHtml(attr(n, "value")) + "\">";
    return f;
  }
  if (type == "hidden" || type == "file" || type == "reset" || type == "button") return std::nullopt;
  if (type == "submit" || type == "image") {
    // An image button would send a click position, which an old browser's button has not got.
    f.html = submitField(type == "image" && siteNames ? std::string() : submitName,
                         type == "image" ? attr(n, "alt") : attr(n, "value"));
    f.submit = true;
  } else if (type == "checkbox") {
    f.html = "<INPUT TYPE=\"checkbox\"" + nameAttr(name) + " VALUE=\"" + escapeHtml(siteNames ? choice : "on") + "\"" +
             (hasAttr(n, "checked") ? " CHECKED" : "") + ">";
  } else if (type == "radio") {
    std::string group = name, value = escapeHtml(choice);
    if (!siteNames) {
      // Buttons without a group name stand alone, as in a browser.
      long first = *index;
      if (std::string_view own = attr(n, "name"); !own.empty()) {
        first = radios.try_emplace(std::string(own), *index).first->second;
      }
      group = "ff" + std::to_string(first);
      value = std::to_string(*index);
    }
    f.html = "<INPUT TYPE=\"radio\"" + nameAttr(group) + " VALUE=\"" + value + "\"" +
             (hasAttr(n, "checked") ? " CHECKED" : "") + ">";
  } else if (type == "password") {
    f.html = "<INPUT TYPE=\"password\"" + nameAttr(name) + " SIZE=\"" + std::to_string(sizeAttr(n, "size", 20, 60)) + "\">";
    f.password = true;
  } else {
    // Every other kind (search, email, number, date...) is text to an old browser.
    f.html = "<INPUT TYPE=\"text\"" + nameAttr(name) + " VALUE=\"" + escapeHtml(attr(n, "value")) + "\" SIZE=\"" +
             std::to_string(sizeAttr(n, "size", 20, 60)) + "\">";
  }
  return f;
}

}  // namespace rvl::md

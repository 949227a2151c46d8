#include "shtml/rendered_page.h"

#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace rvl::shtml {
namespace {

using nlohmann::json;

// Runs in the page. Replaced elements (images, fields, frames) keep their place whatever their
// size: a lazy image not yet loaded is 0x0 and clipped, and is still part of the page. The
// options of a select and the areas of a map have no box of their own and are taken whole.
constexpr std::string_view kSerialise = R"js((() => {
  const VOID = new Set(['area','base','br','col','embed','hr','img','input','link','meta','source','track','wbr']);
  const SKIP = new Set(['script','style','noscript','template','link','meta']);
  const REPLACED = new Set(['img','svg','video','canvas','iframe','frame','object','embed','input','select',
                            'textarea','button','picture','audio','map','area','br','wbr','option','optgroup']);
  const FIELD = new Set(['input','option','button']);
  const FIELDS = new Set(['input','select','textarea','button']);
  const ENT = {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', '\u00a0': '&nbsp;'};
  const text = s => s.replace(/[&<>\u00a0]/g, c => ENT[c]);
  const attr = s => s.replace(/[&"\u00a0]/g, c => ENT[c]);
  const forms = Array.from(document.forms);
  const out = [];
  const hidden = (el, cs) => {
    if (el.localName === 'input' && el.type === 'hidden') return false;
    if (cs.display === 'none') return true;
    if (cs.display === 'contents' || cs.display === 'inline' || REPLACED.has(el.localName)) return false;
    // Measured only when it can matter: most elements neither clip nor are placed.
    const clips = cs.overflowX !== 'visible' || cs.overflowY !== 'visible';
    const placed = cs.position === 'absolute' || cs.position === 'fixed';
    if (!clips && !placed) return false;
    const r = el.getBoundingClientRect();
    if (clips && r.width <= 1 && r.height <= 1) return true;
    return placed && (r.right + scrollX <= 0 || r.bottom + scrollY <= 0);
  };
  const open = (el, extra) => {
    out.push('<', el.localName);
    for (const a of el.attributes) {
      if (a.name in extra) continue;
      if (FIELD.has(el.localName) && (a.name === 'value' || a.name === 'checked' || a.name === 'selected')) continue;
      out.push(' ', a.name, '="', attr(a.value), '"');
    }
    for (const [k, v] of Object.entries(extra)) if (v !== null) out.push(' ', k, '="', attr(String(v)), '"');
    out.push('>');
  };
  // Read from the attribute: a field named "action" hides the form's own property.
  const actionOf = form => {
    const a = form.getAttribute('action');
    try { return a ? new URL(a, document.baseURI).href : location.href; } catch (e) { return ''; }
  };
  const fieldState = el => {
    const s = {};
    if (el.localName === 'form') {
      s['data-rvl-form'] = forms.indexOf(el);
      s['data-rvl-action'] = actionOf(el);
    }
    if (FIELDS.has(el.localName) && el.form && el.closest('form') === el.form) {
      s['data-rvl-field'] = Array.prototype.indexOf.call(el.form.elements, el);
    }
    if (el.localName === 'input') {
      if (el.type === 'checkbox' || el.type === 'radio') { s.value = el.getAttribute('value'); if (el.checked) s.checked = ''; }
      else if (el.type !== 'password' && el.type !== 'file') s.value = el.value;
    }
    if (el.localName === 'option') { s.value = el.value; if (el.selected) s.selected = ''; }
    if (el.localName === 'button' && el.hasAttribute('value')) s.value = el.value;
    return s;
  };
  const walk = (node, visible, whole) => {
    for (let n = node.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === Node.TEXT_NODE) { if (visible) out.push(text(n.data)); continue; }
      if (n.nodeType !== Node.ELEMENT_NODE) continue;
      const name = n.localName;
      if (SKIP.has(name)) continue;
      if (n.namespaceURI !== 'http://www.w3.org/1999/xhtml') {
        if (!whole && getComputedStyle(n).display === 'none') continue;
        out.push(n.outerHTML);
        continue;
      }
      let shown = visible;
      if (!whole) {
        const cs = getComputedStyle(n);
        if (hidden(n, cs)) continue;
        shown = cs.visibility === 'visible';
      }
      open(n, fieldState(n));
      if (VOID.has(name)) continue;
      if (name === 'textarea') out.push(text(n.value));
      else walk(n, shown, whole || name === 'select' || name === 'map');
      out.push('</', name, '>');
    }
  };
  out.push('<!DOCTYPE html><html><head>');
  if (document.title) out.push('<title>', text(document.title), '</title>');
  const base = document.querySelector('base[href]');
  if (base) out.push('<base href="', attr(base.getAttribute('href')), '">');
  out.push('</head>');
  const root = document.body || document.documentElement;
  if (root) {
    const cs = getComputedStyle(root);
    open(root, {});
    walk(root, cs.visibility === 'visible', false);
    out.push('</', root.localName, '>');
  }
  out.push('</html>');
  const nav = performance.getEntriesByType('navigation')[0];
  return {url: location.href, status: (nav && nav.responseStatus) || 200, html: out.join('')};
})())js";

constexpr std::string_view kBrowserErrorPage = "chrome-error://";

// What a value the page's script returned is, in words, for the error that names it.
std::string kindOf(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "nothing";
    case json::value_t::boolean: return "a true/false value";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a text";
    case json::value_t::array: return "a list";
    default: return "an object";
  }
}

// The page's script error in its own words: the exception's description ("TypeError: ... at ..."),
// whose first line is enough, else the browser's summary.
std::string scriptError(const json& details) {
  std::string text = details.value("text", std::string("script error"));
  if (auto ex = details.find("exception"); ex != details.end() && ex->is_object()) {
    if (auto d = ex->find("description"); d != ex->end() && d->is_string() && !d->get<std::string>().empty()) {
      text = d->get<std::string>();
    } else if (auto v = ex->find("value"); v != ex->end() && !v->is_null()) {
      text += " " + (v->is_string() ? v->get<std::string>() : v->dump());
    }
  }
  return text.substr(0, text.find('\n'));
}

constexpr std::string_view kUnreadable = "the page could not be read: ";

}  // namespace

Result<Page> readRenderedPage(browser::Tab& tab) {
  RVL_TRY(r, tab.call("Runtime.evaluate", {{"expression", kSerialise}, {"returnByValue", true}}));
  if (auto ex = r.find("exceptionDetails"); ex != r.end() && ex->is_object()) {
    return fail(std::string(kUnreadable) + scriptError(*ex));
  }
  // A page can replace what the script relies on (Array.prototype.join, performance), so every
  // part of what comes back is checked for its type before it is used.
  auto result = r.find("result");
  if (result == r.end() || !result->is_object() || !result->contains("value")) {
    return fail(std::string(kUnreadable) + "the page's script returned nothing");
  }
  const json& page = (*result)["value"];
  if (!page.is_object()) {
    return fail(std::string(kUnreadable) + "the page's script returned " + kindOf(page) + " instead of the page");
  }
  auto part = [&](const char* name, bool number) -> Result<const json*> {
    auto it = page.find(name);
    if (it == page.end() || it->is_null()) return nullptr;
    if (number ? it->is_number_integer() || it->is_number_unsigned() : it->is_string()) return &*it;
    return fail(fmt::format("{}the page's script returned {} as the page's {}", kUnreadable, kindOf(*it), name));
  };
  auto status = part("status", true);
  auto url = part("url", false);
  auto html = part("html", false);
  for (const auto* read : {&status, &url, &html}) {
    if (!*read) return errorOf(*read);
  }
  Page out{*status ? (*status)->get<long>() : 200L, *url ? (*url)->get<std::string>() : std::string(),
           *html ? (*html)->get<std::string>() : std::string()};
  if (out.finalUrl.starts_with(kBrowserErrorPage)) return fail("the browser could not load the page");
  return out;
}

}  // namespace rvl::shtml

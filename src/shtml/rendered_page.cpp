#include "shtml/rendered_page.h"

#include <string_view>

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

}  // namespace

Result<Page> readRenderedPage(browser::Tab& tab) {
  auto r = tab.call("Runtime.evaluate", {{"expression", kSerialise}, {"returnByValue", true}});
  if (!r) return errorOf(r);
  if (auto ex = r->find("exceptionDetails"); ex != r->end()) {
    return fail("the page could not be read: " + ex->value("text", std::string("script error")));
  }
  const json* value = r->contains("result") ? &(*r)["result"] : nullptr;
  if (!value || !value->contains("value") || !(*value)["value"].is_object()) {
    return fail("the page could not be read");
  }
  const json& page = (*value)["value"];
  Page out{page.value("status", 200L), page.value("url", std::string()), page.value("html", std::string())};
  if (out.finalUrl.starts_with(kBrowserErrorPage)) return fail("the browser could not load the page");
  return out;
}

}  // namespace rvl::shtml

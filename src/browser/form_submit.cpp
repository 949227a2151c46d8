#include "browser/form_submit.h"

#include <charconv>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/load_wait.h"
#include "util/log.h"

namespace rvl::browser {
namespace {

using json = nlohmann::json;
using namespace nlohmann::literals;

std::optional<long> index(std::string_view s) {
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

// Runs in the page with the submission as its argument. Radio buttons of one group share the
// name of the group's first shown button; a select's options are chosen by position. Each
// changed field gets the input and change events that typing would give, for the site's scripts.
constexpr std::string_view kFillAndSubmit = R"js(((s) => {
  if (location.href !== s.url) return 'the page has changed since the form was shown';
  const f = document.forms[s.form];
  if (!f) return 'the form is no longer on the page';
  const sent = new Map();
  for (const [k, v] of s.values) { if (!sent.has(k)) sent.set(k, []); sent.get(k).push(v); }
  const els = Array.from(f.elements);
  let submitter = null;
  for (const i of s.fields) {
    const el = els[i];
    if (!el) continue;
    const type = (el.type || '').toLowerCase();
    if (type === 'submit' || type === 'image') { if (sent.has('fs' + i)) submitter = el; continue; }
    if (type === 'checkbox') {
      el.checked = sent.has('ff' + i);
    } else if (type === 'radio') {
      const first = el.name ? s.fields.find(j => els[j] && els[j].type === 'radio' && els[j].name === el.name) : i;
      el.checked = (sent.get('ff' + first) || []).includes(String(i));
    } else if (el.localName === 'select') {
      const chosen = sent.get('ff' + i) || [];
      Array.from(el.options).forEach((o, k) => { o.selected = chosen.includes(String(k)); });
    } else if (sent.has('ff' + i) && type !== 'file' && type !== 'hidden') {
      el.value = sent.get('ff' + i)[0];
    } else {
      continue;
    }
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
  }
  const bad = els.find(e => e.willValidate && !e.checkValidity());
  if (bad) return 'the site does not take this form: ' + (bad.validationMessage || 'a field is not valid');
  f.target = '';
  if (typeof f.requestSubmit === 'function') f.requestSubmit(submitter || undefined); else f.submit();
  return '';
}))js";

}  // namespace

std::optional<FormSubmission> formSubmission(const FormValues& form) {
  std::optional<long> formIndex = index(formValue(form, "rvlform"));
  if (!formIndex) return std::nullopt;
  FormSubmission out;
  out.pageUrl = formValue(form, "url");
  out.form = *formIndex;
  std::string listed = formValue(form, "rvlfields");
  for (std::string_view rest = listed; !rest.empty();) {
    std::size_t comma = rest.find(',');
    if (auto i = index(rest.substr(0, comma))) out.fields.push_back(*i);
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
  }
  for (const auto& [key, value] : form) {
    if ((key.starts_with("ff") || key.starts_with("fs")) && index(std::string_view(key).substr(2))) {
      out.values.emplace_back(key, value);
    }
  }
  return out;
}

Action submitFormAction(FormSubmission submission) {
  return [s = std::move(submission)](Tab& tab) -> Status {
    RVL_LOG("Submitting form {} of {} with {} values", s.form, s.pageUrl, s.values.size());
    json values = json::array();
    for (const auto& [name, value] : s.values) values.push_back({name, value});
    // The values travel as a JSON literal, never as script text of their own.
    json arg = {{"url", s.pageUrl}, {"form", s.form}, {"fields", s.fields}, {"values", values}};
    std::string script = std::string(kFillAndSubmit) + "(" + arg.dump() + ")";
    // The old browser may send a form from a page it went back to: the tab shows that page again
    // first, as a browser's Back would.
    RVL_TRY(shown, tab.call("Runtime.evaluate", {{"expression", "location.href"}, {"returnByValue", true}}));
    if (shown.value("/result/value"_json_pointer, std::string()) != s.pageUrl) {
      RVL_TRY_STATUS(loadAction(s.pageUrl)(tab));
    }
    return waitForNavigation(tab, [&]() -> Status {
      RVL_TRY(r, tab.call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}));
      if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
        return fail("unable to submit the form: " + ex->value("text", std::string("script error")));
      }
      const json* result = r.contains("result") ? &r["result"] : nullptr;
      std::string refusal = result && result->contains("value") && (*result)["value"].is_string()
                                ? (*result)["value"].get<std::string>() : std::string();
      if (!refusal.empty()) return fail(refusal);
      return {};
    });
  };
}

}  // namespace rvl::browser

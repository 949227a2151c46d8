#include "browser/post_action.h"

#include <nlohmann/json.hpp>

#include "browser/load_wait.h"
#include "util/log.h"

namespace rvl::browser {

using json = nlohmann::json;

Action postAction(std::string url, FormValues fields) {
  return [url = std::move(url), fields = std::move(fields)](Tab& tab) -> Status {
    RVL_LOG("Processing Post Request for {} with {} fields", url, fields.size());
    // A blank page first: the site's own page might forbid sending forms elsewhere.
    RVL_TRY_STATUS(loadAction("about:blank")(tab));
    json pairs = json::array();
    for (const auto& [name, value] : fields) pairs.push_back({name, value});
    // The values travel as JSON literals, never as script text of their own.
    std::string script =
        "(() => { const f = document.createElement('form'); f.method = 'POST'; f.acceptCharset = 'UTF-8';"
        " f.action = " + json(url).dump() + ";"
        " for (const [n, v] of " + pairs.dump() + ") {"
        " const i = document.createElement('input'); i.type = 'hidden'; i.name = n; i.value = v;"
        " f.appendChild(i); }"
        " document.documentElement.appendChild(f); f.submit(); })()";
    return waitForLoad(tab, [&]() -> Status {
      RVL_TRY(r, tab.call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}}));
      if (auto ex = r.find("exceptionDetails"); ex != r.end()) {
        return fail("unable to post the form: " + ex->value("text", std::string("script error")));
      }
      return {};
    });
  };
}

}  // namespace rvl::browser

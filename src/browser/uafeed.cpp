/*
 * Downloads a JSON list of user agents and returns its first entry. Each failed step, from the
 * request through the status and the decoding to an empty list, logs its own reason and returns an
 * empty string, so the caller has no error to handle.
 */
#include "browser/uafeed.h"

#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/deadlines.h"
#include "util/error.h"
#include "util/http_client.h"
#include "util/log.h"

namespace rvl::browser {
namespace {

// The first JSON value of the body as a list of strings; whatever follows it is not read.
// JSON null is an empty list.
Result<std::vector<std::string>> decodeList(const std::string& body) {
  nlohmann::json value;
  try {
    // Reading from a stream stops after one value, where parsing the string directly would reject
    // trailing text. An empty body throws and becomes a failure.
    std::istringstream in(body);
    in >> value;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  std::vector<std::string> list;
  if (value.is_null()) return list;
  if (!value.is_array()) return fail(fmt::format("expected an array of strings, got {}", value.type_name()));
  for (const auto& item : value) {
    // One element of another type fails the whole list, even though the caller uses only the
    // first.
    if (!item.is_string()) {
      return fail(fmt::format("expected an array of strings, found an element of type {}", item.type_name()));
    }
    list.push_back(item.get<std::string>());
  }
  return list;
}

}  // namespace

std::string fetchUafeedUserAgent() { return fetchUafeedUserAgent(kUafeedUrl); }

std::string fetchUafeedUserAgent(std::string_view url) {
  httpc::GetOptions options;
  options.timeout = kUafeedTimeout;
  options.maxRedirects = 10;
  auto resp = httpc::get(url, options);
  if (!resp) {
    RVL_LOG("Failed to fetch user agents from uafeed: {}", resp.error().message);
    return {};
  }
  if (resp->status != 200) {
    RVL_LOG("uafeed API returned status: {}", resp->status);
    return {};
  }
  auto list = decodeList(resp->body);
  if (!list) {
    RVL_LOG("Failed to decode uafeed user agents JSON: {}", list.error().message);
    return {};
  }
  if (list->empty()) {
    RVL_LOG("uafeed API returned no user agents");
    return {};
  }
  RVL_LOG("Fetched user agent from uafeed: {}", list->front());
  return list->front();
}

}  // namespace rvl::browser

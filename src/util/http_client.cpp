/*
 * Runs one blocking GET per call on a fresh curl handle, whose callbacks write into local
 * variables of get() through raw pointers. onBody() gathers the body and openSocket() checks each
 * connection target; either can stop the work through its return value and leaves a flag saying
 * why. get() reads those flags before curl's own result code, which would name only a write or
 * connection error.
 */
#include "util/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <sys/socket.h>

#include <memory>
#include <mutex>

#include "util/own_address.h"

namespace rvl::httpc {
namespace {

// Concurrent first callers wait here until the one initialisation is done, so no handle is made
// before it.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodySink {
  std::string* body;
  std::size_t maxBytes;
  bool overflow = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  std::size_t n = size * count;
  // Checked before the append, so the body never grows past the limit, and one of exactly maxBytes
  // passes. Curl undoes compression before this callback, so the limit counts decoded bytes.
  if (sink->maxBytes != 0 && sink->body->size() + n > sink->maxBytes) {
    sink->overflow = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body->append(data, n);
  return n;
}

struct Refusals {
  const GetOptions* options;
  bool ownAddress = false;
  bool refused = false;
};

// Opens each connection curl makes, redirects included, unless it would reach the proxy itself
// or a target the caller refuses.
curl_socket_t openSocket(void* data, curlsocktype, curl_sockaddr* address) {
  auto* refusals = static_cast<Refusals*>(data);
  // The test sees the resolved address curl is about to connect to, not the host name, so a name
  // that resolves to the proxy is caught as well.
  if (own::isOwnEndpoint(&address->addr)) {
    refusals->ownAddress = true;
    return CURL_SOCKET_BAD;
  }
  if (refusals->options->refuse && refusals->options->refuse(&address->addr)) {
    refusals->refused = true;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

}  // namespace

Result<Response> get(std::string_view url, const GetOptions& options) {
  globalInit();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("unable to start an HTTP client");
  CURL* h = curl.get();

  Response resp;
  BodySink sink{&resp.body, options.maxBytes};
  char errbuf[CURL_ERROR_SIZE] = {};
  // A string_view need not end in a NUL, so curl is given the text of a copy.
  std::string target(url);
  Refusals refusals{&options};

  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.maxRedirects);
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever compression curl can undo
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);          // time limits must not use signals in threads
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &refusals);
  if (options.timeout.count() > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));

  CURLcode rc = curl_easy_perform(h);
  // These flags count whatever rc says: a refused target fails the call even if curl then got
  // through by another address of the same host.
  if (refusals.ownAddress) return fail(std::string(kOwnAddressRefused));
  if (refusals.refused) return fail(std::string(kAddressRefused));
  if (sink.overflow) return fail(fmt::format("response body exceeds {} bytes", options.maxBytes));
  if (rc != CURLE_OK) {
    // Curl may leave the buffer empty on some errors; the general text for the code then stands
    // in.
    return fail(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)),
                rc == CURLE_OPERATION_TIMEDOUT ? ErrorKind::TimedOut : ErrorKind::Other);
  }

  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  // The strings curl hands out here belong to the handle and go with it, so they are copied into
  // the response before it is cleaned up.
  char* effective = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) resp.finalUrl = effective;
  char* type = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) resp.contentType = type;
  return resp;
}

// A bundle file is preferred to a certificate folder; either pointer is null when libcurl has no
// such built-in default.
std::string caSource() {
  globalInit();
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info && info->cainfo) return info->cainfo;
  if (info && info->capath) return info->capath;
  return "the system's default certificate store";
}

}  // namespace rvl::httpc

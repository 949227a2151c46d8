#include "util/client_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <optional>

#include "util/ascii_case.h"
#include "util/readable_ascii.h"
#include "util/utf8.h"

namespace rvl {
namespace {

// What a user may choose, by the name answers declare. ISO-8859-16 is missing: Debian's ICU data
// has no converter for it.
constexpr std::array<std::string_view, 33> kCharsets{
    "UTF-8",        "ISO-8859-1",   "ISO-8859-2",   "ISO-8859-3",   "ISO-8859-4",  "ISO-8859-5",
    "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-9",   "ISO-8859-10", "ISO-8859-11",
    "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",  "windows-1250", "windows-1251", "windows-1252",
    "windows-1253", "windows-1254", "windows-1255", "windows-1256", "windows-1257", "windows-1258",
    "KOI8-R",       "KOI8-U",       "IBM437",       "IBM866",       "Shift_JIS",   "EUC-JP",
    "GB2312",       "GBK",          "Big5"};
constexpr std::string_view kEucKr = "EUC-KR";

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter openConverter(std::string_view label) {
  UErrorCode err = U_ZERO_ERROR;
  Converter c(ucnv_open(std::string(label).c_str(), &err));
  if (U_FAILURE(err)) c.reset();
  return c;
}

// ICU's own name for the converter a label opens, which all aliases of a charset share.
std::optional<std::string> canonicalName(std::string_view label) {
  // A label is a short token; anything else (an empty one opens the platform's default) is none.
  if (label.empty() || label.size() > 40) return std::nullopt;
  for (char c : label) {
    const bool alnum = (c >= '0' && c <= '9') || (asciiLower(c) >= 'a' && asciiLower(c) <= 'z');
    if (!alnum && c != '-' && c != '_' && c != '.' && c != ':') return std::nullopt;
  }
  Converter c = openConverter(label);
  if (!c) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  const char* name = ucnv_getName(c.get(), &err);
  if (U_FAILURE(err) || name == nullptr) return std::nullopt;
  return std::string(name);
}

// A character the charset lacks, written as its readable ASCII (a look-alike, a Latin-1 reference
// or a transliteration).
void transliterateUnmapped(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t,
                           UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  std::string ascii = reason == UCNV_UNASSIGNED ? readableAscii(encodeUtf8(static_cast<char32_t>(codePoint))) : "?";
  *err = U_ZERO_ERROR;
  ucnv_cbFromUWriteBytes(args, ascii.data(), static_cast<int32_t>(ascii.size()), 0, err);
}

// A byte sequence the charset does not define: the replacement character, whatever the charset's
// own substitute.
void replaceUndefined(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                      UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  static constexpr UChar kReplacement[] = {0xFFFD};
  *err = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, kReplacement, 1, 0, err);
}

// The major version that follows `prefix` at `at` in the User-Agent; 0 when there is none.
int versionAfter(std::string_view ua, std::size_t at, std::string_view prefix) {
  if (at == std::string_view::npos || ua.substr(at, prefix.size()) != prefix) return 0;
  int major = 0;
  for (std::size_t i = at + prefix.size(); i < ua.size() && ua[i] >= '0' && ua[i] <= '9' && major < 100; ++i) {
    major = major * 10 + (ua[i] - '0');
  }
  return major;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

}  // namespace

const std::vector<std::string_view>& charsetChoices() {
  static const std::vector<std::string_view> choices = [] {
    std::vector<std::string_view> all(kCharsets.begin(), kCharsets.end());
    all.push_back(kEucKr);
    return all;
  }();
  return choices;
}

std::string supportedCharset(std::string_view label) {
  // Every request asks: ICU's names of the choices are looked up once.
  static const std::vector<std::optional<std::string>> choiceNames = [] {
    std::vector<std::optional<std::string>> names;
    for (std::string_view name : charsetChoices()) names.push_back(canonicalName(name));
    return names;
  }();
  auto wanted = canonicalName(label);
  if (!wanted) return {};
  for (std::size_t i = 0; i < choiceNames.size(); ++i) {
    if (choiceNames[i] == wanted) return std::string(charsetChoices()[i]);
  }
  return {};
}

bool readsNumericReferences(std::string_view ua) {
  // Netscape 4 ("Mozilla/4.x" without "compatible") shows a reference to a character outside the
  // page's charset as "?": it gets transliteration, Internet Explorer 4 and later references.
  return versionAfter(ua, 0, "Mozilla/") >= 5 || versionAfter(ua, ua.find("MSIE "), "MSIE ") >= 4 ||
         ua.starts_with("Opera") || contains(ua, "Lynx/") || contains(ua, "Links") || contains(ua, "w3m/");
}

ClientCharset chooseCharset(std::string_view acceptCharset, std::string_view setting, std::string_view userAgent) {
  std::string_view first = acceptCharset.substr(0, acceptCharset.find(','));
  first = first.substr(0, first.find(';'));
  while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
  std::string name = supportedCharset(first);
  if (name.empty() || name == "UTF-8") name = supportedCharset(setting);
  return ClientCharset{std::move(name), readsNumericReferences(userAgent)};
}

std::string encodeForClient(std::string_view utf8, const ClientCharset& charset) {
  if (charset.readableAscii()) return readableAscii(utf8);
  if (charset.name == "UTF-8") return std::string(utf8);
  Converter c = openConverter(charset.name);
  if (!c) return readableAscii(utf8);
  UErrorCode err = U_ZERO_ERROR;
  if (charset.references) {
    ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &err);
  } else {
    ucnv_setFromUCallBack(c.get(), transliterateUnmapped, nullptr, nullptr, nullptr, &err);
  }
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // A character takes at most a reference's ten bytes, or its transliteration, which the
  // overflow retry below covers.
  std::string out(static_cast<std::size_t>(text.length()) * 4 + 16, '\0');
  int32_t written = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                                    text.length(), &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(written) + 1, '\0');
    written = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), text.getBuffer(),
                              text.length(), &err);
  }
  if (U_FAILURE(err)) return readableAscii(utf8);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::string decodeFromClient(std::string_view bytes, const ClientCharset& charset) {
  if (charset.readableAscii() || bytes.empty()) return std::string(bytes);
  Converter c = openConverter(charset.name);
  if (!c) return std::string(bytes);
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setToUCallBack(c.get(), replaceUndefined, nullptr, nullptr, nullptr, &err);
  icu::UnicodeString text;
  // Each byte gives at most one UTF-16 unit, or a surrogate pair for four bytes of UTF-8.
  const int32_t capacity = static_cast<int32_t>(bytes.size()) + 1;
  UChar* buffer = text.getBuffer(capacity);
  int32_t length = ucnv_toUChars(c.get(), buffer, capacity, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  text.releaseBuffer(U_SUCCESS(err) ? length : 0);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace rvl

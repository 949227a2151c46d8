#pragma once
// The character set an old browser reads its answers in, and the conversion of text between it and
// UTF-8. Browsers localised for Russian, Greek, Czech or Japanese show their own legacy set
// perfectly and post their forms in it; everything else reads readable ASCII (readable_ascii.h).

#include <string>
#include <string_view>
#include <vector>

namespace rvl {

struct ClientCharset {
  // The charset's MIME name as answers declare it ("KOI8-R", "Shift_JIS", "UTF-8"); empty for
  // readable ASCII, the default.
  std::string name;
  // For characters the charset lacks: numeric references ("&#1087;") when true, else an ASCII
  // transliteration.
  bool references = false;

  bool readableAscii() const { return name.empty(); }
};

// The MIME name of a charset that answers can be written in, for any of its usual labels
// ("koi8-r", "cp1251", "sjis", "latin2"); empty for a label of none of them. US-ASCII is
// readable ASCII and so gives empty too.
std::string supportedCharset(std::string_view label);

// Every charset a user can choose, by MIME name, in the order a list shows them.
const std::vector<std::string_view>& charsetChoices();

// Whether the client shows numeric character references to characters outside its charset: a
// User-Agent of "Mozilla/5" or later, Internet Explorer 4 or later ("MSIE 4"), Opera, and the text
// browsers Lynx, Links, ELinks, w3m. Netscape 4 and older, and unknown clients, get
// transliteration instead.
bool readsNumericReferences(std::string_view userAgent);

// The charset of answers to a client: the first entry of its Accept-Charset header when that names
// a supported charset other than UTF-8 (a client sending UTF-8 first is a modern one and reads what
// it is given), else the user's `setting` when it names one, else readable ASCII.
ClientCharset chooseCharset(std::string_view acceptCharset, std::string_view setting, std::string_view userAgent);

// `utf8` (HTML text) written in `charset`; characters it lacks become numeric references or their
// transliteration, per charset.references. Readable ASCII gives readableAscii(utf8).
std::string encodeForClient(std::string_view utf8, const ClientCharset& charset);

// Bytes a client sent (a form value) in `charset`, as UTF-8; a byte sequence the charset does not
// define becomes U+FFFD. Readable ASCII gives the bytes as they are: its pages declare UTF-8, and
// what an older browser sends anyway is the form reader's to guess (http/query.h, formText).
std::string decodeFromClient(std::string_view bytes, const ClientCharset& charset);

}  // namespace rvl

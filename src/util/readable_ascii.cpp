#include "util/readable_ascii.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

#include "util/utf8.h"

namespace rvl {
namespace {

// The ASCII look-alike of a typographic character; nullptr when it has none.
const char* lookAlike(char32_t c) {
  switch (c) {
    case 0x00A0: case 0x2002: case 0x2003: case 0x2004: case 0x2005: case 0x2006: case 0x2007:
    case 0x2008: case 0x2009: case 0x200A: case 0x202F: case 0x205F: case 0x3000:
      return " ";
    case 0x00AD: case 0x200B: case 0x200C: case 0x200D: case 0x2060: case 0xFEFF:
      return "";
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2039: case 0x203A:
      return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033:
      return "&quot;";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212:
      return "-";
    case 0x2026:
      return "...";
    case 0x2022: case 0x2023: case 0x2043: case 0x25CF: case 0x25E6:
      return "*";
    default:
      return nullptr;
  }
}

bool needsTransliteration(char32_t c) { return c > 0xFF && lookAlike(c) == nullptr; }

void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
  }
}

class Transliteration {
 public:
  Transliteration() {
    UErrorCode err = U_ZERO_ERROR;
    // Any script to Latin, then Latin to ASCII ("Привет" -> "Privet", "Łódź" -> "Lodz").
    tr_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII", UTRANS_FORWARD, err));
    if (U_FAILURE(err)) tr_.reset();
  }

  // Writes the ASCII form of `run` (UTF-8 of characters that need it), "?" for what has none.
  void append(std::string& out, std::string_view run) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
    if (tr_) {
      // ICU does not promise that one transliterator may serve two threads at once.
      std::lock_guard lock(mu_);
      tr_->transliterate(text);
    }
    for (int32_t i = 0; i < text.length();) {
      UChar32 c = text.char32At(i);
      i += U16_LENGTH(c);
      if (c < 0x80) {
        appendEscaped(out, static_cast<char>(c));
      } else if (const char* look = lookAlike(static_cast<char32_t>(c))) {
        out += look;
      } else {
        out += '?';
      }
    }
  }

 private:
  std::mutex mu_;
  std::unique_ptr<icu::Transliterator> tr_;
};

Transliteration& transliteration() {
  // Built on first use only: the rules take a while to load and most pages never need them.
  static Transliteration* t = new Transliteration;  // lives until the process ends
  return *t;
}

}  // namespace

std::string readableAscii(std::string_view html) {
  std::string out;
  out.reserve(html.size() + html.size() / 8);
  size_t i = 0;
  while (i < html.size()) {
    size_t ascii = i;
    while (ascii < html.size() && static_cast<unsigned char>(html[ascii]) < 0x80) ++ascii;
    out.append(html, i, ascii - i);
    i = ascii;
    if (i >= html.size()) break;
    Rune r = decodeRune(html, i);
    if (!r.valid) {
      out += '?';
      ++i;
    } else if (const char* look = lookAlike(r.ch)) {
      out += look;
      i += r.size;
    } else if (r.ch < 0xA0) {
      out += '?';  // C1 control characters have nothing to show
      i += r.size;
    } else if (r.ch <= 0xFF) {
      out += "&#" + std::to_string(static_cast<unsigned>(r.ch)) + ';';
      i += r.size;
    } else {
      // A run of characters to transliterate goes in one piece: scripts read by context.
      size_t end = i;
      while (end < html.size()) {
        Rune next = decodeRune(html, end);
        if (!next.valid || !needsTransliteration(next.ch)) break;
        end += next.size;
      }
      transliteration().append(out, html.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace rvl

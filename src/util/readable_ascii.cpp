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
    case 0x20AC:
      return "EUR";
    default:
      return nullptr;
  }
}

// The ASCII character a superscript (or subscript) character stands for; 0 when it is neither.
char superscriptBase(char32_t c) {
  static constexpr char kSuper[] = "0i\0\0" "456789+-=()n";  // U+2070 to U+207F
  if (c == 0xB9) return '1';
  if (c == 0xB2) return '2';
  if (c == 0xB3) return '3';
  if (c >= 0x2070 && c <= 0x207F) return kSuper[c - 0x2070];
  return 0;
}
char subscriptBase(char32_t c) {
  static constexpr char kSub[] = "0123456789+-=()\0" "aeoxehklmnpst";  // U+2080 to U+209C
  return c >= 0x2080 && c <= 0x209C ? kSub[c - 0x2080] : 0;
}

bool needsTransliteration(char32_t c) {
  return c > 0xFF && lookAlike(c) == nullptr && superscriptBase(c) == 0 && subscriptBase(c) == 0;
}

// A run of superscript (or subscript) characters starting at `i`, written the way one types it
// in plain text: "2^n", "2^(n-1)", "H_2O". A lone Latin-1 superscript digit stays a character
// reference, which Latin-1 browsers show as it is. Returns the bytes read; 0 when there is no run.
size_t appendRaised(std::string& out, std::string_view html, size_t i) {
  for (auto base : {superscriptBase, subscriptBase}) {
    std::string run;
    size_t end = i;
    bool beyondLatin1 = false;
    while (end < html.size()) {
      Rune r = decodeRune(html, end);
      char c = r.valid ? base(r.ch) : 0;
      if (c == 0) break;
      run += c;
      beyondLatin1 |= r.ch > 0xFF;
      end += r.size;
    }
    if (run.empty() || (!beyondLatin1 && run.size() == 1)) continue;
    out += base == superscriptBase ? '^' : '_';
    out += run.size() == 1 ? run : "(" + run + ")";
    return end - i;
  }
  return 0;
}

void appendEscaped(std::string& out, char c) {
  switch (c) {
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '&': out += "&amp;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
  }
}

// Letters that Ukrainian has and Russian has not: a run that holds one reads as Ukrainian.
bool looksUkrainian(const icu::UnicodeString& text) {
  for (char16_t c : {u'\u0404', u'\u0406', u'\u0407', u'\u0490', u'\u0454', u'\u0456', u'\u0457', u'\u0491'}) {
    if (text.indexOf(c) >= 0) return true;
  }
  return false;
}

std::unique_ptr<icu::Transliterator> makeTransliterator(const char* id) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> tr(icu::Transliterator::createInstance(id, UTRANS_FORWARD, err));
  if (U_FAILURE(err)) tr.reset();
  return tr;
}

class Transliteration {
 public:
  // Each script by the romanisation its readers know (Russian and Ukrainian with zh, ch, shch,
  // yu, ya; Greek by the UN's system), any other script to Latin, then Latin to ASCII ("Łódź" -> "Lodz").
  Transliteration()
      : usual_(makeTransliterator("Russian-Latin/BGN; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII")),
        ukrainian_(makeTransliterator("Ukrainian-Latin/BGN; Any-Latin; Latin-ASCII")) {}

  // Writes the ASCII form of `run` (UTF-8 of characters that need it), "?" for what has none.
  void append(std::string& out, std::string_view run) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(run.data(), static_cast<int32_t>(run.size())));
    icu::Transliterator* tr = looksUkrainian(text) && ukrainian_ ? ukrainian_.get() : usual_.get();
    if (tr) {
      // ICU does not promise that one transliterator may serve two threads at once.
      std::lock_guard lock(mu_);
      tr->transliterate(text);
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
  std::unique_ptr<icu::Transliterator> usual_;
  std::unique_ptr<icu::Transliterator> ukrainian_;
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
    if (size_t raised = r.valid ? appendRaised(out, html, i) : 0; raised > 0) {
      i += raised;
    } else if (!r.valid) {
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

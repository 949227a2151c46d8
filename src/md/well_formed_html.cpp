/*
 * Builds a Gumbo tree directly from a page that needs no repair, and gives up with null at the
 * first construct it declines. parseWellFormedHtml screens the characters, then a Builder reads
 * the input once from left to right; its handlers advance a shared position, and a false from one
 * of them ends the build. A phase tracks the html, head and body skeleton, while a stack of open
 * elements and one shared list of children hold the tree until elements close. Nodes live in the
 * caller's arena and their start-tag spans point into the input, so both must outlive the tree.
 */
#include "md/well_formed_html.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "md/nesting.h"
#include "util/ascii_case.h"
#include "util/utf8.h"

namespace rvl::md {
namespace {

// The named references of HTML 4, which is what pages still write by name; any other name is
// left to the full parser.
struct Entity {
  // Without the '&' and the ';', and case-sensitive: "Dagger" and "dagger" are different
  // characters.
  std::string_view name;
  char32_t ch;
};
// Must stay sorted by byte value, because reference() finds names by binary search. Capitals
// therefore come before small letters ("Zeta" before "aacute"), and a prefix before its extensions
// ("sup", "sup1", "supe"). An entry out of place could make itself or others impossible to find.
constexpr Entity kEntities[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Alpha", 0x391},
    {"Aring", 0xC5}, {"Atilde", 0xC3}, {"Auml", 0xC4}, {"Beta", 0x392}, {"Ccedil", 0xC7},
    {"Chi", 0x3A7}, {"Dagger", 0x2021}, {"Delta", 0x394}, {"ETH", 0xD0}, {"Eacute", 0xC9},
    {"Ecirc", 0xCA}, {"Egrave", 0xC8}, {"Epsilon", 0x395}, {"Eta", 0x397}, {"Euml", 0xCB},
    {"Gamma", 0x393}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iota", 0x399},
    {"Iuml", 0xCF}, {"Kappa", 0x39A}, {"Lambda", 0x39B}, {"Mu", 0x39C}, {"Ntilde", 0xD1},
    {"Nu", 0x39D}, {"OElig", 0x152}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2},
    {"Omega", 0x3A9}, {"Omicron", 0x39F}, {"Oslash", 0xD8}, {"Otilde", 0xD5}, {"Ouml", 0xD6},
    {"Phi", 0x3A6}, {"Pi", 0x3A0}, {"Prime", 0x2033}, {"Psi", 0x3A8}, {"Rho", 0x3A1},
    {"Scaron", 0x160}, {"Sigma", 0x3A3}, {"THORN", 0xDE}, {"Tau", 0x3A4}, {"Theta", 0x398},
    {"Uacute", 0xDA}, {"Ucirc", 0xDB}, {"Ugrave", 0xD9}, {"Upsilon", 0x3A5}, {"Uuml", 0xDC},
    {"Xi", 0x39E}, {"Yacute", 0xDD}, {"Yuml", 0x178}, {"Zeta", 0x396}, {"aacute", 0xE1},
    {"acirc", 0xE2}, {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"alefsym", 0x2135},
    {"alpha", 0x3B1}, {"amp", 0x26}, {"and", 0x2227}, {"ang", 0x2220}, {"aring", 0xE5},
    {"asymp", 0x2248}, {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x201E}, {"beta", 0x3B2},
    {"brvbar", 0xA6}, {"bull", 0x2022}, {"cap", 0x2229}, {"ccedil", 0xE7}, {"cedil", 0xB8},
    {"cent", 0xA2}, {"chi", 0x3C7}, {"circ", 0x2C6}, {"clubs", 0x2663}, {"cong", 0x2245},
    {"copy", 0xA9}, {"crarr", 0x21B5}, {"cup", 0x222A}, {"curren", 0xA4}, {"dArr", 0x21D3},
    {"dagger", 0x2020}, {"darr", 0x2193}, {"deg", 0xB0}, {"delta", 0x3B4}, {"diams", 0x2666},
    {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"empty", 0x2205},
    {"emsp", 0x2003}, {"ensp", 0x2002}, {"epsilon", 0x3B5}, {"equiv", 0x2261}, {"eta", 0x3B7},
    {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x20AC}, {"exist", 0x2203}, {"fnof", 0x192},
    {"forall", 0x2200}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE}, {"frasl", 0x2044},
    {"gamma", 0x3B3}, {"ge", 0x2265}, {"gt", 0x3E}, {"hArr", 0x21D4}, {"harr", 0x2194},
    {"hearts", 0x2665}, {"hellip", 0x2026}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1},
    {"igrave", 0xEC}, {"image", 0x2111}, {"infin", 0x221E}, {"int", 0x222B}, {"iota", 0x3B9},
    {"iquest", 0xBF}, {"isin", 0x2208}, {"iuml", 0xEF}, {"kappa", 0x3BA}, {"lArr", 0x21D0},
    {"lambda", 0x3BB}, {"lang", 0x27E8}, {"laquo", 0xAB}, {"larr", 0x2190}, {"lceil", 0x2308},
    {"ldquo", 0x201C}, {"le", 0x2264}, {"lfloor", 0x230A}, {"lowast", 0x2217}, {"loz", 0x25CA},
    {"lrm", 0x200E}, {"lsaquo", 0x2039}, {"lsquo", 0x2018}, {"lt", 0x3C}, {"macr", 0xAF},
    {"mdash", 0x2014}, {"micro", 0xB5}, {"middot", 0xB7}, {"minus", 0x2212}, {"mu", 0x3BC},
    {"nabla", 0x2207}, {"nbsp", 0xA0}, {"ndash", 0x2013}, {"ne", 0x2260}, {"ni", 0x220B},
    {"not", 0xAC}, {"notin", 0x2209}, {"nsub", 0x2284}, {"ntilde", 0xF1}, {"nu", 0x3BD},
    {"oacute", 0xF3}, {"ocirc", 0xF4}, {"oelig", 0x153}, {"ograve", 0xF2}, {"oline", 0x203E},
    {"omega", 0x3C9}, {"omicron", 0x3BF}, {"oplus", 0x2295}, {"or", 0x2228}, {"ordf", 0xAA},
    {"ordm", 0xBA}, {"oslash", 0xF8}, {"otilde", 0xF5}, {"otimes", 0x2297}, {"ouml", 0xF6},
    {"para", 0xB6}, {"part", 0x2202}, {"permil", 0x2030}, {"perp", 0x22A5}, {"phi", 0x3C6},
    {"pi", 0x3C0}, {"piv", 0x3D6}, {"plusmn", 0xB1}, {"pound", 0xA3}, {"prime", 0x2032},
    {"prod", 0x220F}, {"prop", 0x221D}, {"psi", 0x3C8}, {"quot", 0x22}, {"rArr", 0x21D2},
    {"radic", 0x221A}, {"rang", 0x27E9}, {"raquo", 0xBB}, {"rarr", 0x2192}, {"rceil", 0x2309},
    {"rdquo", 0x201D}, {"real", 0x211C}, {"reg", 0xAE}, {"rfloor", 0x230B}, {"rho", 0x3C1},
    {"rlm", 0x200F}, {"rsaquo", 0x203A}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"scaron", 0x161},
    {"sdot", 0x22C5}, {"sect", 0xA7}, {"shy", 0xAD}, {"sigma", 0x3C3}, {"sigmaf", 0x3C2},
    {"sim", 0x223C}, {"spades", 0x2660}, {"sub", 0x2282}, {"sube", 0x2286}, {"sum", 0x2211},
    {"sup", 0x2283}, {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"supe", 0x2287}, {"szlig", 0xDF},
    {"tau", 0x3C4}, {"there4", 0x2234}, {"theta", 0x3B8}, {"thetasym", 0x3D1}, {"thinsp", 0x2009},
    {"thorn", 0xFE}, {"tilde", 0x2DC}, {"times", 0xD7}, {"trade", 0x2122}, {"uArr", 0x21D1},
    {"uacute", 0xFA}, {"uarr", 0x2191}, {"ucirc", 0xFB}, {"ugrave", 0xF9}, {"uml", 0xA8},
    {"upsih", 0x3D2}, {"upsilon", 0x3C5}, {"uuml", 0xFC}, {"weierp", 0x2118}, {"xi", 0x3BE},
    {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zeta", 0x3B6}, {"zwj", 0x200D},
    {"zwnj", 0x200C},
};

// The white space of HTML syntax only. A no-break space is not included, so "&nbsp;" between two
// table rows counts as real text and the page is declined.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }

// True for an empty view as well; flushText returns before asking about one.
bool allSpace(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return isSpace(c); });
}

// A set of tags as a table of flags, filled at compile time, so that a test costs one array read.
// The extra slot makes GUMBO_TAG_LAST itself a valid index. For sets that lead to declining, a tag
// too many only sends more pages to the full parser, while a tag too few can produce a different
// tree.
class TagSet {
 public:
  constexpr TagSet(std::initializer_list<GumboTag> tags) {
    for (GumboTag t : tags) has_[t] = true;
  }
  constexpr bool operator()(GumboTag t) const { return has_[t]; }

 private:
  std::array<bool, GUMBO_TAG_LAST + 1> has_{};
};

// Start tags that close an open paragraph (a superset, so that such a case is always declined).
constexpr TagSet kClosesParagraph = {
    GUMBO_TAG_ADDRESS, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_CENTER,
    GUMBO_TAG_DETAILS, GUMBO_TAG_DIR, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_FIELDSET,
    GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP,
    GUMBO_TAG_MAIN, GUMBO_TAG_MENU, GUMBO_TAG_MENUITEM, GUMBO_TAG_NAV, GUMBO_TAG_OL, GUMBO_TAG_P,
    GUMBO_TAG_SECTION, GUMBO_TAG_SUMMARY, GUMBO_TAG_UL, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3,
    GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6, GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_FORM,
    GUMBO_TAG_LI, GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TABLE, GUMBO_TAG_HR,
    GUMBO_TAG_XMP};
// A heading that starts directly inside another closes it under the parsing rules, so "<h1>a<h2>"
// is declined. With another element between them, as in "<h1><span><h2>", the two simply nest.
constexpr TagSet kHeadings = {GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6};
// These never go on the stack, so an end tag such as "</br>" finds no matching current node and is
// declined.
constexpr TagSet kVoid = {GUMBO_TAG_AREA, GUMBO_TAG_BASE,  GUMBO_TAG_BR,    GUMBO_TAG_COL,
                          GUMBO_TAG_EMBED, GUMBO_TAG_HR,   GUMBO_TAG_IMG,   GUMBO_TAG_INPUT,
                          GUMBO_TAG_LINK, GUMBO_TAG_META,  GUMBO_TAG_PARAM, GUMBO_TAG_SOURCE,
                          GUMBO_TAG_TRACK, GUMBO_TAG_WBR};
// Their content is text up to their own end tag.
constexpr TagSet kRawText = {GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE, GUMBO_TAG_XMP, GUMBO_TAG_IFRAME, GUMBO_TAG_NOEMBED};
// Text up to their own end tag as well, but with character references decoded: "a &amp; b" in a
// title becomes "a & b", while in a script it stays as written.
constexpr TagSet kEscapableText = {GUMBO_TAG_TITLE, GUMBO_TAG_TEXTAREA};
// A line break right after these start tags is not part of their content.
constexpr TagSet kDropsFirstNewline = {GUMBO_TAG_PRE, GUMBO_TAG_LISTING, GUMBO_TAG_TEXTAREA};
// Start tags whose handling in a body reaches beyond inserting them.
constexpr TagSet kDeclinedInBody = {
    GUMBO_TAG_HTML, GUMBO_TAG_HEAD, GUMBO_TAG_BODY, GUMBO_TAG_FRAME, GUMBO_TAG_FRAMESET,
    GUMBO_TAG_IMAGE, GUMBO_TAG_ISINDEX, GUMBO_TAG_PLAINTEXT, GUMBO_TAG_TEMPLATE, GUMBO_TAG_NOSCRIPT,
    GUMBO_TAG_NOFRAMES, GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND, GUMBO_TAG_KEYGEN, GUMBO_TAG_CAPTION,
    GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR,
    GUMBO_TAG_TD, GUMBO_TAG_TH, GUMBO_TAG_NEXTID, GUMBO_TAG_MENUITEM};
// Where a table moves or drops what it is given (only its own parts stay in place).
constexpr TagSet kTableContext = {GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT, GUMBO_TAG_TR};
// A row needs one of these as its parent; startTagInTable supplies a tbody when the page leaves it
// out.
constexpr TagSet kTableSections = {GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT};
constexpr TagSet kCells = {GUMBO_TAG_TD, GUMBO_TAG_TH};
constexpr TagSet kRuby = {GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT, GUMBO_TAG_RTC};
// Elements that a starting ruby part would close if one were current. "<rt>b<rp>" is declined for
// that reason, while "<rt>b</rt><rp>" is accepted.
constexpr TagSet kImpliedEnd = {GUMBO_TAG_DD, GUMBO_TAG_DT, GUMBO_TAG_LI, GUMBO_TAG_OPTGROUP, GUMBO_TAG_OPTION,
                                GUMBO_TAG_P,  GUMBO_TAG_RB, GUMBO_TAG_RP, GUMBO_TAG_RT,       GUMBO_TAG_RTC};
// Where a new list item stops looking for an open one to close: elements every version of the
// parsing rules counts as special (a subset, so that an open item behind one is always declined).
constexpr TagSet kItemSearchStops = {
    GUMBO_TAG_APPLET, GUMBO_TAG_AREA, GUMBO_TAG_ARTICLE, GUMBO_TAG_ASIDE, GUMBO_TAG_BASE,
    GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR, GUMBO_TAG_BUTTON, GUMBO_TAG_CAPTION,
    GUMBO_TAG_CENTER, GUMBO_TAG_COL, GUMBO_TAG_COLGROUP, GUMBO_TAG_DIR, GUMBO_TAG_DL, GUMBO_TAG_EMBED,
    GUMBO_TAG_FIELDSET, GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE, GUMBO_TAG_FOOTER, GUMBO_TAG_FORM,
    GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5, GUMBO_TAG_H6,
    GUMBO_TAG_HEAD, GUMBO_TAG_HEADER, GUMBO_TAG_HGROUP, GUMBO_TAG_HR, GUMBO_TAG_HTML, GUMBO_TAG_IFRAME,
    GUMBO_TAG_IMG, GUMBO_TAG_INPUT, GUMBO_TAG_LINK, GUMBO_TAG_LISTING, GUMBO_TAG_MARQUEE,
    GUMBO_TAG_MENU, GUMBO_TAG_META, GUMBO_TAG_NAV, GUMBO_TAG_NOEMBED, GUMBO_TAG_OBJECT, GUMBO_TAG_OL,
    GUMBO_TAG_PARAM, GUMBO_TAG_PRE, GUMBO_TAG_SCRIPT, GUMBO_TAG_SECTION, GUMBO_TAG_SELECT,
    GUMBO_TAG_STYLE, GUMBO_TAG_TABLE, GUMBO_TAG_TBODY, GUMBO_TAG_TD, GUMBO_TAG_TEXTAREA,
    GUMBO_TAG_TFOOT, GUMBO_TAG_TH, GUMBO_TAG_THEAD, GUMBO_TAG_TITLE, GUMBO_TAG_TR, GUMBO_TAG_UL,
    GUMBO_TAG_WBR, GUMBO_TAG_XMP};
// Start tags that end an inline drawing or formula (the font element too, whatever its attributes).
constexpr TagSet kLeavesForeign = {
    GUMBO_TAG_B, GUMBO_TAG_BIG, GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY, GUMBO_TAG_BR, GUMBO_TAG_CENTER,
    GUMBO_TAG_CODE, GUMBO_TAG_DD, GUMBO_TAG_DIV, GUMBO_TAG_DL, GUMBO_TAG_DT, GUMBO_TAG_EM,
    GUMBO_TAG_EMBED, GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5,
    GUMBO_TAG_H6, GUMBO_TAG_HEAD, GUMBO_TAG_HR, GUMBO_TAG_I, GUMBO_TAG_IMG, GUMBO_TAG_LI,
    GUMBO_TAG_LISTING, GUMBO_TAG_MENU, GUMBO_TAG_META, GUMBO_TAG_NOBR, GUMBO_TAG_OL, GUMBO_TAG_P,
    GUMBO_TAG_PRE, GUMBO_TAG_RUBY, GUMBO_TAG_S, GUMBO_TAG_SMALL, GUMBO_TAG_SPAN, GUMBO_TAG_STRONG,
    GUMBO_TAG_STRIKE, GUMBO_TAG_SUB, GUMBO_TAG_SUP, GUMBO_TAG_TABLE, GUMBO_TAG_TT, GUMBO_TAG_U,
    GUMBO_TAG_UL, GUMBO_TAG_VAR, GUMBO_TAG_FONT};
// Inside these, markup is HTML again.
constexpr TagSet kSvgIntegration = {GUMBO_TAG_FOREIGNOBJECT, GUMBO_TAG_DESC, GUMBO_TAG_TITLE};
// The rules treat annotation-xml this way only for certain values of its encoding attribute;
// listing it unconditionally just declines more.
constexpr TagSet kMathIntegration = {GUMBO_TAG_MI, GUMBO_TAG_MO, GUMBO_TAG_MN, GUMBO_TAG_MS, GUMBO_TAG_MTEXT,
                                     GUMBO_TAG_ANNOTATION_XML};

// A start tag as read: its name in lower case and its attributes, already in the arena.
struct StartTag {
  std::string name;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  std::string_view source;  // the whole tag as written
  std::vector<GumboAttribute*> attributes;
  bool selfClosing = false;
};

// Holds the state of one parse and is good for a single run(), since nothing resets the position,
// phase or stack. A false or null from a method means the whole attempt is abandoned, so methods
// do not undo what they had begun.
class Builder {
 public:
  Builder(std::string_view in, HtmlParseArena& arena) : in_(in), arena_(arena) {}

  // Dispatches on the character after each '<'. Every handler either moves pos_ forward or returns
  // false, which is what makes the loop end.
  GumboOutput* run() {
    auto* out = make<GumboOutput>();
    auto* doc = make<GumboNode>();
    if (!out || !doc) return nullptr;
    doc->type = GUMBO_NODE_DOCUMENT;
    stack_.push_back({doc, 0});
    while (pos_ < in_.size()) {
      bool ok = true;
      // Zero stands for the end of input and cannot be confused with page content, because
      // plainInput refuses NUL. A '<' as the last character therefore goes to characters() as
      // text.
      char next = pos_ + 1 < in_.size() ? in_[pos_ + 1] : '\0';
      if (in_[pos_] == '<' && isAlpha(next)) ok = startTag();
      else if (in_[pos_] == '<' && next == '/') ok = endTag();
      else if (in_[pos_] == '<' && next == '!') ok = markupDeclaration();
      else if (in_[pos_] == '<' && next == '?') ok = false;
      else ok = characters();
      if (!ok) return nullptr;
    }
    // Relies on the order of the Phase enumerators. A page that ends before its body start tag is
    // left to the full parser, as that one would have to supply the missing elements.
    if (phase_ < Phase::InBody || !html_) return nullptr;
    // Elements still open at the end are closed here, innermost first. body and html are among
    // them even when their end tags were read, since those only change the phase.
    while (!stack_.empty())
      if (!pop()) return nullptr;
    // Fixed values suffice: html_ is created only after markupDeclaration accepted a bare html
    // doctype, which names no identifiers and selects no-quirks mode.
    doc->v.document.has_doctype = true;
    doc->v.document.name = "html";
    doc->v.document.public_identifier = "";
    doc->v.document.system_identifier = "";
    doc->v.document.doc_type_quirks_mode = GUMBO_DOCTYPE_NO_QUIRKS;
    out->document = doc;
    out->root = html_;
    return out;
  }

 private:
  // Moves forward one step at a time, on <html>, <head>, </head>, <body>, </body> and </html> in
  // that order. Each of these tags must be written out, apart from the two at the end. The order
  // matters because run() compares phases.
  enum class Phase { BeforeHtml, BeforeHead, InHead, AfterHead, InBody, AfterBody, AfterAfterBody };
  struct Open {
    GumboNode* node;
    size_t firstChild;  // where its children start in kids_
  };

  template <class T>
  T* make() {
    // The value-initialization zeroes the Gumbo struct, so fields not set later, such as an empty
    // child list, are already valid. No destructor is run, so only plain structs belong here.
    void* p = arena_.tryAlloc(sizeof(T));
    return p ? new (p) T{} : nullptr;
  }

  // Gumbo strings are C strings, so the copy gets a terminating NUL that the view lacks.
  const char* copy(std::string_view s) {
    auto* p = static_cast<char*>(arena_.tryAlloc(s.size() + 1));
    if (!p) return nullptr;
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
  }

  // Needs a non-empty stack, which holds from the first push in run() until its last pop.
  GumboNode* current() const { return stack_.back().node; }
  static GumboTag tagOf(const GumboNode* n) { return n->v.element.tag; }
  static bool isHtml(const GumboNode* n) {
    return n->type == GUMBO_NODE_ELEMENT && n->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
  }
  bool currentIs(GumboTag t) const { return isHtml(current()) && tagOf(current()) == t; }
  bool currentIn(const TagSet& s) const { return isHtml(current()) && s(tagOf(current())); }
  // Counts the whole stack and ignores the scope limits of the parsing rules. An open p outside a
  // table is thus seen from inside a cell, which can only decline more. Elements in SVG or MathML
  // are not counted.
  bool isOpen(GumboTag t) const { return open_[t] > 0; }

  // The name of an element as written in its start tag, for elements without a tag of their own.
  static std::string_view nameOf(const GumboNode* n) {
    // Needs a recorded start tag, because substr(1) on an empty view throws. Implied tbody and tr
    // elements have none; callers ask only about unknown or foreign elements, which come from a
    // written tag.
    std::string_view s(n->v.element.original_tag.data, n->v.element.original_tag.length);
    size_t end = 1;
    while (end < s.size() && !isSpace(s[end]) && s[end] != '/' && s[end] != '>') ++end;
    return s.substr(1, end - 1);
  }

  // Must run before the node itself is pushed on the stack, or the node would become its own
  // parent. The index is taken before push_back, so a first child gets 0.
  void append(GumboNode* n) {
    n->parent = current();
    n->index_within_parent = kids_.size() - stack_.back().firstChild;
    kids_.push_back(n);
  }

  // Turns pending text into a child of the current node, so it has to run before that node changes
  // or gets another child; insert, pop and comments do so. Text gathered over several calls, as
  // for "a < b", ends up in one node.
  bool flushText() {
    if (text_.empty()) return true;
    auto* n = make<GumboNode>();
    const char* s = copy(text_);
    if (!n || !s) return false;
    n->type = allSpace(text_) ? GUMBO_NODE_WHITESPACE : GUMBO_NODE_TEXT;
    n->v.text.text = s;
    // Points at the decoded copy, not at the page, since references have been replaced and the
    // source text may be longer.
    n->v.text.original_text = {s, text_.size()};
    append(n);
    text_.clear();
    return true;
  }

  // A drawing's or formula's attributes in another namespace go by their local name, as the
  // parsing rules name them; false for one of those the rules may also treat otherwise.
  static bool adjustForeignAttributes(const StartTag& t) {
    static constexpr struct {
      std::string_view prefix;
      GumboAttributeNamespaceEnum ns;
    } kPrefixes[] = {{"xlink:", GUMBO_ATTR_NAMESPACE_XLINK}, {"xml:", GUMBO_ATTR_NAMESPACE_XML},
                     {"xmlns:", GUMBO_ATTR_NAMESPACE_XMLNS}};
    static constexpr std::string_view kAdjusted[] = {"xlink:actuate", "xlink:arcrole", "xlink:href", "xlink:role",
                                                     "xlink:show",    "xlink:title",   "xlink:type", "xml:base", "xml:lang",
                                                     "xml:space",     "xmlns:xlink"};
    for (GumboAttribute* a : t.attributes) {
      std::string_view name = a->name;
      // Keeps its full name and only gains the namespace; it has no prefix to cut.
      if (name == "xmlns") {
        a->attr_namespace = GUMBO_ATTR_NAMESPACE_XMLNS;
        continue;
      }
      if (name.find(':') == std::string_view::npos) continue;
      // Other prefixed names, such as "xlink:foo" or "a:b", stay whole and without a namespace.
      if (std::find(std::begin(kAdjusted), std::end(kAdjusted), name) == std::end(kAdjusted)) {
        if (name.starts_with("xml:") || name.starts_with("xmlns:")) return false;
        continue;
      }
      for (const auto& p : kPrefixes) {
        if (!name.starts_with(p.prefix)) continue;
        // Moves the pointer within the arena copy instead of copying again: "xlink:href" advances
        // by 6 and reads as "href".
        a->name += p.prefix.size();
        a->attr_namespace = p.ns;
        break;
      }
    }
    return true;
  }

  // Null when memory runs out or a foreign attribute is declined; insert() accepts that null and
  // turns it into false, so calls can be nested. `from` is null for elements the page did not
  // write, which then have neither source nor attributes.
  GumboNode* element(GumboTag tag, GumboNamespaceEnum ns, const StartTag* from) {
    if (from && ns != GUMBO_NAMESPACE_HTML && !adjustForeignAttributes(*from)) return nullptr;
    auto* n = make<GumboNode>();
    if (!n) return nullptr;
    n->type = GUMBO_NODE_ELEMENT;
    n->v.element.tag = tag;
    n->v.element.tag_namespace = ns;
    if (from) {
      n->v.element.original_tag = {from->source.data(), from->source.size()};
      if (!from->attributes.empty()) {
        // The parsed tag's own vector is reused for the next tag, so the element needs its own
        // array of pointers; the attributes themselves are shared.
        auto** data = static_cast<void**>(arena_.tryAlloc(from->attributes.size() * sizeof(void*)));
        if (!data) return nullptr;
        std::copy(from->attributes.begin(), from->attributes.end(), data);
        n->v.element.attributes = {data, static_cast<unsigned>(from->attributes.size()),
                                   static_cast<unsigned>(from->attributes.size())};
      }
    }
    return n;
  }

  // Inserts an element at the current place; it becomes the current node unless `leaf`.
  bool insert(GumboNode* n, bool leaf) {
    // Text read so far comes before the new element, so it has to become a node first.
    if (!n || !flushText()) return false;
    append(n);
    if (leaf) return true;
    // A page nested beyond what the full parser is given unflattened is left to it (the stack
    // holds every open element, so it is never shallower than the nesting bound counts).
    if (stack_.size() > static_cast<size_t>(kMaxNesting)) return false;
    // After append, so that kids_.size() points just past the element itself, where its children
    // will start.
    stack_.push_back({n, kids_.size()});
    if (isHtml(n)) ++open_[tagOf(n)];
    return true;
  }

  bool pop() {
    // Must come before the stack entry is read and the children are counted, because it may add a
    // last text child.
    if (!flushText()) return false;
    Open o = stack_.back();
    // With html, head, body and two paragraphs in kids_, body has firstChild 3 and the size is 5,
    // so 2 children are copied. kids_ then shrinks to 3, leaving head and body as the last
    // children of html, whose firstChild is 1.
    size_t count = kids_.size() - o.firstChild;
    GumboVector& children =
        o.node->type == GUMBO_NODE_DOCUMENT ? o.node->v.document.children : o.node->v.element.children;
    if (count > 0) {
      auto** data = static_cast<void**>(arena_.tryAlloc(count * sizeof(void*)));
      if (!data) return false;
      std::copy(kids_.begin() + static_cast<std::ptrdiff_t>(o.firstChild), kids_.end(), data);
      children = {data, static_cast<unsigned>(count), static_cast<unsigned>(count)};
    }
    // Drops the children but keeps the closed element, which sits just before firstChild as a
    // child of its parent.
    kids_.resize(o.firstChild);
    stack_.pop_back();
    if (isHtml(o.node)) --open_[tagOf(o.node)];
    return true;
  }

  // A character reference at in_[pos_] == '&', appended to `out`. References outside the common
  // set, and those the parsing rules read in more than one way, are declined.
  bool reference(std::string& out) {
    // On success pos_ stands after the reference; on failure it has not moved, though by then the
    // page is given up anyway.
    size_t at = pos_ + 1;
    if (at < in_.size() && in_[at] == '#') {
      ++at;
      bool hex = at < in_.size() && (in_[at] == 'x' || in_[at] == 'X');
      if (hex) ++at;
      char32_t v = 0;
      size_t digits = 0;
      // Eight digits keep the value within 32 bits: at most 0xFFFFFFFF in hex and 99999999 in
      // decimal. A ninth digit is then found where the ';' should be, and the reference is
      // declined even if it is only zero padding. "&#x41;" gives 4 * 16 + 1 = 65, an 'A'.
      for (; at < in_.size() && digits < 8; ++at, ++digits) {
        char c = asciiLower(in_[at]);
        if (c >= '0' && c <= '9') v = v * (hex ? 16 : 10) + static_cast<char32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') v = v * 16 + static_cast<char32_t>(c - 'a' + 10);
        else break;
      }
      if (digits == 0 || at >= in_.size() || in_[at] != ';') return false;
      // The parsing rules map many of the numbers from 0x80 to 0x9F to other characters, so these
      // are left to the full parser.
      bool control = (v < 0x20 && v != '\t' && v != '\n' && v != '\f') || (v >= 0x7F && v <= 0x9F);
      // The mask catches the last two code points of every plane: 0x1FFFE & 0xFFFE is 0xFFFE, and
      // so is 0x1FFFF & 0xFFFE.
      bool notCharacter = v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || (v >= 0xFDD0 && v <= 0xFDEF) ||
                          (v & 0xFFFE) == 0xFFFE;
      if (control || notCharacter) return false;
      out += encodeUtf8(v);
      pos_ = at + 1;
      return true;
    }
    // An '&' that begins no reference, as in "a & b", is plain text.
    if (at >= in_.size() || !isAlnum(in_[at])) {
      out += '&';
      ++pos_;
      return true;
    }
    size_t end = at;
    while (end < in_.size() && end - at < 16 && isAlnum(in_[end])) ++end;
    // A name without its semicolon, such as "&copy 2020" or the "&T" of "AT&T", may or may not be
    // a reference depending on the name and place, so it is declined.
    if (end >= in_.size() || in_[end] != ';') return false;
    std::string_view name = in_.substr(at, end - at);
    auto e = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                              [](const Entity& x, std::string_view n) { return x.name < n; });
    if (e == std::end(kEntities) || e->name != name) return false;
    out += encodeUtf8(e->ch);
    pos_ = end + 1;
    return true;
  }

  // Text up to the next tag, into the pending text of the current node where the current node
  // takes text.
  bool characters() {
    // Remembered because text_ may already hold earlier text of the same node; the checks at the
    // end concern only what this call adds.
    size_t before = text_.size();
    bool dropNewline = dropNewline_;
    dropNewline_ = false;
    // dropNewline_ is already cleared here, so of two line breaks after <pre> only the first is
    // lost. Carriage returns need no case, as plainInput refuses them.
    if (dropNewline && in_[pos_] == '\n') {
      ++pos_;  // what follows is read as any text
      return true;
    }
    // A line break written as a number would be dropped too.
    if (dropNewline && in_.substr(pos_).starts_with("&#")) return false;
    size_t start = pos_;
    // Without this step the loop below would stop at once on the same '<' and pos_ would never
    // advance.
    if (in_[pos_] == '<') ++pos_;  // a '<' that starts no tag is text
    while (true) {
      while (pos_ < in_.size() && in_[pos_] != '<' && in_[pos_] != '&') ++pos_;
      text_.append(in_, start, pos_ - start);
      if (pos_ >= in_.size() || in_[pos_] == '<') break;
      if (!reference(text_)) return false;
      start = pos_;
    }
    std::string_view added = std::string_view(text_).substr(before);
    switch (phase_) {
      case Phase::BeforeHtml: case Phase::BeforeHead:
        if (!allSpace(added)) return false;
        text_.resize(before);  // ignored there
        return true;
      case Phase::InBody:
        // Text other than white space directly in a table would be moved in front of it, and in a
        // colgroup it would close the colgroup. White space stays where it is.
        if ((currentIn(kTableContext) || currentIs(GUMBO_TAG_COLGROUP)) && !allSpace(added)) return false;
        return true;
      // In and after the head and after the body, white space is kept as a child of the current
      // node, and other text is declined because it would open or reopen the body.
      default:
        return allSpace(added);
    }
  }

  // Leaves pos_ just past the '>'. False when the input ends inside the tag, or when a slash is
  // not directly followed by '>'.
  bool readStartTag(StartTag& t) {
    size_t begin = pos_++;
    t.name.clear();
    t.attributes.clear();
    t.selfClosing = false;
    while (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>')
      t.name += asciiLower(in_[pos_++]);
    while (true) {
      while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
      if (pos_ >= in_.size()) return false;
      char c = in_[pos_];
      if (c == '>') {
        ++pos_;
        break;
      }
      if (c == '/') {
        if (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>') return false;
        t.selfClosing = true;
        pos_ += 2;
        break;
      }
      if (!readAttribute(t)) return false;
    }
    // Names Gumbo does not know, such as custom elements, become GUMBO_TAG_UNKNOWN; endTag then
    // compares the written names.
    t.tag = gumbo_tagn_enum(t.name.data(), static_cast<unsigned>(t.name.size()));
    t.source = in_.substr(begin, pos_ - begin);
    return true;
  }

  // Name and value are gathered in the scratch strings and reach the arena only if the attribute
  // is kept. An attribute without '=' gets an empty value.
  bool readAttribute(StartTag& t) {
    std::string& name = scratchName_;
    name.clear();
    while (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>' && in_[pos_] != '=') {
      char c = in_[pos_++];
      if (c == '"' || c == '\'' || c == '<') return false;
      name += asciiLower(c);
    }
    if (name.empty()) return false;  // "=" where a name belongs
    // The space after a name may lead to '=' or to the next attribute. If no '=' follows, the
    // position goes back and the caller skips the space itself.
    size_t save = pos_;
    while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
    std::string& value = scratchValue_;
    value.clear();
    if (pos_ < in_.size() && in_[pos_] == '=') {
      ++pos_;
      while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
      if (pos_ >= in_.size()) return false;
      char quote = in_[pos_];
      if (quote == '"' || quote == '\'') {
        ++pos_;
        while (true) {
          size_t start = pos_;
          while (pos_ < in_.size() && in_[pos_] != quote && in_[pos_] != '&') ++pos_;
          value.append(in_, start, pos_ - start);
          if (pos_ >= in_.size()) return false;
          if (in_[pos_] == quote) break;
          if (!reference(value)) return false;
        }
        ++pos_;
        // The next attribute must be set apart by a space.
        if (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != '>' && in_[pos_] != '/') return false;
      } else {
        // A slash belongs to an unquoted value, so "<a href=x/>" has the value "x/" and is not
        // self-closing.
        while (pos_ < in_.size() && !isSpace(in_[pos_]) && in_[pos_] != '>') {
          char c = in_[pos_];
          if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`') return false;
          if (c == '&') {
            if (!reference(value)) return false;
          } else {
            value += c;
            ++pos_;
          }
        }
      }
    } else {
      pos_ = save;
    }
    // The first occurrence wins, as in the parsing rules, and leaving here spends no arena memory
    // on the repeat.
    for (const GumboAttribute* a : t.attributes)
      if (name == a->name) return true;  // a repeated attribute is dropped
    auto* a = make<GumboAttribute>();
    const char* n = copy(name);
    const char* v = copy(value);
    if (!a || !n || !v) return false;
    a->attr_namespace = GUMBO_ATTR_NAMESPACE_NONE;
    a->name = n;
    a->value = v;
    t.attributes.push_back(a);
    return true;
  }

  // The content of a raw-text or escapable-text element, up to its end tag, which is consumed.
  bool elementText(const StartTag& t, bool escapable) {
    // insertHtml returns through this method before it sets dropNewline_, so a textarea handles
    // its first line break here.
    if (t.tag == GUMBO_TAG_TEXTAREA && pos_ < in_.size() && in_[pos_] == '\n') ++pos_;
    else if (t.tag == GUMBO_TAG_TEXTAREA && in_.substr(pos_).starts_with("&#")) return false;
    size_t end = pos_;
    while (true) {
      end = in_.find("</", end);
      if (end == std::string_view::npos) return false;
      size_t after = end + 2 + t.name.size();
      // The character after the name must end it, so "</titles>" does not close a title. Requiring
      // one such character also keeps the access within the input.
      if (after < in_.size() && equalsIgnoringCase(in_.substr(end + 2, t.name.size()), t.name) &&
          (isSpace(in_[after]) || in_[after] == '/' || in_[after] == '>'))
        break;
      end += 2;
    }
    std::string_view content = in_.substr(pos_, end - pos_);
    // Inside "<!--" a script can enter states in which "</script>" does not end it.
    if (t.tag == GUMBO_TAG_SCRIPT && content.find("<!--") != std::string_view::npos) return false;
    if (escapable) {
      while (pos_ < end) {
        size_t amp = in_.find('&', pos_);
        // A reference beyond the end tag belongs to later content, so the text piece is cut at the
        // end tag.
        if (amp == std::string_view::npos || amp > end) amp = end;
        text_.append(in_, pos_, amp - pos_);
        pos_ = amp;
        if (pos_ < end && !reference(text_)) return false;
      }
      if (pos_ != end) return false;
    } else {
      text_.append(content);
    }
    pos_ = end + 2 + t.name.size();
    while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
    if (pos_ >= in_.size() || in_[pos_] != '>') return false;
    ++pos_;
    // Closes the element that insertHtml has just opened, and turns the gathered text into its
    // only child. Empty content leaves it without children.
    return pop();
  }

  // An HTML element from `t` at the current place, with its content when that is text.
  bool insertHtml(const StartTag& t) {
    // Only the tag decides this. The slash in "<div/>" has no effect on an HTML element, so that
    // div stays open.
    bool leaf = kVoid(t.tag);
    if (!insert(element(t.tag, GUMBO_NAMESPACE_HTML, &t), leaf)) return false;
    if (kRawText(t.tag)) return elementText(t, false);
    if (kEscapableText(t.tag)) return elementText(t, true);
    // Holds only until the next token; start tags, end tags, comments and text each clear it
    // first.
    dropNewline_ = kDropsFirstNewline(t.tag);
    return true;
  }

  bool startTag() {
    dropNewline_ = false;
    // One StartTag is reused for the whole page, so its buffers keep their capacity. It stays
    // valid until the next start tag is read, which covers its use for raw text.
    StartTag& t = tag_;
    if (!readStartTag(t)) return false;
    switch (phase_) {
      case Phase::BeforeHtml:
        // Without a doctype the page would be in quirks mode, where the rules differ.
        if (t.tag != GUMBO_TAG_HTML || !doctype_) return false;
        html_ = element(GUMBO_TAG_HTML, GUMBO_NAMESPACE_HTML, &t);
        phase_ = Phase::BeforeHead;
        return insert(html_, false);
      case Phase::BeforeHead:
        if (t.tag != GUMBO_TAG_HEAD) return false;
        phase_ = Phase::InHead;
        return insertHtml(t);
      case Phase::InHead:
        switch (t.tag) {
          case GUMBO_TAG_TITLE: case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT:
          case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_BASE:
            return insertHtml(t);
          default:
            return false;
        }
      case Phase::AfterHead:
        if (t.tag != GUMBO_TAG_BODY) return false;
        phase_ = Phase::InBody;
        return insertHtml(t);
      case Phase::InBody:
        // Decided by the current node: inside a drawing or formula, names and slashes follow the
        // foreign rules.
        return isHtml(current()) ? startTagInBody(t) : startTagInForeign(t);
      default:
        return false;
    }
  }

  bool startTagInForeign(const StartTag& t) {
    GumboNode* c = current();
    GumboNamespaceEnum ns = c->v.element.tag_namespace;
    if (kLeavesForeign(t.tag)) return false;
    if ((ns == GUMBO_NAMESPACE_SVG && kSvgIntegration(tagOf(c))) ||
        (ns == GUMBO_NAMESPACE_MATHML && kMathIntegration(tagOf(c))))
      return false;
    // The child inherits the namespace of its parent, and here a slash does close the element:
    // "<g/>" becomes a leaf.
    return insert(element(t.tag, ns, &t), t.selfClosing);
  }

  // Opens the table parts that the rules imply between the current node and a row or a cell.
  bool impliedTablePart(GumboTag tag) { return insert(element(tag, GUMBO_NAMESPACE_HTML, nullptr), false); }

  // Used while the current node is a table, section or row. A part that does not fit there would
  // first have to close something, such as a row still open when the next one starts, and is
  // declined.
  bool startTagInTable(const StartTag& t) {
    switch (t.tag) {
      case GUMBO_TAG_CAPTION: case GUMBO_TAG_COLGROUP: case GUMBO_TAG_TBODY: case GUMBO_TAG_THEAD:
      case GUMBO_TAG_TFOOT:
        return currentIs(GUMBO_TAG_TABLE) && insertHtml(t);
      case GUMBO_TAG_TR:
        if (currentIs(GUMBO_TAG_TABLE) && !impliedTablePart(GUMBO_TAG_TBODY)) return false;
        return currentIn(kTableSections) && insertHtml(t);
      case GUMBO_TAG_TD: case GUMBO_TAG_TH:
        // Each step changes the current node that the next one tests, so the order matters:
        // "<table><td>" inserts tbody, then tr, then the cell.
        if (currentIs(GUMBO_TAG_TABLE) && !impliedTablePart(GUMBO_TAG_TBODY)) return false;
        if (currentIn(kTableSections) && !impliedTablePart(GUMBO_TAG_TR)) return false;
        return currentIs(GUMBO_TAG_TR) && insertHtml(t);
      case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE:
        return insertHtml(t);
      default:
        return false;  // moved out of the table or dropped
    }
  }

  bool startTagInBody(const StartTag& t) {
    GumboTag tag = t.tag;
    // The table and colgroup tests must come before kDeclinedInBody, which lists the table parts
    // and col; after it, every table with rows would be declined.
    if (currentIn(kTableContext)) return startTagInTable(t);
    if (currentIs(GUMBO_TAG_COLGROUP)) return tag == GUMBO_TAG_COL && insertHtml(t);
    // A select admits only options and groups here. A second option needs the first to be closed
    // in writing, because the implied closing is not carried out.
    if (isOpen(GUMBO_TAG_SELECT)) {
      if (tag == GUMBO_TAG_OPTION) return !currentIs(GUMBO_TAG_OPTION) && insertHtml(t);
      if (tag == GUMBO_TAG_OPTGROUP)
        return !currentIs(GUMBO_TAG_OPTION) && !currentIs(GUMBO_TAG_OPTGROUP) && insertHtml(t);
      return false;
    }
    if (kDeclinedInBody(tag)) return false;
    // The rules would close the paragraph first. That is declined rather than imitated, so
    // "<p>a<div>" goes to the full parser.
    if (kClosesParagraph(tag) && isOpen(GUMBO_TAG_P)) return false;
    if (kHeadings(tag) && currentIn(kHeadings)) return false;
    if (kRuby(tag) && currentIn(kImpliedEnd)) return false;
    switch (tag) {
      case GUMBO_TAG_LI:
        if (!noOpenItem({GUMBO_TAG_LI})) return false;
        break;
      case GUMBO_TAG_DD: case GUMBO_TAG_DT:
        if (!noOpenItem({GUMBO_TAG_DD, GUMBO_TAG_DT})) return false;
        break;
      // A second one inside the first is ignored, or makes the rules close the first, so nesting
      // them is declined.
      case GUMBO_TAG_FORM: case GUMBO_TAG_BUTTON: case GUMBO_TAG_A: case GUMBO_TAG_NOBR:
      case GUMBO_TAG_SELECT:
        if (isOpen(tag)) return false;
        break;
      case GUMBO_TAG_OPTION: case GUMBO_TAG_OPTGROUP:
        if (currentIs(GUMBO_TAG_OPTION)) return false;
        break;
      case GUMBO_TAG_SVG:
        // insertHtml would make this an HTML element and ignore the slash, so the foreign roots
        // are inserted directly.
        return insert(element(tag, GUMBO_NAMESPACE_SVG, &t), t.selfClosing);
      case GUMBO_TAG_MATH:
        return insert(element(tag, GUMBO_NAMESPACE_MATHML, &t), t.selfClosing);
      default:
        break;
    }
    return insertHtml(t);
  }

  // True when a new list item (or definition part) would close no open one.
  bool noOpenItem(std::initializer_list<GumboTag> items) const {
    // Walks from the innermost element outwards and leaves out index 0, the document.
    // "<ul><li><ul><li>" stops at the inner ul and is fine; "<li><div><li>" passes the div, meets
    // the open li and is declined.
    for (size_t i = stack_.size(); i-- > 1;) {
      const GumboNode* n = stack_[i].node;
      if (!isHtml(n)) continue;
      if (std::find(items.begin(), items.end(), tagOf(n)) != items.end()) return false;
      if (kItemSearchStops(tagOf(n))) return true;
    }
    return true;
  }

  // Accepts an end tag only when it closes the current node, apart from the table parts below.
  // Misnested pairs such as "<b><i></b>" are therefore declined, and no formatting elements need
  // to be reopened later.
  bool endTag() {
    dropNewline_ = false;
    size_t at = pos_ + 2;
    std::string& name = scratchName_;
    name.clear();
    while (at < in_.size() && !isSpace(in_[at]) && in_[at] != '/' && in_[at] != '>') name += asciiLower(in_[at++]);
    const size_t nameEnd = at;
    while (at < in_.size() && isSpace(in_[at])) ++at;
    // Attributes or a slash in an end tag also fail here, since only white space may stand before
    // the '>'.
    if (name.empty() || at >= in_.size() || in_[at] != '>') return false;
    pos_ = at + 1;
    GumboTag tag = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size()));
    switch (phase_) {
      case Phase::InHead:
        if (tag != GUMBO_TAG_HEAD || !currentIs(GUMBO_TAG_HEAD)) return false;
        phase_ = Phase::AfterHead;
        return pop();
      case Phase::InBody:
        break;
      case Phase::AfterBody:
        if (tag != GUMBO_TAG_HTML) return false;
        phase_ = Phase::AfterAfterBody;
        return true;
      default:
        return false;
    }
    GumboNode* c = current();
    // The full parser does not match a foreign element's end tag with a space before its '>'.
    if (!isHtml(c)) return at == nameEnd && equalsIgnoringCase(nameOf(c), name) && pop();
    if (tag == GUMBO_TAG_BODY) {
      if (!currentIs(GUMBO_TAG_BODY)) return false;
      phase_ = Phase::AfterBody;  // the body stays open for the white space that follows
      return true;
    }
    // Table parts the end of a table, section or row closes with it.
    if (tag == GUMBO_TAG_TABLE || kTableSections(tag) || tag == GUMBO_TAG_TR) {
      // Works outwards from the innermost part: for "<table><tr><td>x</table>" it pops the cell,
      // the row and the implied tbody, and the table itself is popped at the end. An element still
      // open inside the cell stops all three steps, and the match below then fails.
      if (currentIn(kCells) && !pop()) return false;
      if (tag != GUMBO_TAG_TR && currentIs(GUMBO_TAG_TR) && !pop()) return false;
      if (tag == GUMBO_TAG_TABLE && currentIn(kTableSections) && !pop()) return false;
    }
    if (tagOf(c = current()) != tag || !isHtml(c)) return false;
    // All unknown elements share one tag, so without the names "</my-b>" would close "<my-a>".
    if (tag == GUMBO_TAG_UNKNOWN && !equalsIgnoringCase(nameOf(c), name)) return false;
    if (tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_BODY) return false;
    if (tag == GUMBO_TAG_FORM) {
      // The full parser takes a form off the stack before it places the text read last, which
      // so lands after the form; the same here.
      std::string last = std::move(text_);
      text_.clear();
      if (!pop()) return false;
      text_ = std::move(last);
      return true;
    }
    return pop();
  }

  // Handles comments and the doctype; anything else that starts with "<!", such as a CDATA
  // section, is declined.
  bool markupDeclaration() {
    dropNewline_ = false;
    std::string_view rest = in_.substr(pos_);
    if (rest.starts_with("<!--")) {
      size_t end = in_.find("-->", pos_ + 4);
      // The rules end "<!-->" and "<!--->" at once as empty comments, whereas the search for "-->"
      // would run on to a later one.
      if (end == std::string_view::npos || rest.starts_with("<!-->") || rest.starts_with("<!--->")) return false;
      std::string_view content = in_.substr(pos_ + 4, end - pos_ - 4);
      // "--!>" also ends a comment under the rules, so the content found here would be too long.
      if (content.find("--!>") != std::string_view::npos) return false;
      pos_ = end + 3;
      // After the body a comment belongs to the html element or the document, not the current node.
      if (phase_ == Phase::AfterBody || phase_ == Phase::AfterAfterBody) return false;
      auto* n = make<GumboNode>();
      const char* s = copy(content);
      // Text read before the comment has to become a node first to keep the order of children.
      if (!n || !s || !flushText()) return false;
      n->type = GUMBO_NODE_COMMENT;
      n->v.text.text = s;
      n->v.text.original_text = {s, content.size()};
      append(n);
      return true;
    }
    constexpr std::string_view kDoctype = "<!doctype";
    // Accepted once, and only before the html element; white space and comments may come before
    // it.
    if (phase_ != Phase::BeforeHtml || doctype_ || !equalsIgnoringCase(rest.substr(0, kDoctype.size()), kDoctype))
      return false;
    size_t at = pos_ + kDoctype.size();
    size_t spaceFrom = at;
    while (at < in_.size() && isSpace(in_[at])) ++at;
    if (at == spaceFrom || !equalsIgnoringCase(in_.substr(at, 4), "html")) return false;
    at += 4;
    while (at < in_.size() && isSpace(in_[at])) ++at;
    // Anything after the name, such as a public identifier, could select another quirks mode and
    // is declined.
    if (at >= in_.size() || in_[at] != '>') return false;
    pos_ = at + 1;
    doctype_ = true;
    return true;
  }

  // Only a view: the input has to stay in place, as the source spans of the elements point into
  // it.
  std::string_view in_;
  HtmlParseArena& arena_;
  size_t pos_ = 0;
  Phase phase_ = Phase::BeforeHtml;
  bool doctype_ = false;
  bool dropNewline_ = false;  // the next line break is not content (right after pre, listing)
  GumboNode* html_ = nullptr;
  // The first entry is the document; the last is the current node.
  std::vector<Open> stack_;
  std::vector<void*> kids_;  // the children of every open element, innermost last
  // Changed only by insert and pop, which must treat the same elements alike or isOpen would
  // drift.
  std::array<int, GUMBO_TAG_LAST + 1> open_{};  // open HTML elements by tag
  std::string text_;  // text not yet made a node, for the current node
  StartTag tag_;
  // Shared by attributes and end tags to save allocations; their content is good only until the
  // next one is read.
  std::string scratchName_, scratchValue_;
};

// Characters the full parser replaces (a NUL, a carriage return, control characters, characters
// that are not characters, a sequence that is not UTF-8) leave the page to it.
bool plainInput(std::string_view html) {
  // Runs over the whole page before any node is made, and the Builder relies on it. Tab, line feed
  // and form feed are the control characters let through.
  for (size_t i = 0; i < html.size();) {
    auto c = static_cast<unsigned char>(html[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\f') || c == 0x7F) return false;
      ++i;
      continue;
    }
    Rune r = decodeRune(html, i);
    // The same ranges that reference() refuses when written as numbers, here for characters that
    // stand in the page directly.
    if (!r.valid || (r.ch >= 0x80 && r.ch <= 0x9F) || (r.ch >= 0xFDD0 && r.ch <= 0xFDEF) || (r.ch & 0xFFFE) == 0xFFFE)
      return false;
    i += r.size;
  }
  return true;
}

}  // namespace

// Null means that the page was declined or that the arena had no room; the two cannot be told
// apart here. What was allocated before a failure stays in the arena.
GumboOutput* parseWellFormedHtml(std::string_view html, HtmlParseArena& arena) {
  if (!plainInput(html)) return nullptr;
  return Builder(html, arena).run();
}

}  // namespace rvl::md

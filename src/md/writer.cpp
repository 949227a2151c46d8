#include "md/writer.h"

#include <algorithm>
#include <array>

#include "util/ascii_case.h"

namespace rvl::md {
namespace {

// How a text byte is written: as is, always escaped, escaped at the start of a line only, or
// looked at more closely.
enum CharClass : unsigned char { kPlain, kEscape, kLineStart, kAmp, kDigit, kListDelim, kSpace, kNbspLead };

constexpr std::array<unsigned char, 256> makeClasses() {
  std::array<unsigned char, 256> t{};
  for (char c : std::string_view("\\`*_[]<>#~|")) t[static_cast<unsigned char>(c)] = kEscape;
  for (char c : std::string_view("-+=")) t[static_cast<unsigned char>(c)] = kLineStart;
  t['&'] = kAmp;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = kDigit;
  t['.'] = kListDelim;
  t[')'] = kListDelim;
  for (char c : std::string_view(" \t\n\r\f")) t[static_cast<unsigned char>(c)] = kSpace;
  t[0xC2] = kNbspLead;
  return t;
}
constexpr auto kClass = makeClasses();

bool isPunct(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}
// Letters, digits and every byte of a non-ASCII character: what makes a delimiter "intraword".
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(char c) { return static_cast<unsigned char>(c) >= 0x80 || isAlnum(c); }

}  // namespace

bool looksLikeEntity(std::string_view s, size_t amp) {
  size_t j = amp + 1;
  while (j < s.size() && j - amp <= 32 && (isAlnum(s[j]) || s[j] == '#')) ++j;
  return j > amp + 1 && j < s.size() && s[j] == ';';
}

namespace {

// A no-break space collapses like a space: kept, it would reach an old browser as two bytes of
// non-ASCII garbage.
bool isNbsp(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) == 0xC2 && i + 1 < s.size() &&
         static_cast<unsigned char>(s[i + 1]) == 0xA0;
}

}  // namespace

Writer::Writer(size_t expectedSize) {
  out_.reserve(expectedSize);
  containers_.push_back({});  // the document itself
}

std::string Writer::take() {
  closeEmittedSpans();
  if (!out_.empty()) out_ += '\n';
  return std::move(out_);
}

void Writer::blockBreak(int lines) {
  if (inlineOnly_ > 0) {
    space_ = true;
    return;
  }
  closeEmittedSpans();
  hardBreaks_ = 0;
  space_ = false;
  closerNeedsSpace_ = false;
  lineOpen_ = false;
  if (containers_.back().hasContent) pendingLines_ = std::max(pendingLines_, lines);
}

void Writer::itemBreak() {
  if (inlineOnly_ > 0) {
    space_ = true;
    return;
  }
  blockBreak(1);
  if (containers_.back().hasContent) pendingLines_ = forceBlank_ ? 2 : 1;
}

void Writer::requireBlankLine() {
  blockBreak(2);
  forceBlank_ = true;
}

void Writer::pushContainer(std::string marker, std::string indent, bool listItem) {
  containers_.push_back({std::move(marker), std::move(indent), listItem});
}

void Writer::popContainer() {
  if (containers_.size() > 1) containers_.pop_back();
}

bool Writer::taskMarker(bool checked) {
  if (inlineOnly_ > 0 || !containers_.back().listItem || containers_.back().markerUsed) return false;
  openLine();
  out_ += checked ? "[x]" : "[ ]";
  digitsOnly_ = false;
  space_ = true;
  return true;
}

void Writer::setLead(std::string_view lead) { lead_ = lead; }

void Writer::appendPrefix(bool blankLine) {
  if (blankLine) {
    // A blank line belongs to the containers that have begun; it keeps a quote's ">" but no
    // trailing blanks, and never spends a list item's marker.
    size_t start = out_.size();
    for (size_t i = 1; i < containers_.size() && containers_[i].markerUsed; ++i) out_ += containers_[i].indent;
    while (out_.size() > start && out_.back() == ' ') out_.pop_back();
    return;
  }
  for (size_t i = 1; i < containers_.size(); ++i) {
    Container& c = containers_[i];
    out_ += c.markerUsed ? c.indent : c.marker;
    c.markerUsed = true;
  }
}

std::string Writer::continuationPrefix() const {
  std::string p;
  for (size_t i = 1; i < containers_.size(); ++i) p += containers_[i].indent;
  return p;
}

void Writer::openLine() {
  int lines = out_.empty() ? 0 : std::max(pendingLines_, 1);
  for (int i = 0; i < lines; ++i) {
    out_ += '\n';
    if (i + 1 < lines) appendPrefix(true);
  }
  appendPrefix(false);
  out_ += lead_;
  for (Container& c : containers_) c.hasContent = true;
  pendingLines_ = 0;
  forceBlank_ = false;
  lineOpen_ = true;
  lineStart_ = out_.size();
  digitsOnly_ = true;
  space_ = false;
  closerNeedsSpace_ = false;
}

void Writer::startWord() {
  wordStart_ = out_.size();
  wordIsUrl_ = false;
  wordEscaped_ = false;
  autolinkFrom_ = std::string::npos;
  tokenEnd_ = std::string::npos;
}

namespace {

bool startsWithWww(std::string_view s) {
  return s.size() >= 4 && (s[0] | 0x20) == 'w' && (s[1] | 0x20) == 'w' && (s[2] | 0x20) == 'w' && s[3] == '.';
}

// Where in `word` the autolink extension will start a link: a scheme it knows that no letter
// runs into (it reads every letter before "://" as the scheme), or "www." at the word's start or
// after an opening delimiter; npos when it will not.
size_t autolinkStart(std::string_view word) {
  for (size_t i = 0; i < word.size(); ++i) {
    std::string_view rest = word.substr(i);
    bool afterLetter = i > 0 && ((word[i - 1] | 0x20) >= 'a' && (word[i - 1] | 0x20) <= 'z');
    if (!afterLetter && (startsWithIgnoringCase(rest, "http://") || startsWithIgnoringCase(rest, "https://") ||
                         startsWithIgnoringCase(rest, "ftp://"))) {
      return i;
    }
    bool wordEdge = i == 0 || std::string_view("*_~(").find(word[i - 1]) != std::string_view::npos;
    if (wordEdge && startsWithWww(rest)) return i;
  }
  return std::string_view::npos;
}

// Whether `word` holds an e-mail address from `from` on, as the autolink extension finds one: an
// '@' with a letter, digit or one of ".+-_" before it. What follows the '@' is not looked at, since
// a field's token written right after "me@example." would complete the domain.
bool hasMailAt(std::string_view word, size_t from) {
  for (size_t at = word.find('@', std::max<size_t>(from, 1)); at != std::string_view::npos; at = word.find('@', at + 1)) {
    char before = word[at - 1];
    if (isAlnum(before) || std::string_view(".+-_").find(before) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// The autolink extension takes an address from the raw Markdown, backslashes and all, so an
// escaped "_" would reach the link and its text as "\_". Inside the address these characters
// cannot open emphasis or a link (the extension has taken them first), so they stand unescaped.
void Writer::unescapeAutolink() {
  if (autolinkFrom_ == std::string::npos) {
    size_t at = autolinkStart(std::string_view(out_).substr(wordStart_));
    if (at == std::string_view::npos) return;
    autolinkFrom_ = wordStart_ + at;
  }
  size_t w = autolinkFrom_;
  for (size_t r = autolinkFrom_; r < out_.size(); ++r) {
    if (out_[r] == '\\' && r + 1 < out_.size()) {
      if (std::string_view("_*[]#~").find(out_[r + 1]) == std::string_view::npos) out_[w++] = out_[r];
      ++r;  // the escaped character itself; a doubled backslash stays doubled
    }
    out_[w++] = out_[r];
  }
  out_.resize(w);
  autolinkFrom_ = out_.size();
}

// Called after text was written from `from` on: notes whether the word it belongs to reads as
// an address. Only the new part (and the two bytes before it) is searched, so a word that
// arrives in many small pieces is still read once.
void Writer::noteWord(size_t from) {
  // The extension reads an e-mail address backwards from its '@' over letters and digits, so a
  // token right before one would be taken into the link: a space keeps them apart.
  if (tokenEnd_ != std::string::npos && hasMailAt(out_, std::max(tokenEnd_, from))) {
    out_.insert(tokenEnd_, 1, ' ');
    wordStart_ = tokenEnd_ + 1;
    tokenEnd_ = std::string::npos;
    wordIsUrl_ = false;
    autolinkFrom_ = std::string::npos;
    from = wordStart_;
  }
  if (!wordIsUrl_) {
    size_t b = std::max(wordStart_, from >= 2 ? from - 2 : 0);
    std::string_view word = std::string_view(out_).substr(wordStart_);
    wordIsUrl_ = std::string_view(out_).substr(b).find("://") != std::string_view::npos || startsWithWww(word) ||
                 hasMailAt(word, b - wordStart_);
  }
  if (wordEscaped_) unescapeAutolink();
  if (wordIsUrl_) {
    urlEnd_ = out_.size();
    urlEndIsCloser_ = false;
  }
}

void Writer::beginContent(char first, bool markup) {
  size_t before = out_.size();
  bool newLine = !lineOpen_;
  if (!lineOpen_) {
    openLine();
    hardBreaks_ = 0;  // a break before any content shows nothing in a browser either
  } else if (hardBreaks_ > 0 && !lineEmpty()) {
    std::string prefix = continuationPrefix();
    for (; hardBreaks_ > 0; --hardBreaks_) {
      out_ += "\\\n";
      out_ += prefix;
    }
    lineStart_ = out_.size();
    digitsOnly_ = true;
    space_ = false;
    closerNeedsSpace_ = false;
  }
  hardBreaks_ = 0;
  bool openers = emittedSpans_ < spans_.size();
  char next = openers ? spans_[emittedSpans_].opener[0] : first;
  if (space_ && !lineEmpty()) {
    out_ += ' ';
  } else if (closerNeedsSpace_ && isWordChar(next)) {
    // "**(x)**y" would not close the emphasis; "**(x)** y" does.
    out_ += ' ';
  } else if (!lineEmpty() && out_.size() == urlEnd_ &&
             (markup || openers || (urlEndIsCloser_ && isWordChar(next)))) {
    out_ += ' ';
  }
  space_ = false;
  closerNeedsSpace_ = false;
  if (openers) flushOpeners(first);
  if (newLine || out_.size() != before) startWord();
}

void Writer::flushOpeners(char first) {
  for (size_t i = emittedSpans_; i < spans_.size(); ++i) {
    Span& s = spans_[i];
    s.used = true;
    if (s.flanking && !lineEmpty() && out_.back() == s.opener[0]) {
      // Right after a closer of the same kind the two runs would merge into one.
      out_ += ' ';
    } else if (s.flanking && !out_.empty() && !lineEmpty() && isWordChar(out_.back())) {
      // The character after this delimiter run decides whether it may open: find it.
      char d = s.opener[0];
      char after = first;
      for (size_t j = i + 1; j < spans_.size(); ++j) {
        if (spans_[j].opener[0] != d) {
          after = spans_[j].opener[0];
          break;
        }
      }
      if (isPunct(after)) out_ += ' ';
    }
    out_ += s.opener;
  }
  emittedSpans_ = spans_.size();
  digitsOnly_ = false;
}

void Writer::closeEmittedSpans() {
  while (emittedSpans_ > 0) {
    --emittedSpans_;
    out_ += spans_[emittedSpans_].closer;
  }
  closerNeedsSpace_ = false;
  startWord();
}

void Writer::suspendSpans() {
  closeEmittedSpans();
  space_ = false;
}

void Writer::text(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (kClass[c] == kSpace) {
      space_ = true;
      ++i;
      continue;
    }
    if (isNbsp(s, i)) {
      space_ = true;
      i += 2;
      continue;
    }
    beginContent(kClass[c] == kEscape ? '\\' : s[i], false);
    size_t from = out_.size();
    // One word: everything up to the next white space.
    while (i < n) {
      size_t run = i;
      while (run < n && kClass[static_cast<unsigned char>(s[run])] == kPlain) ++run;
      if (run > i) {
        out_.append(s.data() + i, run - i);
        digitsOnly_ = false;
        i = run;
      }
      if (i >= n) break;
      char ch = s[i];
      unsigned char cls = kClass[static_cast<unsigned char>(ch)];
      if (cls == kSpace || (cls == kNbspLead && isNbsp(s, i))) break;
      switch (cls) {
        case kEscape:
          out_ += '\\';
          wordEscaped_ = true;
          break;
        case kLineStart:
          if (lineEmpty()) out_ += '\\';
          break;
        case kAmp:
          // "&copy;" or "&#42;" in text would be read back as an entity.
          if (looksLikeEntity(s, i)) out_ += '\\';
          break;
        case kListDelim:
          if (digitsOnly_ && !lineEmpty()) out_ += '\\';
          break;
        default:
          break;
      }
      out_ += ch;
      if (cls != kDigit) digitsOnly_ = false;
      ++i;
    }
    noteWord(from);
  }
}

void Writer::hardBreak() {
  if (inlineOnly_ > 0) {
    space_ = true;
    return;
  }
  if (lineOpen_) ++hardBreaks_;
}

void Writer::content(std::string_view markdown) {
  if (markdown.empty()) return;
  beginContent(markdown[0], true);
  out_ += markdown;
  digitsOnly_ = false;
  // Content that ends in a letter or digit (a placeholder token) runs on into the text after it,
  // as the autolink extension reads it.
  if (isWordChar(markdown.back())) {
    tokenEnd_ = out_.size();
  } else {
    startWord();
  }
}

void Writer::inlineCode(std::string_view code, bool inTable) {
  size_t b = 0, e = code.size();
  while (b < e && code[b] == ' ') ++b;
  while (e > b && code[e - 1] == ' ') --e;
  if (b > 0) space_ = true;
  if (b == e) return;
  std::string_view body = code.substr(b, e - b);
  size_t longest = 0, run = 0;
  for (char c : body) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(longest + 1, '`');
  beginContent('`', true);
  out_ += fence;
  bool pad = body.front() == '`' || body.back() == '`';
  if (pad) out_ += ' ';
  for (char c : body) {
    // Table rows are split at pipes before code spans are seen, even inside the backticks.
    if (c == '|' && inTable) out_ += '\\';
    out_ += c;
  }
  if (pad) out_ += ' ';
  out_ += fence;
  digitsOnly_ = false;
  startWord();
  if (e < code.size()) space_ = true;
}

void Writer::openSpan(std::string opener, std::string closer, bool flanking) {
  spans_.push_back({std::move(opener), std::move(closer), flanking});
}

void Writer::closeSpan() {
  if (spans_.empty()) return;
  if (emittedSpans_ == spans_.size()) {
    const Span& s = spans_.back();
    char before = out_.back();
    if (s.flanking && before != s.closer[0]) closerNeedsSpace_ = isPunct(before);
    bool afterUrl = out_.size() == urlEnd_;
    out_ += s.closer;
    --emittedSpans_;
    startWord();
    if (afterUrl) {
      urlEnd_ = out_.size();
      urlEndIsCloser_ = true;
    }
  }
  spans_.pop_back();
}

void Writer::codeBlock(std::string_view code, std::string_view info) {
  size_t longest = 0, run = 0;
  for (char c : code) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  std::string fence(std::max<size_t>(3, longest + 1), '`');
  while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  blockBreak(2);
  openLine();
  out_ += fence;
  out_ += info;
  size_t pos = 0;
  while (pos <= code.size() && !code.empty()) {
    size_t nl = code.find('\n', pos);
    std::string_view line = code.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    out_ += '\n';
    if (line.empty()) {
      appendPrefix(true);
    } else {
      appendPrefix(false);
      out_ += line;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  out_ += '\n';
  appendPrefix(false);
  out_ += fence;
  lineOpen_ = false;
  blockBreak(2);
}

void Writer::rule() {
  if (inlineOnly_ > 0) {
    space_ = true;
    return;
  }
  blockBreak(2);
  // As the first line of a "- " item, "---" would be read as a rule ending the list.
  bool firstOfItem = containers_.size() > 1 && !containers_.back().markerUsed;
  openLine();
  out_ += firstOfItem ? "___" : "---";
  lineOpen_ = false;
  blockBreak(2);
}

void Writer::structural(std::string_view s) {
  if (!lineOpen_) openLine();
  out_ += s;
  lineStart_ = out_.size();  // a cell starts like a line: no leading space
  startWord();
  space_ = false;
  hardBreaks_ = 0;
  closerNeedsSpace_ = false;
  digitsOnly_ = false;
}

void Writer::insertLine(size_t pos, std::string_view tail, std::string_view line) {
  std::string ins(tail);
  ins += '\n';
  ins += continuationPrefix();
  ins += line;
  out_.insert(pos, ins);
  lineStart_ += ins.size();
}

}  // namespace rvl::md

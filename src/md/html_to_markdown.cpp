#include "md/html_to_markdown.h"

#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "md/form_fields.h"
#include "md/html_parse_arena.h"
#include "md/links.h"
#include "md/nesting.h"
#include "md/skip_link.h"
#include "md/tags.h"
#include "md/well_formed_html.h"
#include "md/writer.h"
#include "util/url.h"

namespace rvl::md {
namespace {

const GumboVector& childrenOf(const GumboNode* n) {
  static const GumboVector kNone = {nullptr, 0, 0};
  if (n->type == GUMBO_NODE_DOCUMENT) return n->v.document.children;
  if (n->type == GUMBO_NODE_ELEMENT) return n->v.element.children;
  return kNone;
}

const GumboNode* child(const GumboVector& v, unsigned i) { return static_cast<const GumboNode*>(v.data[i]); }

std::string_view attr(const GumboNode* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a ? std::string_view(a->value) : std::string_view();
}
bool hasAttr(const GumboNode* n, const char* name) {
  return gumbo_get_attribute(&n->v.element.attributes, name) != nullptr;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((s[i] | 0x20) != prefix[i]) return false;
  return true;
}

// The language of a code block from class="language-x" (or "lang-x") on pre or its code.
std::string codeLanguage(const GumboNode* pre) {
  std::string_view cls = attr(pre, "class");
  const GumboVector& kids = pre->v.element.children;
  if (cls.empty() && kids.length > 0 && child(kids, 0)->type == GUMBO_NODE_ELEMENT &&
      child(kids, 0)->v.element.tag == GUMBO_TAG_CODE)
    cls = attr(child(kids, 0), "class");
  for (std::string_view p : {"language-", "lang-"}) {
    size_t at = cls.find(p);
    if (at == std::string_view::npos || (at > 0 && !isAsciiSpace(cls[at - 1]))) continue;
    std::string lang;
    for (size_t i = at + p.size(); i < cls.size() && !isAsciiSpace(cls[i]); ++i) {
      char c = cls[i];
      if (isAlnum(c) || c == '-' || c == '_' || c == '+' || c == '#' || c == '.') lang += c;
    }
    return lang;
  }
  return {};
}

bool equalsNoCase(std::string_view s, std::string_view lower) {
  return s.size() == lower.size() && startsWithNoCase(s, lower);
}

// An inline style that hides the element: "display: none" or "visibility: hidden" in any case
// and spacing, "!important" or not. Stylesheets are not read.
bool styleHides(std::string_view style) {
  std::string compact;
  for (char c : style)
    if (!isAsciiSpace(c)) compact += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string_view rest = compact;
  while (!rest.empty()) {
    size_t end = std::min(rest.find(';'), rest.size());
    std::string_view decl = rest.substr(0, end);
    if (decl.ends_with("!important")) decl.remove_suffix(10);
    if (decl == "display:none" || decl == "visibility:hidden") return true;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return false;
}

// What the page itself marks as not shown goes with its content: the hidden attribute,
// aria-hidden="true" and an inline style that hides. A whole document hidden by its html or body
// element is only waiting for its scripts to show it, so those two are kept.
bool markedHidden(const GumboNode* n) {
  GumboTag tag = n->v.element.tag;
  return hasAttr(n, "hidden") ||
         (tag != GUMBO_TAG_HTML && tag != GUMBO_TAG_BODY &&
          (equalsNoCase(attr(n, "aria-hidden"), "true") || (hasAttr(n, "style") && styleHides(attr(n, "style")))));
}

// Dropped with its content: what is marked hidden, SVG drawings and what an old browser cannot use.
bool isDropped(const GumboNode* n) {
  return kindOf(n->v.element.tag) == Kind::Drop || n->v.element.tag_namespace == GUMBO_NAMESPACE_SVG || markedHidden(n);
}

std::optional<long> indexAttr(const GumboNode* n, const char* name) {
  std::string_view s = attr(n, name);
  long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0) return std::nullopt;
  return v;
}

std::string_view trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n\r\f");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\n\r\f") - b + 1);
}

bool isWebAddress(std::string_view address) {
  std::optional<url::Url> u = url::parse(address);
  return u && (u->scheme == "http" || u->scheme == "https");
}

// The last segment of an address's path ("ch02.html" of "http://h/book/ch02.html?x"), or its
// host for a bare site address: the text of last resort for a link or frame without one.
std::string lastSegment(std::string_view address) {
  std::optional<url::Url> u = url::parse(address);
  if (!u) return std::string(address);
  std::string_view path = u->path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string_view seg = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  return seg.empty() ? u->host : std::string(seg);
}

// The first non-empty alt text of an image inside `n`.
std::string_view innerAlt(const GumboNode* n) {
  std::vector<const GumboNode*> todo(1, n);
  while (!todo.empty()) {
    const GumboNode* e = todo.back();
    todo.pop_back();
    if (e != n && isDropped(e)) continue;
    if (kindOf(e->v.element.tag) == Kind::Image && !trimmed(attr(e, "alt")).empty())
      return trimmed(attr(e, "alt"));
    const GumboVector& kids = e->v.element.children;
    for (unsigned i = kids.length; i-- > 0;)
      if (child(kids, i)->type == GUMBO_NODE_ELEMENT) todo.push_back(child(kids, i));
  }
  return {};
}

// Whether `n` holds text that shows: not blank, and not inside something the conversion drops.
bool showsText(const GumboNode* n) {
  std::vector<const GumboNode*> todo(1, n);
  while (!todo.empty()) {
    const GumboNode* e = todo.back();
    todo.pop_back();
    if (e->type == GUMBO_NODE_TEXT || e->type == GUMBO_NODE_CDATA) {
      if (!trimmed(e->v.text.text).empty()) return true;
      continue;
    }
    if (e->type != GUMBO_NODE_ELEMENT || (e != n && isDropped(e))) continue;
    const GumboVector& kids = e->v.element.children;
    for (unsigned i = kids.length; i-- > 0;) todo.push_back(child(kids, i));
  }
  return false;
}

// A size attribute of at most an icon's pixels.
bool iconSized(std::string_view size) {
  long v = 0;
  auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), v);
  return ec == std::errc() && end != size.data() && v >= 0 && v <= 32;
}

// An image without alt text that only adorns: marked so (role presentation or none), icon-sized
// by its width and height, or standing in a link beside the link's own text. Old browsers show
// such an image as a broken-picture mark or a "?" placeholder, or fetch it for nothing.
bool decorative(const GumboNode* img, bool inLinkWithText) {
  if (!trimmed(attr(img, "alt")).empty()) return false;
  std::string_view role = trimmed(attr(img, "role"));
  if (equalsNoCase(role, "presentation") || equalsNoCase(role, "none")) return true;
  if (iconSized(trimmed(attr(img, "width"))) && iconSized(trimmed(attr(img, "height")))) return true;
  return inLinkWithText;
}

// A text for a link that shows none of its own (an icon, an inline drawing, an image without
// alt text), so that it can still be followed: its title, its aria-label, an inner image's alt,
// its rel of next or prev, else the last segment of its address.
std::string linkLabel(const GumboNode* a, std::string_view dest) {
  for (const char* name : {"title", "aria-label"})
    if (std::string_view v = trimmed(attr(a, name)); !v.empty()) return std::string(v);
  if (std::string_view alt = innerAlt(a); !alt.empty()) return std::string(alt);
  std::string_view rel = attr(a, "rel");
  for (size_t b = 0; b < rel.size();) {
    size_t e = b;
    while (e < rel.size() && !isAsciiSpace(rel[e])) ++e;
    std::string_view token = rel.substr(b, e - b);
    if (equalsNoCase(token, "next")) return "next";
    if (equalsNoCase(token, "prev") || equalsNoCase(token, "previous")) return "previous";
    b = e + 1;
  }
  return lastSegment(dest);
}

// A table is written as a pipe table only when it holds data: rows of plain cells. Tables used
// for page layout (nested tables, lists, headings, code, quotes in cells, or a single column)
// become a sequence of blocks instead. The scan stops at the first nested table, so nested
// tables do not make the walk quadratic.
bool isLayoutTable(const GumboNode* table) {
  std::vector<const GumboNode*> todo(1, table);
  unsigned widest = 0;
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    const GumboVector& kids = n->v.element.children;
    unsigned cells = 0;
    for (unsigned i = 0; i < kids.length; ++i) {
      const GumboNode* c = child(kids, i);
      if (c->type != GUMBO_NODE_ELEMENT || isDropped(c)) continue;
      switch (kindOf(c->v.element.tag)) {
        case Kind::Table: case Kind::List: case Kind::ListItem: case Kind::Heading:
        case Kind::Pre: case Kind::Quote: case Kind::Rule:
          return true;
        case Kind::Cell:
          ++cells;
          break;
        default:
          break;
      }
      todo.push_back(c);
    }
    if (n->v.element.tag == GUMBO_TAG_TR) widest = std::max(widest, cells);
  }
  return widest <= 1;
}

class Converter {
 public:
  Converter(size_t inputSize, std::optional<url::Url> base, FormPieces* forms, AnchorNames* anchors)
      : w_(inputSize / 3 + 64), base_(std::move(base)), forms_(forms), anchors_(anchors) {}

  // Starts the page with a link to an anchor at `content`, past the navigation ahead of it; the
  // link names the page itself (`pageUrl`), which the link rewriting turns into the fragment alone.
  void skipTo(const GumboNode* content, std::string_view pageUrl) {
    if (!anchors_ || !content || !isWebAddress(pageUrl)) return;
    skipTo_ = content;
    std::string md = "[Skip to content](";
    appendDestination(md, std::string(pageUrl.substr(0, pageUrl.find('#'))) + "#" + kSkipAnchor);
    md += ')';
    w_.content(md);
    w_.blockBreak(2);
  }

  std::string run(const GumboNode* document) {
    stack_.push_back({document, 0, Undo::None});
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const GumboVector& kids = childrenOf(f.node);
      if (f.next >= kids.length) {
        leave(f);
        stack_.pop_back();
        continue;
      }
      const GumboNode* c = child(kids, f.next++);
      switch (c->type) {
        case GUMBO_NODE_TEXT: case GUMBO_NODE_WHITESPACE: case GUMBO_NODE_CDATA:
          onText(c->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
          enter(c);  // may push: `f` is not used again
          break;
        default:
          break;  // comments, templates
      }
    }
    flushAnchors();
    return w_.take();
  }

 private:
  // What leaving an element has to undo.
  enum class Undo : unsigned char {
    None, Block, Heading, List, Item, Quote, Pre, Code, Span, Link, Table, Row, Cell, QuoteMark, Form,
  };
  struct Frame {
    const GumboNode* node;
    unsigned next;
    Undo undo;
  };
  struct ListState {
    const GumboNode* node;
    bool ordered;
    long next;
    char delim;
    bool hasItems = false;
  };
  struct TableState {
    bool layout;
    int rows = 0;
    int cells = 0;  // in the current row
    int widest = 0;
    int headerCells = 0;
    size_t headerEnd = 0;
  };
  enum class Collect : unsigned char { None, Code, Pre };
  struct OpenForm {
    size_t openPiece = 0;
    long index = 0;
    std::string fields;
    bool password = false;
    bool hasSubmit = false;
    RadioGroups radios;
  };

  static constexpr int kMaxContainers = 32;

  void onText(std::string_view s) {
    if (collect_ == Collect::None) {
      if (!pendingAnchors_.empty() && s.find_first_not_of(" \t\n\r\f") != std::string_view::npos) flushAnchors();
      w_.text(s);
    } else if (collect_ == Collect::Pre) {
      buf_ += s;
    } else {
      for (char c : s) buf_ += isAsciiSpace(c) ? ' ' : c;
    }
  }

  void push(const GumboNode* n, Undo u) { stack_.push_back({n, 0, u}); }

  void enter(const GumboNode* n) {
    const bool dropped = isDropped(n);
    if (n == skipTo_) pendingAnchors_.emplace_back(kSkipAnchor);
    if (anchors_ && !dropped) noteAnchors(n);
    if (forms_ && onFormPart(n)) return;
    if (dropped) return;
    Kind k = kindOf(n->v.element.tag);
    if (collect_ != Collect::None) {
      // Inside code only the text counts; a line break still breaks the line of a block.
      if (k == Kind::Break) buf_ += collect_ == Collect::Pre ? '\n' : ' ';
      if (k != Kind::Image && k != Kind::Input && k != Kind::Break && k != Kind::Rule && k != Kind::Frame)
        push(n, Undo::None);
      return;
    }
    switch (k) {
      case Kind::Inline: case Kind::Drop:
        push(n, Undo::None);
        return;
      case Kind::Block:
        w_.blockBreak(2);
        push(n, Undo::Block);
        return;
      case Kind::Heading:
        if (w_.inlineOnly()) return pushBlock(n);
        w_.blockBreak(2);
        w_.setLead(std::string(size_t(n->v.element.tag - GUMBO_TAG_H1 + 1), '#') + ' ');
        w_.beginInlineOnly();
        push(n, Undo::Heading);
        return;
      case Kind::List:
        return enterList(n);
      case Kind::ListItem:
        return enterItem(n);
      case Kind::Quote:
        if (w_.inlineOnly() || containers_ >= kMaxContainers) return pushBlock(n);
        w_.blockBreak(2);
        w_.pushContainer("> ", "> ");
        ++containers_;
        push(n, Undo::Quote);
        return;
      case Kind::Pre:
        flushAnchors();
        buf_.clear();
        if (w_.inlineOnly()) {
          collect_ = Collect::Code;
          push(n, Undo::Code);
        } else {
          collect_ = Collect::Pre;
          lang_ = codeLanguage(n);
          push(n, Undo::Pre);
        }
        return;
      case Kind::Code:
        flushAnchors();
        buf_.clear();
        collect_ = Collect::Code;
        push(n, Undo::Code);
        return;
      case Kind::Emphasis:
        return enterSpan(n, emphasis_, "*");
      case Kind::Strong:
        return enterSpan(n, strong_, "**");
      case Kind::Strike:
        return enterSpan(n, strike_, "~~");
      case Kind::Link:
        return enterLink(n);
      case Kind::Image:
        return onImage(n);
      case Kind::Break:
        w_.hardBreak();
        return;
      case Kind::Rule:
        w_.rule();
        return;
      case Kind::Input:
        return onInput(n);
      case Kind::Table:
        return enterTable(n);
      case Kind::Row:
        return enterRow(n);
      case Kind::Cell:
        return enterCell(n);
      case Kind::QuoteMark:
        w_.text("\"");
        push(n, Undo::QuoteMark);
        return;
      case Kind::Frame:
        return onFrame(n);
    }
  }

  void leave(const Frame& f) {
    switch (f.undo) {
      case Undo::None:
        return;
      case Undo::Block:
        w_.blockBreak(2);
        return;
      case Undo::Heading:
        w_.endInlineOnly();
        w_.blockBreak(2);
        w_.setLead("");
        return;
      case Undo::List:
        lists_.pop_back();
        w_.blockBreak(2);
        lastListEnd_ = w_.size();
        return;
      case Undo::Item:
        w_.blockBreak(1);
        w_.popContainer();
        --containers_;
        return;
      case Undo::Quote:
        w_.blockBreak(2);
        w_.popContainer();
        --containers_;
        return;
      case Undo::Pre:
        collect_ = Collect::None;
        w_.codeBlock(buf_, lang_);
        return;
      case Undo::Code:
        collect_ = Collect::None;
        w_.inlineCode(buf_, inCell_ > 0);
        return;
      case Undo::Span:
        w_.closeSpan();
        --*depthOf(f.node);
        return;
      case Undo::Link:
        if (!w_.spanUsed()) w_.text(currentLinkLabel());
        w_.closeSpan();
        --links_;
        return;
      case Undo::Table:
        return leaveTable();
      case Undo::Row:
        return leaveRow();
      case Undo::Cell:
        w_.suspendSpans();
        w_.endInlineOnly();
        w_.structural(" |");
        --inCell_;
        ++tables_.back().cells;
        return;
      case Undo::QuoteMark:
        w_.text("\"");
        return;
      case Undo::Form:
        return leaveForm();
    }
  }

  // A form that came with its index, and the fields of such a form, become tokens (forms.h);
  // returns whether `n` was taken so. Fields outside such a form go as before.
  bool onFormPart(const GumboNode* n) {
    GumboTag tag = n->v.element.tag;
    if (tag == GUMBO_TAG_FORM) {
      std::optional<long> index = indexAttr(n, "data-rvl-form");
      // Forms nest only in pages built by scripts; the outer one holds the fields.
      if (!index || !openForms_.empty() || collect_ != Collect::None || isDropped(n)) return false;
      // Sent straight to the site, a form needs an address of the web to go to.
      std::string_view action = attr(n, "data-rvl-action");
      if (forms_->siteNames && !isWebAddress(action)) return false;
      OpenForm& form = openForms_.emplace_back();
      form.openPiece = forms_->pieces.size();
      form.index = *index;
      FormPiece& open = forms_->pieces.emplace_back();
      open.kind = FormPiece::Kind::Open;
      open.form = *index;
      open.post = equalsNoCase(attr(n, "method"), "post");
      if (forms_->siteNames) open.action = action;
      writeToken(openForms_.back().openPiece);
      push(n, Undo::Form);
      return true;
    }
    if (!isFormField(tag) || openForms_.empty()) return false;
    if (collect_ != Collect::None || markedHidden(n)) return true;
    OpenForm& form = openForms_.back();
    std::optional<FormField> field = formField(n, form.radios, forms_->siteNames);
    if (!field) return true;
    if (!form.fields.empty()) form.fields += ',';
    form.fields += std::to_string(field->index);
    form.password |= field->password;
    form.hasSubmit |= field->submit;
    forms_->pieces.emplace_back().html = std::move(field->html);
    flushAnchors();
    w_.content(forms_->token(forms_->pieces.size() - 1));
    return true;
  }

  void leaveForm() {
    OpenForm form = std::move(openForms_.back());
    openForms_.pop_back();
    // A password never stands in an address that leads back to the proxy; a form sent straight to
    // the site goes as the site wants it.
    if (form.password && !forms_->siteNames) forms_->pieces[form.openPiece].post = true;
    FormPiece& close = forms_->pieces.emplace_back();
    close.kind = FormPiece::Kind::Close;
    close.form = form.index;
    close.fields = std::move(form.fields);
    close.hasSubmit = form.hasSubmit;
    writeToken(forms_->pieces.size() - 1);
  }

  // The start or end of a form: a paragraph of its own, or inline within a table cell or heading.
  void writeToken(size_t piece) {
    flushAnchors();
    if (w_.inlineOnly()) return w_.content(forms_->token(piece));
    w_.blockBreak(2);
    w_.content(forms_->token(piece));
    w_.blockBreak(2);
  }

  // The names an element gives its place: its id, and the name of an <a name>. They wait for the
  // element's first content, so that the anchor stands in the heading, item or cell it names.
  void noteAnchors(const GumboNode* n) {
    std::string_view id = attr(n, "id");
    if (!id.empty()) pendingAnchors_.emplace_back(id);
    if (n->v.element.tag != GUMBO_TAG_A) return;
    std::string_view name = attr(n, "name");
    if (!name.empty() && name != id) pendingAnchors_.emplace_back(name);
  }

  // Writes the anchors waiting as the next content, unless that content is a link's text or code,
  // where an anchor cannot stand: they then wait until after it.
  void flushAnchors() {
    if (pendingAnchors_.empty() || links_ > 0 || collect_ != Collect::None) return;
    for (std::string& name : pendingAnchors_) {
      anchors_->names.push_back(std::move(name));
      w_.content(anchors_->token(anchors_->names.size() - 1));
    }
    pendingAnchors_.clear();
  }

  void pushBlock(const GumboNode* n) {
    w_.blockBreak(2);
    push(n, Undo::Block);
  }

  int* depthOf(const GumboNode* n) {
    switch (kindOf(n->v.element.tag)) {
      case Kind::Emphasis: return &emphasis_;
      case Kind::Strong: return &strong_;
      default: return &strike_;
    }
  }

  void enterSpan(const GumboNode* n, int& depth, const char* delim) {
    // "<b><b>x</b></b>" as "****x****" would not be emphasis at all: nest each kind once.
    if (depth > 0) return push(n, Undo::None);
    ++depth;
    w_.openSpan(delim, delim, true);
    push(n, Undo::Span);
  }

  std::optional<std::string> resolved(std::string_view ref) {
    if (base_) {
      if (auto r = url::resolve(*base_, ref)) return r;
      return std::nullopt;
    }
    size_t b = 0, e = ref.size();
    while (b < e && static_cast<unsigned char>(ref[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(ref[e - 1]) <= 0x20) --e;
    return std::string(ref.substr(b, e - b));
  }

  // The address a link or frame leads to; nothing for a script address, which means nothing
  // without scripts.
  std::optional<std::string> destinationOf(const GumboNode* n, const char* name = "href") {
    if (!hasAttr(n, name)) return std::nullopt;
    std::optional<std::string> dest = resolved(attr(n, name));
    if (!dest || startsWithNoCase(*dest, "javascript:") || startsWithNoCase(*dest, "vbscript:"))
      return std::nullopt;
    return dest;
  }

  void enterLink(const GumboNode* n) {
    std::optional<std::string> dest;
    if (links_ == 0) dest = destinationOf(n);
    // Without an address the text stays and the link goes.
    if (!dest) return push(n, Undo::None);
    std::string closer = "](";
    appendDestination(closer, *dest);
    appendTitle(closer, attr(n, "title"));
    closer += ')';
    flushAnchors();  // before the link: an anchor inside its text would nest in it
    ++links_;
    link_ = n;
    linkLabel_.reset();
    linkShowsText_.reset();
    w_.openSpan("[", std::move(closer), false);
    push(n, Undo::Link);
  }

  void onImage(const GumboNode* n) {
    std::string_view src = attr(n, "src");
    if (src.find_first_not_of(" \t\n\r\f") == std::string_view::npos) src = attr(n, "data-src");
    if (src.find_first_not_of(" \t\n\r\f") == std::string_view::npos) return;
    std::optional<std::string> dest = resolved(src);
    if (!dest) return;
    std::string_view alt = attr(n, "alt");
    // An icon leaves nothing; a link made of one alone still gets its label when it closes.
    if (decorative(n, link_ && links_ > 0 && currentLinkShowsText())) return;
    flushAnchors();
    // The only content of a link may be this image: should it fail, its alt keeps the link.
    if (link_ && links_ > 0 && trimmed(alt).empty()) alt = currentLinkLabel();
    std::string md = "![";
    appendEscapedLabel(md, alt, "\\`*_[]<>#~|");
    md += "](";
    appendDestination(md, *dest);
    appendTitle(md, attr(n, "title"));
    md += ')';
    w_.content(md);
  }

  // Whether the open link has text of its own, worked out once per link.
  bool currentLinkShowsText() {
    if (!linkShowsText_) linkShowsText_ = showsText(link_);
    return *linkShowsText_;
  }

  // The text for the open link should it show none, worked out once per link.
  const std::string& currentLinkLabel() {
    if (!linkLabel_) linkLabel_ = linkLabel(link_, destinationOf(link_).value_or(""));
    return *linkLabel_;
  }

  // A frame is a page of its own: a link to it, named by its title or name.
  void onFrame(const GumboNode* n) {
    std::optional<std::string> dest = destinationOf(n, "src");
    if (!dest || trimmed(attr(n, "src")).empty() || startsWithNoCase(*dest, "about:")) return;
    std::string label(trimmed(attr(n, "title")));
    if (label.empty()) label = trimmed(attr(n, "name"));
    if (label.empty()) label = lastSegment(*dest);
    if (links_ > 0) return w_.text(label);
    std::string md = "[";
    appendEscapedLabel(md, label, "\\`*_[]<>#~|");
    md += "](";
    appendDestination(md, *dest);
    md += ')';
    w_.blockBreak(2);
    flushAnchors();
    w_.content(md);
    w_.blockBreak(2);
  }

  void onInput(const GumboNode* n) {
    // A checkbox that starts a list item makes it a task-list item; other controls are dropped.
    if (collect_ != Collect::None || !startsWithNoCase(attr(n, "type"), "checkbox") ||
        attr(n, "type").size() != 8 || lists_.empty())
      return;
    w_.taskMarker(hasAttr(n, "checked"));
  }

  void enterList(const GumboNode* n) {
    if (w_.inlineOnly() || containers_ >= kMaxContainers) return pushBlock(n);
    bool ordered = n->v.element.tag == GUMBO_TAG_OL;
    long start = 1;
    if (ordered) {
      std::string_view s = attr(n, "start");
      if (!s.empty()) start = std::clamp(std::strtol(std::string(s).c_str(), nullptr, 10), 0L, 999999999L);
    }
    // Two lists one after the other would merge into one; a different marker keeps them apart.
    bool adjacent = lastListEnd_ == w_.size() && lastListEnd_ != 0;
    char delim = ordered ? (adjacent && lastDelim_ == '.' ? ')' : '.') : (adjacent && lastDelim_ == '-' ? '*' : '-');
    lastDelim_ = delim;
    // An ordered list that does not start at 1 may not interrupt a paragraph: it needs a blank
    // line after its item's text, or it would read as plain text.
    w_.blockBreak(lists_.empty() || (ordered && start != 1) ? 2 : 1);
    lists_.push_back({n, ordered, start, delim});
    push(n, Undo::List);
  }

  void enterItem(const GumboNode* n) {
    if (w_.inlineOnly() || containers_ >= kMaxContainers) return pushBlock(n);
    std::string marker;
    if (!lists_.empty() && lists_.back().node == n->parent && lists_.back().ordered) {
      ListState& l = lists_.back();
      marker = std::to_string(l.next) + l.delim;
      if (l.next < 999999999) ++l.next;
    } else if (!lists_.empty() && lists_.back().node == n->parent) {
      marker = lists_.back().delim;
    } else {
      marker = "-";  // an item outside any list still reads as one
    }
    // Items of one list follow each other line by line; the first one keeps the list's distance.
    if (!lists_.empty() && lists_.back().node == n->parent && lists_.back().hasItems) {
      w_.itemBreak();
    } else {
      w_.blockBreak(1);
    }
    if (!lists_.empty() && lists_.back().node == n->parent) lists_.back().hasItems = true;
    std::string indent(marker.size() + 1, ' ');
    w_.pushContainer(marker + ' ', std::move(indent), true);
    ++containers_;
    push(n, Undo::Item);
  }

  void enterTable(const GumboNode* n) {
    if (w_.inlineOnly()) return pushBlock(n);
    bool layout = isLayoutTable(n);
    tables_.push_back({layout});
    w_.blockBreak(2);
    push(n, Undo::Table);
  }

  void leaveTable() {
    TableState t = tables_.back();
    tables_.pop_back();
    if (t.layout || t.rows == 0) {
      w_.blockBreak(2);
      return;
    }
    // The header row is the first row; it must be as wide as the widest row, or the renderer
    // would cut the extra cells off.
    std::string pad;
    for (int i = t.headerCells; i < t.widest; ++i) pad += " |";
    std::string delim = "|";
    for (int i = 0; i < t.widest; ++i) delim += " --- |";
    w_.insertLine(t.headerEnd, pad, delim);
    w_.requireBlankLine();
  }

  bool inDataTable() const { return !tables_.empty() && !tables_.back().layout && !w_.inlineOnly(); }

  void enterRow(const GumboNode* n) {
    if (!inDataTable()) return pushBlock(n);
    tables_.back().cells = 0;
    push(n, Undo::Row);
  }

  void leaveRow() {
    TableState& t = tables_.back();
    if (t.cells == 0) return;
    if (t.rows == 0) {
      t.headerEnd = w_.size();
      t.headerCells = t.cells;
    }
    ++t.rows;
    t.widest = std::max(t.widest, t.cells);
    w_.blockBreak(1);
  }

  void enterCell(const GumboNode* n) {
    if (!inDataTable() || stack_.back().undo != Undo::Row) return pushBlock(n);
    w_.structural(tables_.back().cells == 0 ? "| " : " ");
    w_.beginInlineOnly();
    ++inCell_;
    push(n, Undo::Cell);
  }

  Writer w_;
  std::optional<url::Url> base_;
  FormPieces* forms_;
  AnchorNames* anchors_;
  const GumboNode* skipTo_ = nullptr;  // where the skip link at the top jumps to
  std::vector<std::string> pendingAnchors_;  // noted, not yet written
  std::vector<OpenForm> openForms_;
  std::vector<Frame> stack_;
  std::vector<ListState> lists_;
  std::vector<TableState> tables_;
  Collect collect_ = Collect::None;
  std::string buf_;
  std::string lang_;
  int containers_ = 0;
  int emphasis_ = 0, strong_ = 0, strike_ = 0, links_ = 0, inCell_ = 0;
  const GumboNode* link_ = nullptr;        // the open link, when links_ > 0
  std::optional<std::string> linkLabel_;   // its text of last resort, once needed
  std::optional<bool> linkShowsText_;       // whether it has text of its own, once needed
  size_t lastListEnd_ = 0;
  char lastDelim_ = 0;
};

// The address relative references resolve against: the page's own, or the document's first
// <base href> resolved against it, as in a browser.
std::optional<url::Url> baseAddress(const GumboNode* document, std::string_view pageUrl) {
  std::optional<url::Url> page = url::parse(pageUrl);
  if (!page || (page->scheme != "http" && page->scheme != "https")) {
    // An address typed without a scheme ("example.com/a") is an http address.
    std::string withScheme = "http://";
    size_t b = pageUrl.find_first_not_of(" \t\n\r\f");
    withScheme += pageUrl.substr(b == std::string_view::npos ? pageUrl.size() : b);
    page = url::parse(withScheme);
    if (!page) return std::nullopt;
  }
  const GumboVector& top = document->v.document.children;
  for (unsigned i = 0; i < top.length; ++i) {
    const GumboNode* html = child(top, i);
    if (html->type != GUMBO_NODE_ELEMENT || html->v.element.tag != GUMBO_TAG_HTML) continue;
    const GumboVector& parts = html->v.element.children;
    for (unsigned j = 0; j < parts.length; ++j) {
      const GumboNode* head = child(parts, j);
      if (head->type != GUMBO_NODE_ELEMENT || head->v.element.tag != GUMBO_TAG_HEAD) continue;
      const GumboVector& items = head->v.element.children;
      for (unsigned k = 0; k < items.length; ++k) {
        const GumboNode* e = child(items, k);
        if (e->type != GUMBO_NODE_ELEMENT || e->v.element.tag != GUMBO_TAG_BASE || !hasAttr(e, "href")) continue;
        if (auto r = url::resolve(*page, attr(e, "href")))
          if (auto b = url::parse(*r); b && (b->scheme == "http" || b->scheme == "https")) return b;
        return page;
      }
    }
  }
  return page;
}

// Parses `html` within the arena's budget; nothing when the budget ran out. A function of its
// own, so that no object with a destructor lives between the setjmp and the parser.
GumboOutput* parseWithin(HtmlParseArena& arena, const GumboOptions& options, std::string_view html) {
  if (setjmp(arena.escape()) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}

}  // namespace

Result<std::string> htmlToMarkdown(std::string_view html, std::string_view pageUrl, FormPieces* forms,
                                   AnchorNames* anchors) {
  // The parser counts positions in 32 bits.
  if (html.size() >= (size_t(1) << 31)) return fail("page too large to convert");
  const size_t budget = kParseBudgetBase + kParseBudgetPerByte * html.size();
  std::optional<HtmlParseArena> arena(std::in_place, budget);
  // The page as the browser's serializer writes it reads in a fraction of the full parser's time,
  // and such a page never nests deep enough to need flattening.
  GumboOutput* out = parseWellFormedHtml(html, *arena);
  std::optional<std::string> flattened;
  if (!out) {
    flattened = flattenDeepNesting(html);
    if (flattened) html = *flattened;
    arena.emplace(budget);  // what the declined reading took goes back first
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &HtmlParseArena::alloc;
    options.deallocator = &HtmlParseArena::release;
    options.userdata = &*arena;
    options.max_errors = 0;  // parse errors are of no use here and cost time
    out = parseWithin(*arena, options, html);
    if (!out) return fail(std::string(text::kPageTooComplex));
  }
  if (!out->document) return fail(std::string(text::kUnreadableHtml));
  Converter conv(html.size(), baseAddress(out->document, pageUrl), forms, anchors);
  if (anchors) conv.skipTo(contentAfterNavigation(out->document, isDropped), pageUrl);
  return conv.run(out->document);
}

}  // namespace rvl::md

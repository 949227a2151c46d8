#pragma once
// md::Writer builds Markdown text in one growing string while the HTML tree is walked once.
//
// It owns the layout rules that make the output valid CommonMark: container prefixes of list
// items and block quotes, blank lines between blocks, whitespace collapsed as HTML collapses it,
// escaping of text so that it never turns into markup, hard line breaks, and inline spans
// (emphasis, strikethrough, links) that are opened lazily before their first content, closed
// before every block break and reopened after it, so that no span ever crosses a block.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rvl::md {

// Whether the '&' at `amp` starts something the Markdown reader would take for an entity.
bool looksLikeEntity(std::string_view s, size_t amp);

class Writer {
 public:
  explicit Writer(size_t expectedSize);

  // The finished Markdown; the writer is spent afterwards.
  std::string take();

  // --- Blocks ---
  // The next content starts on a new line (lines = 1) or after a blank line (lines = 2). Inside
  // inline-only content (headings, table cells) a block break is just a space.
  void blockBreak(int lines);
  // Like blockBreak(1) for the next item of a list: keeps lists tight even after paragraphs.
  void itemBreak();
  // Blocks that swallow following lines (tables) demand a blank line before the next content.
  void requireBlankLine();
  // A list item ("1. ", "   ", listItem true) or a block quote ("> ", "> "): `marker` starts the
  // container's first line, `indent` continues its other lines.
  void pushContainer(std::string marker, std::string indent, bool listItem = false);
  void popContainer();
  // Starts the innermost container, a list item, with a task marker "[ ]" or "[x]"; false, and
  // nothing written, when that is not a list item or it already has content.
  bool taskMarker(bool checked);
  // Written at the start of the next content line (the "## " of a heading).
  void setLead(std::string_view lead);
  void beginInlineOnly() { ++inlineOnly_; }
  void endInlineOnly() { --inlineOnly_; }
  bool inlineOnly() const { return inlineOnly_ > 0; }

  // --- Inline content ---
  // Text from the page: whitespace collapsed, Markdown-significant characters escaped.
  void text(std::string_view s);
  void space() { space_ = true; }
  void hardBreak();
  // Ready-made Markdown (an image, a placeholder token) written as one piece of content.
  void content(std::string_view markdown);
  // Inline code with a backtick fence longer than any run inside; `inTable` escapes pipes.
  void inlineCode(std::string_view code, bool inTable);
  // Emphasis-like spans obey the flanking rules: `flanking` makes the writer add a space where
  // a delimiter would otherwise not count as one.
  void openSpan(std::string opener, std::string closer, bool flanking);
  void closeSpan();
  // Whether the innermost open span has had any content so far.
  bool spanUsed() const { return !spans_.empty() && spans_.back().used; }
  // Closes the spans written so far (before a table cell ends); they reopen with new content.
  void suspendSpans();

  // --- Whole lines and table rows ---
  // A fenced code block; `info` is the language tag (may be empty).
  void codeBlock(std::string_view code, std::string_view info);
  // A thematic break on a line of its own.
  void rule();
  // Table punctuation written on the current line without touching spans or escapes.
  void structural(std::string_view s);
  size_t size() const { return out_.size(); }
  // Inserts `tail` at `pos`, the end of an earlier line of the current block, followed by a new
  // line holding the current prefix and `line` (a table's delimiter row after its header).
  void insertLine(size_t pos, std::string_view tail, std::string_view line);

 private:
  struct Container {
    std::string marker;
    std::string indent;
    bool listItem = false;
    bool markerUsed = false;
    bool hasContent = false;
  };
  struct Span {
    std::string opener;
    std::string closer;
    bool flanking;
    bool used = false;
  };

  void openLine();
  // `markup`: the content starts with Markdown syntax rather than text.
  void beginContent(char first, bool markup);
  void startWord();
  void noteWord(size_t from);
  void unescapeAutolink();
  void flushOpeners(char first);
  void closeEmittedSpans();
  void appendPrefix(bool blankLine);
  std::string continuationPrefix() const;
  bool lineEmpty() const { return out_.size() == lineStart_; }

  std::string out_;
  std::vector<Container> containers_;
  std::vector<Span> spans_;
  size_t emittedSpans_ = 0;     // spans_[0..emittedSpans_) have their opener on this line
  std::string lead_;
  int pendingLines_ = 0;
  bool forceBlank_ = false;
  bool lineOpen_ = false;       // the current line has its prefix and may take content
  size_t lineStart_ = 0;        // where content of the current line begins
  bool digitsOnly_ = false;     // the line so far is only digits ("1." must not start a list)
  int hardBreaks_ = 0;
  bool space_ = false;
  bool closerNeedsSpace_ = false;
  int inlineOnly_ = 0;
  // A bare address followed directly by markup would swallow it when the autolink extension
  // reads it, so such an address ends with a space before the markup.
  size_t wordStart_ = 0;        // where the current word (text between spaces and markup) began
  bool wordIsUrl_ = false;      // it reads as a bare address or holds an e-mail address
  size_t urlEnd_ = std::string::npos;  // where the last such address ends
  bool wordEscaped_ = false;    // a character of the word was escaped
  size_t autolinkFrom_ = std::string::npos;  // the word's address starts here; npos: none found yet
  size_t tokenEnd_ = std::string::npos;  // content ending in a letter or digit ends here, in this word
  bool urlEndIsCloser_ = false; // ... with a span's closer after it, which text may not touch either
};

}  // namespace rvl::md

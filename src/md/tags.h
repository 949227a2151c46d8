#pragma once
// What each HTML element means for the Markdown writer.

#include <gumbo.h>

namespace rvl::md {

enum class Kind : unsigned char {
  Inline,      // no markup of its own: only its content counts (span, font, unknown tags)
  Drop,        // dropped with its content: scripts, styles, head, form controls, media
  Block,       // a paragraph-like block (p, div, section, dt, dd, ...)
  Heading,
  List,
  ListItem,
  Quote,
  Pre,
  Code,
  Emphasis,
  Strong,
  Strike,
  Link,
  Image,
  Break,
  Rule,
  Input,
  Table,
  Row,
  Cell,
  QuoteMark,   // q: the text between quotation marks
  Frame,       // iframe and frame: a link to the framed page
};

Kind kindOf(GumboTag tag);

}  // namespace rvl::md

/*
 * Maps a Gumbo tag to the Kind that decides how an element is written, through one switch with no
 * state. Tags that share a treatment share a case, and a tag that no case names comes out as
 * Inline.
 */
#include "md/tags.h"

namespace rvl::md {

// The answer depends on the tag alone; attributes, namespace and parent play no part, so a title
// inside an svg drawing gets the same Kind as the page's title.
Kind kindOf(GumboTag tag) {
  switch (tag) {
    case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEXTAREA: case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TEMPLATE: case GUMBO_TAG_SELECT: case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP: case GUMBO_TAG_DATALIST: case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_SVG: case GUMBO_TAG_CANVAS: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_APPLET: case GUMBO_TAG_PARAM: case GUMBO_TAG_AUDIO: case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_SOURCE: case GUMBO_TAG_TRACK: case GUMBO_TAG_NOEMBED: case GUMBO_TAG_TITLE:
    case GUMBO_TAG_META: case GUMBO_TAG_LINK: case GUMBO_TAG_BASE: case GUMBO_TAG_COL:
    case GUMBO_TAG_COLGROUP: case GUMBO_TAG_AREA: case GUMBO_TAG_BGSOUND:
      return Kind::Drop;
    // html, body, form and frameset stand here rather than under Drop, since dropping one would
    // lose everything nested in it.
    case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV:
    case GUMBO_TAG_ASIDE: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_CENTER: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND:
    case GUMBO_TAG_FORM: case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD:
    case GUMBO_TAG_HGROUP: case GUMBO_TAG_CAPTION: case GUMBO_TAG_BODY: case GUMBO_TAG_HTML:
    case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_FRAMESET:
      return Kind::Block;
    case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6:
      return Kind::Heading;
    case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_MENU: case GUMBO_TAG_DIR:
      return Kind::List;
    case GUMBO_TAG_LI: return Kind::ListItem;
    case GUMBO_TAG_BLOCKQUOTE: return Kind::Quote;
    case GUMBO_TAG_PRE: case GUMBO_TAG_LISTING: case GUMBO_TAG_XMP: case GUMBO_TAG_PLAINTEXT:
      return Kind::Pre;
    case GUMBO_TAG_CODE: case GUMBO_TAG_KBD: case GUMBO_TAG_SAMP: case GUMBO_TAG_TT:
      return Kind::Code;
    case GUMBO_TAG_EM: case GUMBO_TAG_I: return Kind::Emphasis;
    case GUMBO_TAG_STRONG: case GUMBO_TAG_B: return Kind::Strong;
    case GUMBO_TAG_DEL: case GUMBO_TAG_S: case GUMBO_TAG_STRIKE: return Kind::Strike;
    case GUMBO_TAG_A: return Kind::Link;
    case GUMBO_TAG_IMG: case GUMBO_TAG_IMAGE: return Kind::Image;
    case GUMBO_TAG_BR: return Kind::Break;
    case GUMBO_TAG_HR: return Kind::Rule;
    // Kept apart from the controls dropped above (select, textarea, button), so the writer can
    // still decide about an input by itself.
    case GUMBO_TAG_INPUT: return Kind::Input;
    case GUMBO_TAG_TABLE: return Kind::Table;
    case GUMBO_TAG_TR: return Kind::Row;
    case GUMBO_TAG_TD: case GUMBO_TAG_TH: return Kind::Cell;
    case GUMBO_TAG_Q: return Kind::QuoteMark;
    case GUMBO_TAG_IFRAME: case GUMBO_TAG_FRAME: return Kind::Frame;
    // Also reached by thead, tbody and tfoot, so rows inside them count as content of the table. A
    // tag newly added to Gumbo lands here without a compiler warning, because the default hides
    // unhandled enumerators.
    default: return Kind::Inline;
  }
}

}  // namespace rvl::md

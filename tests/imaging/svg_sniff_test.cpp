// Which bytes are taken for an SVG drawing: the doctype is skipped whole, and entities refused.
#include "imaging/svg_sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace rvl::imaging {
namespace {

bool sniff(const std::string& s) { return looksLikeSvg(Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size())); }

TEST(SvgSniff, SkipsWhatMayComeBeforeTheRootAndRefusesEntities) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  struct Case {
    const char* name;
    std::string bytes;
    bool svg;
  } cases[] = {
      {"bare", svg, true},
      {"declaration, comment, byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- drawn -->\n" + svg, true},
      {"public doctype", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"svg11.dtd\">" + svg, true},
      {"subset whose texts hold > and ]",
       "<!DOCTYPE svg [ <!ATTLIST svg a CDATA \"x > ] y\"> <!-- ] > --> <?pi ] > ?> ]>" + svg, true},
      {"entity only in a comment", "<!DOCTYPE svg [ <!-- <!ENTITY z 'a'> --> ]>" + svg, true},
      // The doctype used to end at its first ">", inside the entity's text, where "<svg " follows.
      {"entity hiding an svg tag", "<!DOCTYPE svg [ <!ENTITY z \"> <svg \"> ]>" + svg, false},
      {"nested entities", "<!DOCTYPE svg [<!ENTITY a \"lol\"><!ENTITY b \"&a;&a;&a;\">]>" + svg, false},
      {"parameter entity", "<!DOCTYPE svg [<!ENTITY % p \"x\">]>" + svg, false},
      {"doctype without end", "<!DOCTYPE svg [ <!ATTLIST svg a CDATA \"x\">" + svg, false},
      {"html", "<!DOCTYPE html><html><svg></svg></html>", false},
      {"svg-like name", "<svgx/>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff(c.bytes), c.svg) << c.name;
}

}  // namespace
}  // namespace rvl::imaging

#pragma once
// Small SVG files that once took the proxy down, as outside fuzzing found them: each aborts,
// spins or grows inside librsvg or libxml2. Shared by the worker's tests, the end-to-end test and
// the SVG fuzz target's regressions (tests/fuzz/make-seeds writes them there).

#include <string>

namespace rvl::testing {

inline std::string svgOf(int w, int h, const std::string& body) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
         std::to_string(h) + "\">" + body + "</svg>";
}

// A plain drawing: a red square in a 40 x 20 picture, the rest transparent.
inline std::string ordinarySvg() { return svgOf(40, 20, "<rect width=\"20\" height=\"20\" fill=\"#ff0000\"/>"); }

// librsvg panics ("assertion failed: h >= 0.0") and the panic aborts the process.
inline std::string hugeFontSvg() { return svgOf(200, 200, "<text font-size=\"1e9\" y=\"100\">W</text>"); }

// A 23 x 23 kernel panics the same way.
inline std::string bigKernelSvg() {
  std::string ones;
  for (int i = 0; i < 23 * 23; ++i) ones += i ? " 1" : "1";
  return svgOf(20, 20, "<filter id=\"f\"><feConvolveMatrix order=\"23\" kernelMatrix=\"" + ones +
                           "\"/></filter><rect width=\"20\" height=\"20\" filter=\"url(#f)\"/>");
}

// Never ends: a hundred million octaves of noise.
inline std::string endlessTurbulenceSvg() {
  return svgOf(200, 200,
               "<filter id=\"t\"><feTurbulence baseFrequency=\"0.05\" numOctaves=\"100000000\"/></filter>"
               "<rect width=\"200\" height=\"200\" filter=\"url(#t)\"/>");
}

// `count` empty rectangles: a small file whose element tree takes about 1 KB per element.
inline std::string manyElementsSvg(int count) {
  std::string body;
  body.reserve(static_cast<std::size_t>(count) * 7);
  for (int i = 0; i < count; ++i) body += "<rect/>";
  return svgOf(20, 20, body);
}

// Entities that expand into each other (ten levels of ten: 10^10 bytes from 4 KB), behind an
// entity whose text holds "> <svg " so that a doctype skipped to its first ">" looks like SVG.
inline std::string entityBombSvg() {
  std::string s = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY z \"> <svg \">\n<!ENTITY e0 \"lollollol\">\n";
  for (int level = 1; level <= 10; ++level) {
    s += "<!ENTITY e" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) s += "&e" + std::to_string(level - 1) + ";";
    s += "\">\n";
  }
  return s + "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\"><text y=\"10\">&e10;</text></svg>";
}

}  // namespace rvl::testing

// The strict SVG sanitiser for icons.
//
// An icon is accepted only as one `svg` root with viewBox "0 0 24 24" whose children are
// simple shapes (path, circle, ellipse, rect, line, polyline, polygon) carrying geometry
// attributes and a fill of "none" or "currentColor". Everything else (script, styles, text,
// links, groups, foreign namespaces, entities beyond the predefined five, DTDs, processing
// instructions) is refused, so what comes out can never carry behaviour into a page.
//
// The XML is read by expat with document type declarations refused as soon as they start,
// so no entity is ever declared, let alone loaded from outside.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::icons {

// The body of the icon: for each child of the root, "<name", each attribute as
// ` name="value"` (value HTML-escaped), ">" and "</name>". The root's own attributes are
// dropped. Errors (exact texts):
//   "SVG exceeds 65536 bytes"                          input too long (checked first)
//   "invalid SVG: line %d: %s"                         malformed XML (expat's message)
//   "SVG text is unsupported"                          text other than white space
//   "SVG declarations and processing instructions are unsupported"
//   "unsupported SVG namespace"                        an element outside the SVG namespace
//   "expected one SVG root"                            the root is not svg, or a second root
//   "expected Lucide viewBox 0 0 24 24"
//   "unsupported SVG element %q"                       a child that is not a shape, any grandchild
//   "unsupported SVG attribute %q"                     prefixed, unknown, or holding "{", "}",
//   "[[NW" "unsupported SVG fill" "empty or incomplete SVG"                          no root, no
//   shape, or unclosed elements
Result<std::string> sanitize_icon(std::string_view svg);

}  // namespace plim::icons

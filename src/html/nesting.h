// A quick estimate of how deep tree construction will nest a document. Internal to the html
// module: parse.cpp refuses input whose estimate passes a limit, because the tree
// construction rules cost time proportional to the depth for most tags (scope checks walk the
// stack of open elements), so a few hundred kilobytes of "<div>" or "<dl><dt>" would take
// minutes.
//
// The estimate replays the tokens on a simplified stack of open elements (end tags pop to the
// nearest element of their name; the common implied closings of p, li, dt, dd, table parts,
// options, headings and ruby parts are applied) and adds the formatting elements that could be
// reopened (the active formatting list, limited to three identical entries). It is neither
// exact nor meant to be: it over-counts unusual sloppy markup and is only compared with a
// limit far above what pages use.
#pragma once
#include <cstddef>
#include <string_view>

namespace plim::html::detail {

// The largest estimated depth while reading `html`, or a value above `limit` as soon as one
// is reached (the scan stops there).
std::size_t estimate_nesting(std::string_view html, std::size_t limit);

}  // namespace plim::html::detail

// Multisnips of a loaded project: the loops each page renders, prepared once per load, and
// the definitions a page's templates hold.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "base/error.h"
#include "sitescan/multisnips.h"

namespace plim::site {

struct Project;

using sitescan::MultiDefinition;

// One multisnip of one page as the loaded project holds it: its definition and the rows
// multiRows hands to the loop, for visitors and (prototype row first) for owner preview.
// Rows are JSON objects private to the multisnip functions.
struct MultiLoop {
  MultiDefinition def;
  boost::json::value rows;
  boost::json::value preview_rows;
};

// Page route -> multisnip name -> loop.
using MultiLoops = std::map<std::string, std::map<std::string, MultiLoop>>;

// All multisnips defined by the page templates of a route, and those the rendered page shows.
Result<std::map<std::string, MultiDefinition>> multisnip_definitions(const Project& p,
                                                                     std::string_view route);
Result<std::map<std::string, MultiDefinition>> visible_multisnips(const Project& p,
                                                                  std::string_view route);

// The image an empty photo field shows: an SVG portrait silhouette as a data URL.
const std::string& placeholder_photo();

}  // namespace plim::site

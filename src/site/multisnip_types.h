// The shapes shared by the multisnip code and the Project: a generated card's definition and
// the loop rows a page renders, prepared once per load.
#pragma once

#include <map>
#include <string>

#include <boost/json/value.hpp>

namespace plim::site {

// What the generated card of one multisnip defines.
struct MultiDefinition {
  std::map<std::string, bool> Fields;  // field -> rich text (photo fields are false)
  std::map<std::string, bool> Photos;  // photo field names
  bool operator==(const MultiDefinition&) const = default;
};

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

}  // namespace plim::site

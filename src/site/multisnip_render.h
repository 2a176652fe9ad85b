// Building the rows of a multisnip loop and registering the loop functions (internal to the
// multisnip code; see prepareMultisnips).
#pragma once

#include <string_view>
#include <vector>

#include "site/multisnips.h"
#include "snips/store.h"

namespace plim::site {

struct Project;

// The loop of multisnip `name` on page `route` over `items` (nullptr: no list), with every
// text field cleaned once.
MultiLoop make_loop(std::string_view route, std::string_view name, sitescan::MultiDefinition def,
                    const std::vector<snips::MultiItem>* items);

// Registers multiRows, multiValue, multiPhoto, multiBoundary and multiItemBoundary in
// p.functions; they read p.multisnips and p.content, so p must not move afterwards.
void add_multisnip_functions(Project& p);

}  // namespace plim::site

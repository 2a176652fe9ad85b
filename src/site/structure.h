// The content structure check: rich snips with block content (paragraphs, lists, headings)
// must not be placed where the template wraps them in inline or paragraph markup, which
// browsers would tear apart.
#pragma once

#include "site/project.h"

namespace plim::site {

// Fails with the source error "snip %s contains block content that cannot fit its template
// wrapper" at the line of the text that holds the {snip ID} directive.
Status check_content_structure(const Project& p);

}  // namespace plim::site

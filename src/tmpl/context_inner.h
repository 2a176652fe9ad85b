// Internal to the escaping state machine: the JavaScript, CSS and URL states that live
// inside attribute values and script/style content, and character-reference decoding.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tmpl/html_context.h"

namespace plim::tmpl::detail {

// Decodes the character references of an attribute value that can change how it reads as
// JavaScript, CSS or a URL: numeric references and the named ASCII punctuation ones.
std::string decode_references(std::string_view s);

// Advance the sub-state of c over decoded text.
Status advance_url(UrlPart& part, std::string_view s);
Status advance_js(Context& c, std::string_view s);
Status advance_css(Context& c, std::string_view s);

}  // namespace plim::tmpl::detail

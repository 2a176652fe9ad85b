// Escaping and unescaping of HTML text.
#pragma once
#include <string>
#include <string_view>

namespace plim::html {

// The five-character escape used for text and quoted attribute values alike:
// & -> "&amp;", ' -> "&#39;", < -> "&lt;", > -> "&gt;", " -> "&#34;". Other bytes are copied
// unchanged (no UTF-8 validation).
std::string escape(std::string_view s);
void escape_to(std::string& out, std::string_view s);

// Decodes every character reference in `s` as text content does: named references from the
// full table (legacy names also without ";", longest match first), decimal and hexadecimal
// references (invalid code points become U+FFFD, &#x80;..&#x9F; map as windows-1252). An "&"
// that starts no reference stays as it is. Nothing else changes (no CR LF folding).
std::string unescape(std::string_view s);

}  // namespace plim::html

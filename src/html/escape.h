// Escaping and unescaping of HTML text.
#pragma once
#include <string>
#include <string_view>

namespace plim::html {

// The five-character escape used for text, RCDATA and quoted attribute values alike:
// & -> "&amp;", ' -> "&#39;", < -> "&lt;", > -> "&gt;", " -> "&#34;", and a NUL byte becomes
// U+FFFD (what a browser reads it as in an attribute value), so no NUL reaches the page. Other
// bytes are copied unchanged (no UTF-8 validation). Every writer of HTML, the template engine's
// printed values included, escapes with this one function.
std::string escape(std::string_view s);
void escape_to(std::string& out, std::string_view s);

// Decodes every character reference in `s` as text content does: named references from the
// full table (legacy names also without ";", longest match first), decimal and hexadecimal
// references (invalid code points become U+FFFD, &#x80;..&#x9F; map as windows-1252). An "&"
// that starts no reference stays as it is. Nothing else changes (no CR LF folding).
std::string unescape(std::string_view s);

}  // namespace plim::html

// The only ways content HTML enters the content file or a page.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::snips {

// The rich-text sanitiser: parses `html` as an HTML5 fragment in a div (repairing
// unbalanced markup) and writes back only text, the kept formatting elements with their
// allowed attributes (class; text-align style on blocks; title, safe href and
// target="_blank" with rel="noopener noreferrer" on links), and the children of other
// elements. Script-like and form elements are dropped with their content. Sanitising the
// output again gives the same text. Errors: "snip content exceeds 1 MiB", parser errors.
Result<std::string> Sanitize(std::string_view html);

// Cleans one multisnip field value: "multisnip field exceeds 64 KiB", sanitiser errors, and
// for a field that is not rich "this multisnip field accepts inline formatting only" unless
// the sanitised value holds only text and br, strong, b, em, i, u, s, del, mark, small,
// sub, sup, code and a tags.
Result<std::string> CleanField(std::string_view value, bool rich);

// True when `html` holds only text and start, end or self-closing tags of br, strong, b, em,
// i, u, s, del, mark, small, sub, sup, code and a: no other tag, comment or doctype.
bool inline_only(std::string_view html);

// A link is safe when it holds no backslash, NUL, CR, LF or tab, does not start with "//"
// (after trimming), parses as a URL, and its scheme is empty, http, https, mailto or tel.
bool safeLink(std::string_view href);

// True when sanitised HTML holds a block element (p, div, h1-h6, ul, ol, li, blockquote)
// that cannot sit inside inline template markup.
bool has_block_content(std::string_view html);

}  // namespace plim::snips

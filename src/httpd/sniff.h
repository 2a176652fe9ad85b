// Content types from a file name's extension or from the first bytes of the content.
#pragma once

#include <string_view>

namespace plim::httpd {

// How many leading bytes detect_content_type looks at.
inline constexpr size_t kSniffLen = 512;

// The content type of `data` by the WHATWG MIME sniffing patterns for HTML, XML, PDF,
// PostScript, text with a byte-order mark, images, audio, video, fonts, archives and
// WebAssembly; "text/plain; charset=utf-8" when no binary byte occurs, else
// "application/octet-stream". Looks at the first kSniffLen bytes only.
std::string_view detect_content_type(std::string_view data);

// The content type for the extension of `name` (".css", any ASCII case) from a built-in
// table, or "" when the extension is unknown.
std::string_view type_by_extension(std::string_view name);

}  // namespace plim::httpd

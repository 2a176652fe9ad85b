// The signed-in owner a public page is rendered for, and the editor's hook on that page.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "snips/store.h"

namespace plim::site {

// The owner of a signed-in request: their address and the session's anti-forgery token.
struct Owner {
  std::string email;
  std::string csrf;
};

// Called by the site server with a page rendered for the owner's editor, the content it was
// rendered from and the editing version. It may set response headers and change `html`;
// returning false means it has answered the request itself and nothing more is written.
using OwnerTransform =
    std::function<bool(std::string& html, const snips::Store& store, std::string_view version)>;

}  // namespace plim::site

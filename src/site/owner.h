// The signed-in owner a public page is rendered for.
#pragma once

#include <string>

namespace plim::site {

// The owner of a signed-in request: their address and the session's anti-forgery token.
struct Owner {
  std::string email;
  std::string csrf;
};

}  // namespace plim::site

// The site's pages as a signed-in owner sees them: rendered in owner mode with the editor's
// toolbar, and the session renewed on every page view.
#pragma once

#include "devserver/server.h"
#include "editor/handler.h"
#include "httpd/request.h"
#include "httpd/response.h"

namespace plim::webapp {

// Answers a site request that may be a signed-in owner's. A GET or HEAD of a page that carries
// the editor's session cookie, from this machine's browser in local mode or over TLS
// otherwise, for a live session of an owner: the page in owner mode, with the session renewed
// (its cookie sent again) and the owner page's headers and policy, which trusts the editor's
// script. A session storage failure answers 503 "Sign-in is temporarily unavailable. ...".
// Everything else (visitors, stale sessions, files, other methods) is the site server's
// visitor answer.
void serve_owner_or_visitor(const editor::Handler& editor, devserver::Server& server,
                            httpd::Request& r, httpd::ResponseWriter& w);

}  // namespace plim::webapp

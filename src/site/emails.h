// The site's email templates (mailers/): loading with the project, and rendering the bodies
// of the sign-in and contact emails.
//
// A template is literal text with placeholders "{app.<path>}" (the configuration's app
// settings) and "{email.<path>}" (values the caller gives); a path starts with a letter and
// continues with letters, digits, "_" and ".". Any other brace is literal. The HTML body is
// mailers/main.layout.html with its one "{slot}" replaced by mailers/<name>.email.html, and
// every value placed in it is escaped for where it stands; the text body
// mailers/<name>.email.txt takes values as they are.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mailer/message.h"
#include "tmpl/engine.h"

namespace plim::site {

struct Project;

// The compiled bodies of one email.
struct EmailTemplate {
  std::shared_ptr<const tmpl::Template> html;
  std::shared_ptr<const tmpl::Template> text;
};

// The emails a site can shape, in loading order.
inline constexpr std::string_view kEmailNames[] = {"sign-in", "contact"};

// The HTML and text bodies of the email `name`, with `values` as the email.* keys; the other
// fields of the message are left empty. Errors: "missing mailers/%s templates", "rendered
// email exceeds 256 KiB" (a body past 262144 bytes), and template execution errors.
Result<mailer::Message> render_email(const Project& p, std::string_view name,
                                     const std::map<std::string, std::string>& values);

// The template tree of one email source: its literal text and placeholders.
tmpl::Tree email_tree(std::string_view file, std::string_view source);

}  // namespace plim::site

// Site email templates: the loading rules and the rendered bodies.
#include <gtest/gtest.h>

#include <filesystem>

#include "site/emails.h"
#include "site/load.h"
#include "support/site_folder.h"

namespace plim::site {
namespace {

using plim::testing::Files;
using plim::testing::SiteFolder;

// The "&" in the site name shows escaping in HTML and plain text in text bodies. The brand object
// is used by the placeholder path test.
constexpr const char* kConfig =
    R"({"app": {"site_name": "Studio & Co", "brand": {"color": "#123456"}}})";
// The layout has exactly one {slot}, where the body goes. Its length sets the numbers in the
// combined size case below.
constexpr const char* kLayout = "<html><body><h2>{app.site_name}</h2>\n{slot}\n</body></html>\n";

// A site with the five mailer files, any of them replaced or left out (nullopt).
Files mail_site(std::map<std::string, std::optional<std::string>> changes = {}) {
  // Keyed by path, so a change replaces a default, and nullopt leaves the file out. The output
  // lists the config and the home page first, then the mailer files in path order.
  std::map<std::string, std::optional<std::string>> files = {
      {"mailers/main.layout.html", kLayout},
      {"mailers/sign-in.email.html", "<p>Code <b>{email.code}</b> for {email.host}</p>"},
      {"mailers/sign-in.email.txt", "{app.site_name}\n\nYour sign-in code is {email.code}.\n"},
      {"mailers/contact.email.html",
       "<p><strong>{email.name}</strong><br><a "
       "href=\"mailto:{email.address}\">{email.address}</a></p>\n"
       "<p style=\"white-space:pre-wrap\">{email.message}</p>"},
      {"mailers/contact.email.txt",
       "Name: {email.name}\nEmail: {email.address}\n\n{email.message}\n"},
  };
  // operator[] both replaces existing paths and adds new ones.
  for (auto& [k, v] : changes) files[k] = v;
  Files out{{".plim.config.json", kConfig}, {"site/index.html", "<h1>Home</h1>"}};
  for (auto& [k, v] : files) {
    if (v) out.emplace_back(k, *v);
  }
  return out;
}

// Returns the load error message, or "" when the site loads.
std::string load_error(const Files& files) {
  SiteFolder s(files);
  auto p = load(s.root());
  return p ? "" : p.error().message();
}

// 131072 bytes (128 KiB) is the template limit: a text body of exactly that size loads, and one
// byte more is refused. In the frame case the body is 131072 - L + 7 bytes for a layout of L
// bytes. Putting it in place of the six-character {slot} gives 131073 bytes, one over. The
// reserved "[[MAIL" is refused even inside an HTML comment. Braces that are not known placeholders
// stay as text, including {slot} in a body.
TEST(Emails, LoadingRules) {
  const std::string big(131072, 'x');
  struct Case {
    std::string name;
    std::map<std::string, std::optional<std::string>> changes;
    std::string error;  // empty: loads
  } cases[] = {
      {"all five files", {}, ""},
      {"no slot",
       {{"mailers/main.layout.html", "<html></html>"}},
       "mailers/main.layout.html needs exactly one {slot}"},
      {"two slots",
       {{"mailers/main.layout.html", "{slot}{slot}"}},
       "mailers/main.layout.html needs exactly one {slot}"},
      {"missing layout",
       {{"mailers/main.layout.html", std::nullopt}},
       "*mailers/main.layout.html*"},
      {"missing text body",
       {{"mailers/contact.email.txt", std::nullopt}},
       "*mailers/contact.email.txt*"},
      {"missing html body",
       {{"mailers/sign-in.email.html", std::nullopt}},
       "*mailers/sign-in.email.html*"},
      {"reserved text in a comment",
       {{"mailers/sign-in.email.html", "<!-- [[MAIL --><p>x</p>"}},
       "email template exceeds limits or uses a reserved delimiter"},
      {"reserved text in a text body",
       {{"mailers/contact.email.txt", "[[MAIL"}},
       "email template exceeds limits or uses a reserved delimiter"},
      {"text body at the limit", {{"mailers/contact.email.txt", big}}, ""},
      {"text body over the limit",
       {{"mailers/contact.email.txt", big + "x"}},
       "email template exceeds limits or uses a reserved delimiter"},
      {"frame and body together over the limit",
       {{"mailers/sign-in.email.html", std::string(131072 - std::string(kLayout).size() + 7, 'x')}},
       "email template exceeds limits or uses a reserved delimiter"},
      {"html that never closes a tag",
       {{"mailers/sign-in.email.html", "<p title=\"{email.code}"}},
       "*mailers/sign-in.email.html: *"},
      {"a value as a tag name",
       {{"mailers/contact.email.html", "<{email.name}>hi"}},
       "*mailers/contact.email.html: *"},
      {"other braces are text",
       {{"mailers/contact.email.html", "{ {email} {app.} {x.y} {email.9} {slot}"}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = load_error(mail_site(c.changes));
    // An expected error wrapped in "*" means "contains"; the size check keeps a lone "*" an exact
    // match.
    if (c.error.size() > 1 && c.error.front() == '*' && c.error.back() == '*') {
      EXPECT_NE(got.find(c.error.substr(1, c.error.size() - 2)), std::string::npos) << got;
    } else {
      EXPECT_EQ(got, c.error);
    }
  }
}

// Mailers are optional at load time; the lack shows only when rendering, with the kind of email in
// the message.
TEST(Emails, ASiteWithoutMailersLoadsButCannotRender) {
  SiteFolder s(Files{{".plim.config.json", kConfig}, {"site/index.html", "<h1>Home</h1>"}});
  auto p = load(s.root());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  auto m = render_email(**p, "sign-in", {{"code", "123456"}});
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error().message(), "missing mailers/sign-in templates");
}

// In HTML, values are entity-escaped, and inside the mailto href they are also percent-encoded, so
// "(" becomes %28. The text body gets the values unchanged. to and subject are left empty by
// render_email.
TEST(Emails, ValuesAreEscapedInHtmlAndPlainInText) {
  SiteFolder s(mail_site());
  auto p = load(s.root());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  auto m = render_email(**p, "contact",
                        {{"name", "Ann <b>Bold</b>"},
                         {"address", "javascript:alert(1)"},
                         {"message", "Fish & chips\n<script>x</script>"}});
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(
      m->html,
      "<html><body><h2>Studio &amp; Co</h2>\n"
      "<p><strong>Ann &lt;b&gt;Bold&lt;/b&gt;</strong><br><a "
      "href=\"mailto:javascript:alert%281%29\">"
      "javascript:alert(1)</a></p>\n"
      "<p style=\"white-space:pre-wrap\">Fish &amp; chips\n&lt;script&gt;x&lt;/script&gt;</p>\n"
      "</body></html>\n");
  EXPECT_EQ(
      m->text,
      "Name: Ann <b>Bold</b>\nEmail: javascript:alert(1)\n\nFish & chips\n<script>x</script>\n");
  EXPECT_TRUE(m->to.empty());
  EXPECT_TRUE(m->subject.empty());
}

// app.* paths look up the config's app object, and email.* paths look up the caller's values. A
// missing key, or a path through a string, prints nothing. An object prints as compact JSON.
TEST(Emails, PlaceholderPaths) {
  SiteFolder s(
      mail_site({{"mailers/sign-in.email.txt",
                  "[{app.site_name}] [{app.brand.color}] [{email.code}] [{email.host}] "
                  "[{app.site_name.x}] [{app.missing}] [{email.code.deeper}] [{app.brand}]"}}));
  auto p = load(s.root());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  auto m = render_email(**p, "sign-in", {{"code", "123456"}});
  ASSERT_TRUE(m.has_value()) << m.error().message();
  // A key the caller did not give, or a path through a non-object, prints nothing.
  EXPECT_EQ(m->text, "[Studio & Co] [#123456] [123456] [] [] [] [] [{\"color\":\"#123456\"}]");
}

// 262144 bytes (256 KiB) caps a rendered body. A message 300 bytes below the cap still fits with
// the contact template around it. A message of the full cap goes over once the template is added.
TEST(Emails, RenderedBodiesAreBounded) {
  SiteFolder s(mail_site());
  auto p = load(s.root());
  ASSERT_TRUE(p.has_value()) << p.error().message();
  std::string fits(262144 - 300, 'm');
  auto ok = render_email(**p, "contact", {{"message", fits}});
  EXPECT_TRUE(ok.has_value());
  auto big = render_email(**p, "contact", {{"message", std::string(262144, 'm')}});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "rendered email exceeds 256 KiB");
}

}  // namespace
}  // namespace plim::site

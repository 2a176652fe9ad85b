/*
 * Loads the email templates of mailers/ into Project::emails and renders them. load_emails splices
 * each HTML body into the layout's single {slot}, then enforces size limits and the reserved
 * delimiter. Placeholders are found here by email_tree rather than by a template parser, and the
 * HTML and plain-text templates are built from the resulting trees. Each email is rendered once
 * during the load, so an email that cannot render fails the load. render_email hands the templates
 * the project's app settings as "app" and the caller's values as "email".
 */
#include "site/emails.h"

#include <boost/json/object.hpp>

#include "base/source_error.h"
#include "fsafe/files.h"
#include "site/error_kind.h"
#include "site/load_steps.h"
#include "site/project.h"

namespace plim::site {
namespace {

// Per-source limit, 128 KiB, which applies to the HTML after the layout is spliced in; the
// rendered limit is 256 KiB per body.
constexpr size_t kSourceLimit = 131072;
constexpr size_t kRenderedLimit = 262144;
constexpr std::string_view kSlot = "{slot}";
constexpr std::string_view kReserved = "[[MAIL";

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_path_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

// The length of the placeholder starting at s[i] ("{"), or 0 when none starts there.
size_t placeholder_length(std::string_view s, size_t i) {
  std::string_view rest = s.substr(i + 1);
  // For "{app.name}" the rest is "app.name}", so the prefix is 4 and rest[4] is 'n'. The scan
  // stops at j = 8 on '}', so the length is 10, the whole placeholder.
  size_t prefix = rest.starts_with("app.") ? 4 : rest.starts_with("email.") ? 6 : 0;
  // This check rejects "{app." at the end of the source, a prefix followed by a non-letter, and
  // any other brace.
  if (prefix == 0 || prefix >= rest.size() || !is_letter(rest[prefix])) return 0;
  size_t j = prefix + 1;
  while (j < rest.size() && is_path_char(rest[j])) ++j;
  if (j >= rest.size() || rest[j] != '}') return 0;
  return j + 2;  // "{" + path + "}"
}

std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    // When no dot is left, dot - start wraps around, but substr clamps the count, so the last
    // segment runs to the end: "email.code" gives {"email", "code"}.
    out.emplace_back(path.substr(start, dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

size_t count(std::string_view s, std::string_view what) {
  size_t n = 0;
  // Counts non-overlapping matches, because each search resumes after the previous match.
  for (size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size()))
    ++n;
  return n;
}

// The compile error of one source, named after its file; an excerpt of the combined frame
// and body would point at the wrong lines, so only the cause is kept.
Error compile_error(const Error& err, std::string_view file) {
  // Only a SourceError that has a cause is replaced by that cause; any other error is wrapped as
  // it is.
  const Error* cause =
      as<SourceError>(err) != nullptr && err.cause() != nullptr ? err.cause() : &err;
  return wrap(*cause, file);
}

boost::json::value render_data(const Project& p, const std::map<std::string, std::string>& values) {
  boost::json::object email;
  for (const auto& [k, v] : values) email[k] = v;
  boost::json::object data;
  data["app"] = p.app;
  data["email"] = std::move(email);
  return data;
}

Result<std::string> execute(const tmpl::Template& t, const boost::json::value& data) {
  std::string out;
  if (auto st = t.execute(data, {}, out); !st) return fail(st.error());
  if (out.size() > kRenderedLimit) return fail("rendered email exceeds 256 KiB");
  return out;
}

}  // namespace

tmpl::Tree email_tree(std::string_view file, std::string_view source) {
  auto src = std::make_shared<const tmpl::SourceFile>(
      tmpl::SourceFile{std::string(file), std::string(source)});
  tmpl::Tree tree;
  size_t text_start = 0;
  auto flush_text = [&](size_t end) {
    if (end > text_start) {
      tree.nodes.push_back(tmpl::Node{tmpl::TextNode{
          std::string(source.substr(text_start, end - text_start)), tmpl::Loc{src, text_start}}});
    }
  };
  // After a placeholder, i jumps to its closing brace, so the next search starts right after it. A
  // brace that starts no placeholder stays inside the current text run.
  for (size_t i = source.find('{'); i != std::string_view::npos; i = source.find('{', i + 1)) {
    size_t len = placeholder_length(source, i);
    if (len == 0) continue;
    flush_text(i);
    tmpl::PrintNode print;
    // len - 2 drops the two braces, leaving a path such as "app.site_name" whose segments are
    // looked up from the data root.
    print.expr = tmpl::Expr::root(split_path(source.substr(i + 1, len - 2)));
    print.loc = tmpl::Loc{src, i};
    tree.nodes.push_back(tmpl::Node{std::move(print)});
    text_start = i + len;
    i += len - 1;
  }
  flush_text(source.size());
  return tree;
}

Status load_emails(const fsafe::Root& root, Project& p) {
  p.emails.clear();
  // Without a mailers/ entry the site has no emails; emails was cleared above, so a reload drops
  // the old ones.
  if (auto st = root.lstat("mailers"); !st) {
    if (is_not_exist(st.error())) return {};
    return fail(st.error());
  }
  auto layout = fsafe::read_file_bounded(root, "mailers/main.layout.html");
  if (!layout) return fail(layout.error());
  // Rejects both a layout without {slot} and one with several; the error carries kLayout.
  if (count(*layout, kSlot) != 1) {
    return fail(
        kind_error(ErrorKind::kLayout, "mailers/main.layout.html needs exactly one {slot}"));
  }
  const size_t slot = layout->find(kSlot);

  for (std::string_view name : kEmailNames) {
    const std::string html_file = "mailers/" + std::string(name) + ".email.html";
    const std::string text_file = "mailers/" + std::string(name) + ".email.txt";
    auto body = fsafe::read_file_bounded(root, html_file);
    if (!body) return fail(body.error());
    auto text = fsafe::read_file_bounded(root, text_file);
    if (!text) return fail(text.error());
    // Offsets in the HTML tree are positions in this combined text, not in the body file, which is
    // why compile_error keeps only the cause.
    std::string html = layout->substr(0, slot) + *body + layout->substr(slot + kSlot.size());
    for (const std::string* source : {&html, &*text}) {
      if (source->size() > kSourceLimit || source->find(kReserved) != std::string::npos) {
        return fail("email template exceeds limits or uses a reserved delimiter");
      }
    }
    std::map<std::string, tmpl::Tree> html_trees, text_trees;
    html_trees["email"] = email_tree(html_file, html);
    text_trees["email"] = email_tree(text_file, *text);
    auto html_t = tmpl::Template::build(std::move(html_trees), "email", tmpl::Mode::Html);
    if (!html_t) return fail(compile_error(html_t.error(), html_file));
    auto text_t = tmpl::Template::build(std::move(text_trees), "email", tmpl::Mode::PlainText);
    if (!text_t) return fail(compile_error(text_t.error(), text_file));
    // The entry must be stored before the trial render, because render_email looks the email up in
    // p.emails.
    p.emails[std::string(name)] =
        EmailTemplate{std::make_shared<const tmpl::Template>(std::move(*html_t)),
                      std::make_shared<const tmpl::Template>(std::move(*text_t))};
    // Renders with no email values, so an error that the templates alone decide surfaces at load
    // time instead of when a mail is sent.
    if (auto trial = render_email(p, name, {}); !trial) return fail(trial.error());
  }
  return {};
}

Result<mailer::Message> render_email(const Project& p, std::string_view name,
                                     const std::map<std::string, std::string>& values) {
  auto it = p.emails.find(std::string(name));
  // This also covers every name when the site has no mailers/ folder.
  if (it == p.emails.end()) return failf("missing mailers/{} templates", name);
  const boost::json::value data = render_data(p, values);
  auto html = execute(*it->second.html, data);
  if (!html) return fail(html.error());
  auto text = execute(*it->second.text, data);
  if (!text) return fail(text.error());
  mailer::Message m;
  m.html = std::move(*html);
  m.text = std::move(*text);
  return m;
}

}  // namespace plim::site

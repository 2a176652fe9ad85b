// The preview page. Inline styles only (the page's security policy allows no other
// source), a light green-grey palette, at most 900 px wide, and rows that wrap so that
// the page stacks on a narrow screen.
#include <fmt/format.h>

#include "html/escape.h"
#include "mailpreview/preview.h"

namespace plim::mailpreview {
namespace {

using html::escape;

// One row of the envelope list: a label and its value, side by side when there is room.
std::string envelope_row(std::string_view label, std::string_view value_html) {
  // The label keeps 88 px and the value grows from 240 px, and flex-wrap drops the value below the
  // label on a narrow row. value_html is inserted unescaped, so callers must escape it.
  return fmt::format(
      "<div style=\"display:flex;flex-wrap:wrap;gap:2px 16px;padding:8px 0;border-top:1px solid "
      "#dfe7e2\"><dt style=\"flex:0 0 88px;margin:0;color:#5b6b63;font-weight:600\">{}</dt><dd "
      "style=\"flex:1 1 240px;margin:0;min-width:0;overflow-wrap:anywhere\">{}</dd></div>\n",
      label, value_html);
}

// A small envelope drawn with borders: the body, and a flap made of a rotated square.
constexpr std::string_view kEnvelope =
    "<span aria-hidden=\"true\" style=\"position:relative;display:inline-block;flex:0 0 auto;"
    "width:22px;height:16px;border:2px solid #3f7a5c;border-radius:3px;box-sizing:border-box;"
    "overflow:hidden;background:#f4faf6\"><span style=\"position:absolute;left:3px;top:-7px;"
    "width:12px;height:12px;border:2px solid #3f7a5c;box-sizing:border-box;transform:"
    "rotate(45deg)\"></span></span>";

// Holds only the opening tag, so callers append the escaped text and the closing </pre>. pre-wrap
// keeps the message's line breaks while still wrapping long lines.
constexpr std::string_view kPre =
    "<pre style=\"margin:0;padding:16px;background:#f7faf8;border:1px solid #dfe7e2;"
    "border-radius:8px;white-space:pre-wrap;overflow-wrap:anywhere;font:14px/1.5 "
    "ui-monospace,SFMono-Regular,Menlo,Consolas,monospace;color:#1f2a24\">";

}  // namespace

// Builds the document by plain concatenation, passing every value taken from the message or its
// envelope through escape before inserting it.
std::string render_page(const Previewed& m) {
  std::string out;
  out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape(m.message.subject) + " \xc2\xb7 Email preview</title>\n</head>\n";
  out +=
      "<body style=\"margin:0;background:#eef3f0;color:#1f2a24;font:16px/1.5 "
      "system-ui,-apple-system,"
      "'Segoe UI',Roboto,Arial,sans-serif\">\n<main style=\"box-sizing:border-box;max-width:900px;"
      "margin:0 auto;padding:24px 16px\">\n";
  out +=
      "<p style=\"display:flex;flex-wrap:wrap;justify-content:space-between;gap:4px 16px;margin:0 "
      "0 "
      "16px;font-size:14px;color:#3f5a4b\"><strong>PlimCMS email preview</strong><span>Local "
      "development \xc2\xb7 Not sent</span></p>\n";
  out +=
      "<article style=\"background:#ffffff;border:1px solid "
      "#d3ded7;border-radius:12px;padding:20px;"
      "box-shadow:0 1px 2px rgba(31,42,36,.06)\">\n";
  out += "<h1 style=\"margin:0 0 16px;font-size:22px;line-height:1.3;overflow-wrap:anywhere\">" +
         escape(m.message.subject) + "</h1>\n";
  out += "<div style=\"display:flex;flex-wrap:wrap;align-items:center;gap:8px;margin:0 0 12px\">";
  out += kEnvelope;
  // The name and the address sit in separate elements so that they wrap separately, and the angle
  // brackets are written as entities around the escaped address.
  out += "<strong style=\"overflow-wrap:anywhere\">" + escape(m.from_name) +
         "</strong><span style=\"color:#5b6b63;overflow-wrap:anywhere\">&lt;" +
         escape(m.from_address) + "&gt;</span></div>\n";
  out += "<dl style=\"margin:0 0 16px;font-size:15px\">\n";
  out += envelope_row("To", escape(m.message.to));
  if (!m.message.reply_to.empty()) out += envelope_row("Reply-To", escape(m.message.reply_to));
  // The datetime attribute carries the RFC 3339 form, and the visible text carries the long date;
  // both are escaped.
  out += envelope_row(
      "Date", "<time datetime=\"" + escape(m.date_time) + "\">" + escape(m.date) + "</time>");
  out += "</dl>\n";
  // The HTML body goes into srcdoc escaped for an attribute, and the browser unescapes it, so the
  // frame receives the original markup. An empty sandbox value applies every sandbox restriction,
  // so the message's scripts and forms do not run.
  if (!m.message.html.empty()) {
    out +=
        "<iframe title=\"Email message\" sandbox=\"\" referrerpolicy=\"no-referrer\" "
        "style=\"display:"
        "block;box-sizing:border-box;width:100%;height:70vh;min-height:360px;border:1px solid "
        "#d3ded7;border-radius:8px;background:#ffffff\" srcdoc=\"" +
        escape(m.message.html) + "\"></iframe>\n";
    // With an HTML body, the plain text sits in a collapsed details element; without one, the
    // plain text is the only body shown.
    out +=
        "<details style=\"margin-top:16px\"><summary style=\"cursor:pointer;font-weight:600;"
        "color:#3f5a4b;margin-bottom:8px\">Plain-text version</summary>\n";
    out += std::string(kPre) + escape(m.message.text) + "</pre>\n</details>\n";
  } else {
    out += std::string(kPre) + escape(m.message.text) + "</pre>\n";
  }
  out += "</article>\n";
  // The ten minutes here is fixed text and does not follow kLifetime in preview.cpp.
  out +=
      "<footer style=\"margin-top:16px;font-size:13px;color:#5b6b63\">Preview available for 10 "
      "minutes while plim dev is running.</footer>\n</main>\n</body>\n</html>\n";
  return out;
}

}  // namespace plim::mailpreview

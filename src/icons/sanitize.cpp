/*
 * Turns an SVG document into the markup of its shape children and refuses anything outside a
 * narrow allow-list. sanitize_icon caps the input size, then runs a Sanitizer. The Sanitizer owns
 * one namespace-aware expat parser, and every callback reaches the object back through the
 * parser's user data. Start events track depth: the first element must be the svg root with the
 * expected viewBox, and each element directly below it must be an allowed shape, whose attributes
 * are checked and written into out_. Anything deeper is refused. stop records the first refusal
 * and halts expat, and run reports that message ahead of expat's own status.
 */
#include "icons/sanitize.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "html/escape.h"
#include "icons/name.h"

namespace plim::icons {

namespace {

// Expat reports a namespaced name as "<uri>\n<local>"; names without a namespace as they are.
constexpr char kNsSep = '\n';

// Only these local names may appear as children of the root.
constexpr std::array<std::string_view, 7> kShapes = {"path", "circle",   "ellipse", "rect",
                                                     "line", "polyline", "polygon"};
// The attribute allow-list for shapes. Anything else, such as style or an event handler, is
// refused.
constexpr std::array<std::string_view, 16> kShapeAttributes = {
    "d",  "cx", "cy", "r",  "x",  "y",  "width",  "height",
    "rx", "ry", "x1", "x2", "y1", "y2", "points", "fill"};

template <size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// Both fields view expat's name string, so a Name is only valid while the callback that received
// it runs.
struct Name {
  std::string_view space;  // namespace URI, empty for none
  std::string_view local;
};

// Splits at the first separator: "<uri>\npath" gives space "<uri>" and local "path", while "path"
// alone gives an empty space.
Name split_name(const char* raw) {
  std::string_view s(raw);
  size_t sep = s.find(kNsSep);
  if (sep == std::string_view::npos) return {{}, s};
  return {s.substr(0, sep), s.substr(sep + 1)};
}

class Sanitizer {
 public:
  // Creating the parser can fail and leave parser_ null; run checks for that before using it.
  Sanitizer() : parser_(XML_ParserCreateNS("UTF-8", kNsSep)) {}
  ~Sanitizer() {
    if (parser_ != nullptr) XML_ParserFree(parser_);
  }
  // A copy would free the same parser twice, and expat holds a pointer to this object.
  Sanitizer(const Sanitizer&) = delete;
  Sanitizer& operator=(const Sanitizer&) = delete;

  Result<std::string> run(std::string_view svg) {
    if (parser_ == nullptr) return fail("invalid SVG: out of memory");
    // Each handler receives this pointer as its data argument and gets the object back through
    // self.
    XML_SetUserData(parser_, this);
    // External parameter entities are never read.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser_, &Sanitizer::on_start, &Sanitizer::on_end);
    XML_SetCharacterDataHandler(parser_, &Sanitizer::on_text);
    XML_SetProcessingInstructionHandler(parser_, &Sanitizer::on_instruction);
    XML_SetXmlDeclHandler(parser_, &Sanitizer::on_xml_decl);
    XML_SetStartDoctypeDeclHandler(parser_, &Sanitizer::on_doctype);
    XML_SetEntityDeclHandler(parser_, &Sanitizer::on_entity_decl);
    XML_SetStartNamespaceDeclHandler(parser_, &Sanitizer::on_namespace_decl);

    // The whole input is parsed in one call marked final, so expat also checks the end of the
    // document here.
    XML_Status st = XML_Parse(parser_, svg.data(), static_cast<int>(svg.size()), XML_TRUE);
    // A handler's refusal is reported first, because stopping the parser turns expat's status into
    // a generic error.
    if (error_) return fail(*error_);
    if (st != XML_STATUS_OK) {
      XML_Error code = XML_GetErrorCode(parser_);
      // Nothing at all, or elements left open at the end of the input.
      if (code == XML_ERROR_NO_ELEMENTS) return fail("empty or incomplete SVG");
      // Markup after the root closed: a second root.
      if (code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT) return fail("expected one SVG root");
      return failf("invalid SVG: line {}: {}", XML_GetCurrentLineNumber(parser_),
                   XML_ErrorString(code));
    }
    // Catches a parse that succeeded but wrote no shape, such as a bare svg root with the right
    // viewBox and no children.
    if (roots_ != 1 || shapes_ == 0 || depth_ != 0) return fail("empty or incomplete SVG");
    return std::move(out_);
  }

 private:
  XML_Parser parser_;
  // Holds the first refusal; stop ignores any later ones.
  std::optional<Error> error_;
  std::string out_;
  int depth_ = 0;              // open elements
  int roots_ = 0;              // root elements seen
  int shapes_ = 0;             // children of the root written
  std::string pending_xmlns_;  // a namespace declaration on the element about to start

  // XML_FALSE makes the stop non-resumable, so XML_Parse returns an error. The early return keeps
  // the first message if a handler still calls this afterwards.
  void stop(std::string message) {
    if (error_) return;
    error_ = Error(std::move(message));
    XML_StopParser(parser_, XML_FALSE);
  }

  static Sanitizer& self(void* data) { return *static_cast<Sanitizer*>(data); }

  static void on_namespace_decl(void* data, const XML_Char* prefix, const XML_Char*) {
    Sanitizer& s = self(data);
    // Expat reports declarations before the start event of the element that carries them. Only the
    // first is kept, which is enough to name it in the error.
    if (s.pending_xmlns_.empty())
      s.pending_xmlns_ = prefix ? std::string("xmlns:") + prefix : "xmlns";
  }

  static void on_start(void* data, const XML_Char* raw, const XML_Char** attrs) {
    Sanitizer& s = self(data);
    // The declaration is taken and cleared before any early return, so it never carries over to a
    // later element.
    std::string xmlns = std::move(s.pending_xmlns_);
    s.pending_xmlns_.clear();
    if (s.error_) return;
    Name name = split_name(raw);
    if (!name.space.empty() && name.space != kSvgNamespace)
      return s.stop("unsupported SVG namespace");
    // Namespace declarations on the root are allowed and dropped. Its attributes are read only for
    // the viewBox.
    if (s.depth_ == 0) {
      s.depth_++;
      s.root(name, attrs);
      return;
    }
    s.depth_++;
    // After the increment, depth 2 is a child of the root. A child of a shape reaches depth 3 and
    // is refused, so every shape is written empty.
    if (s.depth_ > 2 || !among(kShapes, name.local)) {
      return s.stop(fmt::format("unsupported SVG element {}", quote(name.local)));
    }
    // A namespace declaration is an attribute of the element, and no prefixed or namespace
    // attribute belongs on a shape.
    if (!xmlns.empty()) return s.stop(fmt::format("unsupported SVG attribute {}", quote(xmlns)));
    s.shape(name.local, attrs);
  }

  void root(Name name, const XML_Char** attrs) {
    roots_++;  // expat itself refuses a second root ("junk after document element")
    if (name.local != "svg") return stop("expected one SVG root");
    std::optional<std::string_view> view_box;
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
      Name attr = split_name(attrs[i]);
      if (attr.space.empty() && attr.local == "viewBox") view_box = attrs[i + 1];
    }
    // A missing viewBox compares unequal to the string and is refused too. The match is exact, so
    // other spacing fails.
    if (view_box != "0 0 24 24") return stop("expected Lucide viewBox 0 0 24 24");
  }

  void shape(std::string_view name, const XML_Char** attrs) {
    std::string element = "<" + std::string(name);
    // Local names already written on this element; a repeated name is refused.
    std::vector<std::string_view> seen;
    for (size_t i = 0; attrs[i] != nullptr; i += 2) {
      Name attr = split_name(attrs[i]);
      std::string_view value = attrs[i + 1];
      // Values are checked for these substrings before escaping. A value holding any brace is
      // refused outright.
      bool bad = !attr.space.empty() || !among(kShapeAttributes, attr.local) ||
                 std::find(seen.begin(), seen.end(), attr.local) != seen.end() ||
                 value.find_first_of("{}") != std::string_view::npos ||
                 value.find("[[NW") != std::string_view::npos;
      if (bad) return stop(fmt::format("unsupported SVG attribute {}", quote(attr.local)));
      if (attr.local == "fill" && value != "none" && value != "currentColor")
        return stop("unsupported SVG fill");
      seen.push_back(attr.local);
      element += " ";
      element += attr.local;
      element += "=\"";
      // Escaping keeps a quote or angle bracket in a value from closing the attribute in the
      // output.
      html::escape_to(element, value);
      element += "\"";
    }
    // Written as an explicit open and close pair, never self-closing: for example <circle cx="12"
    // cy="12" r="10"></circle>.
    element += "></" + std::string(name) + ">";
    out_ += element;
    shapes_++;
  }

  static void on_end(void* data, const XML_Char*) {
    Sanitizer& s = self(data);
    // The guard keeps depth from going below zero. run needs depth back at 0 at the end.
    if (s.depth_ > 0) s.depth_--;
  }

  static void on_text(void* data, const XML_Char* text, int len) {
    Sanitizer& s = self(data);
    // Expat may deliver text in several pieces, and each piece must be only white space, such as
    // the indentation between shapes.
    if (!trim_space(std::string_view(text, static_cast<size_t>(len))).empty())
      s.stop("SVG text is unsupported");
  }

  // The shared refusal for processing instructions, the XML declaration, the doctype start and
  // entity declarations. The doctype handler fires as soon as a DTD begins, so none of its content
  // is used.
  static void declaration(void* data) {
    self(data).stop("SVG declarations and processing instructions are unsupported");
  }
  static void on_instruction(void* data, const XML_Char*, const XML_Char*) { declaration(data); }
  static void on_xml_decl(void* data, const XML_Char*, const XML_Char*, int) { declaration(data); }
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    declaration(data);
  }
  static void on_entity_decl(void* data, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    declaration(data);
  }
};

}  // namespace

Result<std::string> sanitize_icon(std::string_view svg) {
  // Checked before the parser is created. It also keeps the length within the int that XML_Parse
  // takes.
  if (svg.size() > kMaxSvgBytes) return failf("SVG exceeds {} bytes", kMaxSvgBytes);
  Sanitizer s;
  return s.run(svg);
}

}  // namespace plim::icons

// The template compiler: one site template file (with the partials it renders) into a Tree.
//
// The compiler knows the directive grammar; everything it needs from the site comes through
// CompileEnv, whose defaults describe a site with no partials, snips, icons, media or
// multisnips (so email templates and tests need not supply them). Errors are source errors
// "file:line: message" at the directive's "{" (or at the comment, script or style element
// concerned), with line numbers counted in the whole file even when the compiled body starts
// after a settings comment. Compilation stops at the first error.
//
// The tree calls these render-time functions (Functions of engine.h), which the site supplies:
//   snipField(id, field)              a media snip's "src", "alt" or "poster" (SafeURL for URLs)
//   richPlim(id, ownerPreview)        a rich snip's sanitised HTML (SafeHTML)
//   multiRows(data, name)             the rows of a multisnip on the page: a JSON array
//   multiValue(row, field, ownerPreview)   a text field's cleaned HTML (SafeHTML)
//   multiPhoto(row, field, property)  a photo field's property (SafeURL for "src")
//   multiBoundary(name, end, ownerPreview) and multiItemBoundary(row, end)   markers (SafeHTML)
// `data` is the render data root; ownerPreview is the data's "__ownerPreview" member.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/error.h"
#include "tmpl/ast.h"

namespace plim::tmpl {

// A bound img or video element found by the media binding scan.
struct MediaBinding {
  size_t start = 0;  // offset of the start tag's "<" in the scanned text
  size_t end = 0;    // offset just after the start tag
  std::string tag;   // "img" or "video"
  std::string id;    // the snip ID, or "" for an element not yet extracted
  std::vector<std::pair<std::string, std::string>> attrs;  // decoded values, in order
  bool author = false;  // carries a snip attribute: not extracted yet
};

// A multisnip found in a template: its body is text[body_start, body_end) and the whole
// block text[start, end). For a seed card the block is the element and the body its inner
// HTML; for a generated loop the block runs from "{#multisnip NAME}" through "{/multisnip}".
struct MultiBlock {
  std::string name;
  size_t start = 0;
  size_t body_start = 0;
  size_t body_end = 0;
  size_t end = 0;
};

struct PartialSource {
  std::string text;        // the whole file
  size_t body_offset = 0;  // where its body starts (after a settings comment, if any)
};

// One piece of icon markup: literal HTML, or the inner text of a "{path}" expression that
// the compiler translates like a value expression and escapes where it lands.
struct IconPiece {
  bool expression = false;
  std::string text;
};
// The icon is not cached: the directive produces nothing and the compiler reports the
// warning through CompileEnv::icon_missing.
struct IconMissing {
  std::string name;
  Error error;
};
using IconResult = std::variant<std::vector<IconPiece>, IconMissing>;

class CompileEnv {
 public:
  virtual ~CompileEnv() = default;

  // The partial at a path relative to site/, or nothing when there is none.
  virtual std::optional<PartialSource> partial(std::string_view path);
  // Whether the file is a layout (default: "main.layout.html" and "*.layout.html").
  virtual bool is_layout(std::string_view path);
  // Whether the content store holds rich-text content under this snip ID.
  virtual bool is_rich_snip(std::string_view id);
  // The legacy data object of this name (plim/snips/NAME.json or plim/data/NAME.json).
  virtual const boost::json::value* legacy_data(std::string_view name);
  // Translates "{icon ...}"; `directive` is the trimmed text between the braces.
  virtual Result<IconResult> icon(std::string_view directive);
  // Records the warning for a missing icon; `message` is "file:line: cause; icon omitted".
  // The site keeps the first message per icon name and load.
  virtual void icon_missing(std::string_view name, std::string message);
  // The media bindings of a whole file (offsets in `text`); errors are returned as they are.
  virtual Result<std::vector<MediaBinding>> media_bindings(std::string_view file,
                                                           std::string_view text);
  // The type of the content entry of a snip ID ("image", "video", ...), or nothing.
  virtual std::optional<std::string> entry_type(std::string_view id);
  // The generated multisnip loops of a whole file; errors are returned as they are.
  virtual Result<std::vector<MultiBlock>> multisnip_blocks(std::string_view file,
                                                           std::string_view text);
  // Checks one loop body as a multisnip card definition.
  virtual Status multisnip_definition(std::string_view card);
};

struct CompileSource {
  std::string_view file;   // relative to site/
  std::string_view text;   // the whole file
  size_t body_offset = 0;  // the compiled body is text.substr(body_offset)
};

// Compiles the body with an empty include chain and no loop aliases.
Result<Tree> compile(CompileEnv& env, const CompileSource& src);

// The partial file named by `{render NAME}` in the file `caller` (paths relative to site/).
// Errors: "render requires an unquoted partial path without an extension", "render requires
// a partial name without the leading underscore or extension", "partial path %q escapes the
// project root".
Result<std::string> partial_path(std::string_view name, std::string_view caller);

}  // namespace plim::tmpl

// A small site for template tests: partials, snips, legacy data, icons and media by map.
#pragma once

#include <map>
#include <string>

#include <boost/json.hpp>

#include "base/error.h"
#include "tmpl/compiler.h"
#include "tmpl/engine.h"

namespace plim::tmpl::testing {

class FakeSite : public CompileEnv {
 public:
  std::map<std::string, std::string> partials;  // path -> text
  std::map<std::string, std::string> rich;      // id -> html
  boost::json::object legacy;                   // name -> object
  std::map<std::string, std::string> icons;     // name -> svg body; others are missing
  std::vector<std::string> warnings;
  std::vector<MediaBinding> bindings;
  std::map<std::string, std::string> entries;  // id -> type
  std::vector<MultiBlock> blocks;
  std::string bad_card;  // a card that fails its definition

  std::optional<PartialSource> partial(std::string_view path) override;
  bool is_rich_snip(std::string_view id) override { return rich.contains(std::string(id)); }
  const boost::json::value* legacy_data(std::string_view name) override;
  Result<IconResult> icon(std::string_view directive) override;
  void icon_missing(std::string_view name, std::string message) override;
  Result<std::vector<MediaBinding>> media_bindings(std::string_view, std::string_view) override {
    return bindings;
  }
  std::optional<std::string> entry_type(std::string_view id) override;
  Result<std::vector<MultiBlock>> multisnip_blocks(std::string_view, std::string_view) override {
    return blocks;
  }
  Status multisnip_definition(std::string_view card) override;

  // The render-time functions, backed by the same maps.
  Functions functions() const;
};

// Compiles `text` as `file` (and, when `layout` is given, that layout text around it as
// "main.layout.html"), builds it and renders it with `data` (JSON text).
Result<std::string> render(FakeSite& site, std::string_view text, std::string_view data = "{}",
                           std::string_view file = "index.html", std::string_view layout = "",
                           Mode mode = Mode::Html);

// A gtest parameter name from a case's name: letters and digits, others as "_".
inline std::string case_name(std::string n) {
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

}  // namespace plim::tmpl::testing

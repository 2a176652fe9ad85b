// The editor's static files, built once per process and served from memory:
//
//   editor.js     the browser editor: its parts from web/editor joined in load order
//   editor.css    the starter's ui.css followed by the editor's own stylesheet
//   toolbar.html  the editor dialogs and the collection icon templates
//
// and the policy source expression of the toolbar's inline preference script, which owner
// pages trust by hash. Everything here is immutable after it is built and may be read from
// any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace plim::editor {

struct Asset {
  std::string bytes;
  std::string etag;          // the lower-case hexadecimal SHA-256 in double quotes
  std::string content_type;  // by the name's extension
};

struct Assets {
  std::map<std::string, Asset, std::less<>> files;  // by name
  std::string toolbar_script_source;                // " 'sha256-<base64>'" of the preference script
};

// Builds the assets. Errors: a missing part, "missing preference initializer" or
// "unclosed preference initializer" (the toolbar partial's script), an icon that is missing
// or does not compile.
Result<Assets> build_assets();

// The process's assets, built on first use. A build failure is a defect of the executable:
// the message is written to standard error and the process exits with status 1.
const Assets& assets();

}  // namespace plim::editor

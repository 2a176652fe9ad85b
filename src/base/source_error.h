// SourceError: an error pinned to a file and line, with an excerpt of the lines around it.
//
// Its message is "<file>:<line>: <cause message>" and it unwraps to the cause. Template,
// settings-comment, content-markup and JSON syntax errors are source errors; the development
// error page shows their excerpt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace plim {

struct SourceLine {
  int number = 0;  // 1-based
  std::string text;
  bool highlight = false;
};

struct SourceError {
  std::string file;
  int line = 0;
  std::vector<SourceLine> lines;  // may be empty
};

// The line (1-based) of a byte offset: one more than the line feeds before it. The offset is
// clamped to the text length.
int line_of_offset(std::string_view text, size_t offset);

// Up to five lines before and after `line` (clipped to the text), the line itself highlighted;
// a line longer than 300 bytes is cut to its first 300 bytes followed by " …".
std::vector<SourceLine> excerpt(std::string_view text, int line);

// A source error for `file` at `offset` in `text`, with the excerpt.
Error source_error_at(std::string_view file, std::string_view text, size_t offset,
                      const Error& cause);
// A source error with a given line and excerpt (possibly empty).
Error make_source_error(std::string file, int line, std::vector<SourceLine> lines,
                        const Error& cause);

}  // namespace plim

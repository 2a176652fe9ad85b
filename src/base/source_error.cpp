/*
 * Turns a byte offset in source text into a 1-based line and a window of numbered lines around it,
 * then wraps a cause in an Error whose message starts "file:line:" and whose detail is a
 * SourceError that as<SourceError>() finds in the chain.
 */
#include "base/source_error.h"

#include <algorithm>

namespace plim {

int line_of_offset(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 +
         static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(offset), '\n'));
}

std::vector<SourceLine> excerpt(std::string_view text, int line) {
  constexpr size_t kMaxLine = 300;
  std::vector<SourceLine> out;
  int first = std::max(1, line - 5);
  int last = line + 5;
  int number = 1;
  size_t pos = 0;
  while (number <= last) {
    size_t end = text.find('\n', pos);
    std::string_view row =
        text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (number >= first) {
      SourceLine sl;
      sl.number = number;
      sl.text =
          row.size() > kMaxLine ? std::string(row.substr(0, kMaxLine)) + " …" : std::string(row);
      sl.highlight = number == line;
      out.push_back(std::move(sl));
    }
    // A text ending in "\n" has one more, empty row after it: "a\n" has rows "a" and "".
    if (end == std::string_view::npos) break;
    pos = end + 1;
    ++number;
  }
  return out;
}

Error make_source_error(std::string file, int line, std::vector<SourceLine> lines,
                        const Error& cause) {
  std::string msg = fmt::format("{}:{}: {}", file, line, cause.message());
  // The cause is passed on as the next link, so is() and as() still reach it below the source
  // error.
  return Error::with_detail(std::move(msg), SourceError{std::move(file), line, std::move(lines)},
                            cause);
}

Error source_error_at(std::string_view file, std::string_view text, size_t offset,
                      const Error& cause) {
  int line = line_of_offset(text, offset);
  return make_source_error(std::string(file), line, excerpt(text, line), cause);
}

}  // namespace plim

/*
 * Parses JSON text into a Boost.JSON value with a nesting limit. Each failure becomes an Error
 * that carries the byte offset where parsing stopped and a message naming the offending character.
 * parse drives a stream_parser over the whole text, rejects anything but white space after the
 * value, and maps Boost's error codes to a few fixed messages. read_json reads a file below a
 * root, parses it, and turns the offset into a line for a source error. type_error and kind_name
 * serve callers that check the shape of a parsed value.
 */
#include "jsonx/parse.h"

#include <boost/json/error.hpp>
#include <boost/json/stream_parser.hpp>

#include "base/source_error.h"
#include "base/text.h"
#include "fsafe/files.h"

namespace plim::jsonx {
namespace {

// Renders the byte at offset for a message: "'}'" for a brace, "'\x01'" for a control byte,
// "'\xff'" for a byte that is not valid UTF-8, the whole character when it decodes to several
// bytes, and "" past the end.
std::string char_text(std::string_view text, size_t offset) {
  if (offset >= text.size()) return "";
  auto [cp, n] = decode_utf8(text, offset);
  std::string c = (cp == 0xFFFD && n == 1)
                      ? fmt::format("\\x{:02x}", static_cast<unsigned char>(text[offset]))
                      : std::string(text.substr(offset, n));
  // A lone apostrophe is shown escaped so the quoting around it stays readable.
  if (c == "'") return "'\\''";
  if (static_cast<unsigned char>(text[offset]) < 0x20)
    return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(text[offset]));
  return "'" + c + "'";
}

}  // namespace

Result<boost::json::value> parse(std::string_view text) {
  boost::json::parse_options opt;
  opt.max_depth = kMaxDepth;
  boost::json::stream_parser p(boost::json::storage_ptr(), opt);
  boost::system::error_code ec;
  // write_some stops after the first complete value, so n below the text size means bytes remain
  // after it. For "1 x", n is 1 and the scan below stops at offset 2.
  size_t n = p.write_some(text.data(), text.size(), ec);
  if (!ec && n < text.size()) {
    // Trailing bytes after a complete value: white space is fine, anything else is not.
    size_t k = n;
    while (k < text.size() &&
           (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r'))
      ++k;
    if (k < text.size()) {
      return fail(Error::with_detail(
          fmt::format("invalid character {} after top-level value", char_text(text, k)),
          SyntaxError{k}));
    }
  }
  // finish is what reports an unfinished value such as "[1".
  if (!ec) p.finish(ec);
  if (ec) {
    size_t off = std::min(n, text.size());
    std::string msg;
    // An error at or past the last byte is reported as end of input, with the offset set to the
    // text size so the line found later is the last one.
    if (ec == boost::json::error::incomplete || off >= text.size()) {
      msg = "unexpected end of JSON input";
      off = text.size();
    } else if (ec == boost::json::error::too_deep) {
      msg = "exceeded max depth";
    } else if (ec == boost::json::error::syntax || ec == boost::json::error::extra_data) {
      msg = fmt::format("invalid character {}", char_text(text, off));
    } else {
      // Other codes keep Boost's own wording.
      msg = fmt::format("{} at {}", ec.message(), char_text(text, off));
    }
    return fail(Error::with_detail(std::move(msg), SyntaxError{off}));
  }
  return p.release();
}

Result<boost::json::value> read_json(const fsafe::Root& root, std::string_view path) {
  auto bytes = fsafe::read_file_bounded(root, path);
  if (!bytes) return fail(wrap(bytes.error(), path));
  auto v = parse(*bytes);
  if (!v) {
    const SyntaxError* se = as<SyntaxError>(v.error());
    // An error without a SyntaxError detail is placed on the first line.
    size_t off = se != nullptr ? se->offset : 0;
    Error cause = Error::with_detail("invalid JSON: " + v.error().message(),
                                     ErrorKind::kInvalidJson, v.error());
    return fail(make_source_error(std::string(path), line_of_offset(*bytes, off), {}, cause));
  }
  return v;
}

Error type_error(std::string_view path, std::string_view message) {
  return Error::with_detail(fmt::format("{}: invalid JSON: {}", path, message),
                            ErrorKind::kInvalidJson);
}

std::string_view kind_name(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::object:
      return "object";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::bool_:
      return "bool";
    case boost::json::kind::null:
      return "null";
    // Signed, unsigned and double values all report "number".
    default:
      return "number";
  }
}

}  // namespace plim::jsonx

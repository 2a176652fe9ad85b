// Strict JSON parsing with byte offsets of syntax errors.
//
// Parsing is RFC 8259 JSON (no comments, no trailing commas), at most kMaxDepth levels of
// nesting. A syntax error is an Error whose detail is a SyntaxError with the byte offset
// where the parser stopped; its message reads like "invalid character '}' looking for
// beginning of value" or "unexpected end of JSON input".
#pragma once

#include <string_view>

#include <boost/json/value.hpp>

#include "base/error.h"
#include "fsafe/root.h"

namespace plim::jsonx {

inline constexpr int kMaxDepth = 1000;

struct SyntaxError {
  size_t offset = 0;
};

// The kind carried by the errors of read_json and type_error (found with as<ErrorKind>), so
// that callers can tell a JSON file's mistakes from failures to read it.
enum class ErrorKind { kInvalidJson };

Result<boost::json::value> parse(std::string_view text);

// Reads the file `path` below `root` (bounded, 100 MiB) and parses it.
//   read failure:  "<path>: <cause>"
//   syntax error:  a SourceError for <path> at the line of the error, no excerpt,
//                  cause "invalid JSON: <syntax message>"
Result<boost::json::value> read_json(const fsafe::Root& root, std::string_view path);

// The error for JSON that parsed but does not have the expected shape:
// "<path>: invalid JSON: <message>".
Error type_error(std::string_view path, std::string_view message);

// The JSON type name used in type errors ("object", "array", "string", "number", "bool", "null").
std::string_view kind_name(const boost::json::value& v);

}  // namespace plim::jsonx

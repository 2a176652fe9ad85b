#include "httpd/request_parser.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace plim::httpd::detail {

namespace http = boost::beast::http;

RequestParser::RequestParser(const boost::beast::flat_buffer& input, size_t header_bytes,
                             size_t field_limit, size_t trailer_limit)
    : input_(input), field_limit_(field_limit), trailer_limit_(trailer_limit) {
  this->header_limit(static_cast<std::uint32_t>(std::min<size_t>(header_bytes, UINT32_MAX)));
  body_limit(boost::none);
}

void RequestParser::on_request_impl(Verb, StringView method_text, StringView target_text, int v,
                                    ErrorCode& ec) {
  method.assign(method_text.data(), method_text.size());
  target.assign(target_text.data(), target_text.size());
  version = v;
  ec = {};
}

void RequestParser::on_response_impl(int, StringView, int, ErrorCode& ec) {
  ec = http::error::bad_method;  // a request parser never sees a status line
}

// A value that was not folded lies in the input right after "name:" and optional blanks.
// Beast joins folded lines in a buffer of its own, or (when the first line is empty) starts
// the value on the continuation line, after a line break.
bool RequestParser::folded(StringView value) const {
  auto in = input_.data();
  const char* begin = static_cast<const char*>(in.data());
  const char* end = begin + in.size();
  const char* p = value.data();
  std::less<const char*> before;
  if (before(p, begin) || before(end, p) || p == begin) return true;
  while (p != begin && (p[-1] == ' ' || p[-1] == '\t')) --p;
  return p == begin || p[-1] != ':';
}

void RequestParser::on_field_impl(Field name, StringView name_text, StringView value,
                                  ErrorCode& ec) {
  ec = {};
  if (name_text.size() > field_limit_ || value.size() > field_limit_) {
    ec = http::error::header_limit;
    return;
  }
  if (in_trailer_) {
    trailer_bytes_ += name_text.size() + value.size() + 4;
    if (trailer_bytes_ > trailer_limit_) ec = http::error::header_limit;
    return;
  }
  if ((name == Field::content_length || name == Field::transfer_encoding) && folded(value)) {
    ec = http::error::bad_value;
    return;
  }
  headers.add({name_text.data(), name_text.size()}, {value.data(), value.size()});
}

void RequestParser::on_header_impl(ErrorCode& ec) {
  in_trailer_ = true;  // fields from here on are trailer fields
  ec = {};
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, ErrorCode& ec) {
  ec = {};
}

size_t RequestParser::take_body(StringView bytes, ErrorCode& ec) {
  if (body.data == nullptr) {
    ec = http::error::need_buffer;
    return 0;
  }
  size_t n = std::min(body.size, bytes.size());
  if (n != 0) std::memcpy(body.data, bytes.data(), n);
  body.data += n;
  body.size -= n;
  ec = n == bytes.size() ? ErrorCode{} : ErrorCode{http::error::need_buffer};
  return n;
}

size_t RequestParser::on_body_impl(StringView bytes, ErrorCode& ec) { return take_body(bytes, ec); }

void RequestParser::on_chunk_header_impl(std::uint64_t, StringView, ErrorCode& ec) { ec = {}; }

size_t RequestParser::on_chunk_body_impl(std::uint64_t, StringView bytes, ErrorCode& ec) {
  return take_body(bytes, ec);
}

void RequestParser::on_finish_impl(ErrorCode& ec) { ec = {}; }

}  // namespace plim::httpd::detail

// The HTTP/1 request parser of a connection (internal).
//
// Beast's basic_parser does the framing (request line, header fields, Content-Length and
// chunked bodies, trailers); this class keeps what it finds in our own types instead of
// Beast's field container, whose fixed 64 KiB per-field limit is reported by throwing. It
// never throws: every limit ends the parse with an error code that the connection turns into
// an answer.
//
//   - Header fields go to `headers` as sent; their total size is bounded by the parser's
//     header_limit, and a field's name and its value each by `field_limit`: both fail with
//     http::error::header_limit.
//   - Obsolete line folding in Content-Length or Transfer-Encoding fails with
//     http::error::bad_value, so that no front proxy can disagree about where a request ends.
//     Folding in other fields is joined with a space, as Beast does.
//   - Trailer fields after a chunked body are read and dropped; more than `trailer_limit`
//     bytes of them, or one longer than `field_limit`, fail with http::error::header_limit.
//   - Body bytes are copied into `body` (the window a reader gives), and the parse pauses with
//     http::error::need_buffer when the window is full or absent.
//
// Used by one connection's event loop only.
#pragma once

#include <cstddef>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>

#include "httpd/headers.h"

namespace plim::httpd::detail {

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  // Where the next body bytes go; `data` advances and `size` shrinks as they arrive.
  struct BodyWindow {
    char* data = nullptr;
    size_t size = 0;
  };

  // `input` is the buffer the connection parses from; folding is recognised by where a
  // field's value lies in it.
  RequestParser(const boost::beast::flat_buffer& input, size_t header_limit, size_t field_limit,
                size_t trailer_limit);

  std::string method;
  std::string target;
  int version = 11;
  Headers headers;
  BodyWindow body;

 private:
  using ErrorCode = boost::system::error_code;
  using Verb = boost::beast::http::verb;
  using Field = boost::beast::http::field;
  using StringView = boost::beast::string_view;

  void on_request_impl(Verb verb, StringView method_text, StringView target_text, int version,
                       ErrorCode& ec) override;
  void on_response_impl(int status, StringView reason, int version, ErrorCode& ec) override;
  void on_field_impl(Field name, StringView name_text, StringView value, ErrorCode& ec) override;
  void on_header_impl(ErrorCode& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& content_length,
                         ErrorCode& ec) override;
  size_t on_body_impl(StringView bytes, ErrorCode& ec) override;
  void on_chunk_header_impl(std::uint64_t size, StringView extensions, ErrorCode& ec) override;
  size_t on_chunk_body_impl(std::uint64_t remain, StringView bytes, ErrorCode& ec) override;
  void on_finish_impl(ErrorCode& ec) override;

  // Whether `value` was joined from folded lines.
  [[nodiscard]] bool folded(StringView value) const;
  size_t take_body(StringView bytes, ErrorCode& ec);

  const boost::beast::flat_buffer& input_;
  size_t field_limit_;
  size_t trailer_limit_;
  size_t trailer_bytes_ = 0;
  bool in_trailer_ = false;
};

}  // namespace plim::httpd::detail

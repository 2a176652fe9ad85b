/*
 * Produces the response to one request: write_header() records the final status (or sends or holds
 * an interim 1xx line at once), write() buffers body bytes and checks them against a declared
 * Content-Length, and send() builds the header block on first use and emits headers, chunk framing
 * and buffered bytes in one gather write, or appends them to a string when holding. finish() ends
 * the response with the terminating chunk and reports whether the connection may be reused;
 * fail_internal() replaces a response with a 500 while nothing of it has gone out. A write error
 * is kept in failed_ and returned by later write() and flush() calls.
 */
#include "httpd/conn_writer.h"

#include <charconv>

#include <fmt/format.h>

#include "httpd/http_time.h"
#include "httpd/sniff.h"
#include "httpd/status.h"

namespace plim::httpd::detail {

namespace {

// Only token characters are accepted: letters, digits and the listed symbols; e.g. "X-Id" passes,
// "Bad Name" fails on the space.
bool valid_field_name(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  // CR and LF in a value become spaces, so a value cannot end its line and start another header.
  for (char c : value) out += (c == '\r' || c == '\n') ? ' ' : c;
  out += "\r\n";
}

std::optional<uint64_t> parse_length(std::string_view s) {
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Empty input and trailing characters are rejected, so "12 " or "12a" give nullopt; a number too
  // large for uint64_t fails through ec.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The Date header value, formatted once per second per thread.
const std::string& date_now() {
  thread_local std::string cached;
  thread_local time_t at = 0;
  time_t now = time(nullptr);
  // time() has whole-second resolution, so the header is reformatted at most once per second on
  // each thread.
  if (now != at) {
    at = now;
    cached = format_http_time(std::chrono::system_clock::from_time_t(now));
  }
  return cached;
}

}  // namespace

ConnWriter::ConnWriter(Connection& conn, bool head, int version, bool keep_alive, bool hold)
    : conn_(conn), head_(head), hold_(hold), version_(version), keep_alive_(keep_alive) {}

void ConnWriter::write_header(int status) {
  // Only the first final status counts; calls after it, after the headers went out, or with a
  // status outside 100..999 are ignored.
  if (status_ != 0 || header_sent_ || status < 100 || status > 999) return;
  // A 1xx status goes out (or is held) at once as a bare status line and leaves status_ at 0, so a
  // final status can still follow.
  if (status < 200) {
    if (failed_) return;
    std::string line = fmt::format("HTTP/1.1 {} {}\r\n\r\n", status, status_text(status));
    if (hold_) {
      held_ += line;
      return;
    }
    asio::const_buffer b(line.data(), line.size());
    if (auto st = conn_.write_sync({&b, 1}); !st) failed_ = st.error();
    return;
  }
  status_ = status;
  // limit_ takes the Content-Length present at the moment the status is set; a value that does not
  // parse leaves no limit.
  if (headers_.has("Content-Length"))
    limit_ = parse_length(trim_ows(headers_.get("Content-Length")));
}

Status ConnWriter::write(std::string_view bytes) {
  if (failed_) return std::unexpected(*failed_);
  if (status_ == 0) write_header(200);
  if (!body_allowed_for_status(status_)) {
    return fail("http: request method or response status code does not allow body");
  }
  if (bytes.empty()) return {};
  // E.g. with Content-Length 10 and 8 bytes written, a 3-byte write fails and none of it is
  // counted.
  if (limit_ && written_ + bytes.size() > *limit_) {
    return fail("http: wrote more than the declared Content-Length");
  }
  written_ += bytes.size();
  // For HEAD the bytes are counted, for the length check and the computed Content-Length, but
  // never buffered or sent.
  if (head_) return {};
  // Bytes that fit join the buffer, which goes out once full; a write that would overflow it is
  // sent along with what is buffered, without being copied in.
  if (buf_.size() + bytes.size() <= kBufferLimit) {
    buf_.append(bytes);
    if (buf_.size() < kBufferLimit) return {};
    return send({}, false);
  }
  return send(bytes, false);
}

Status ConnWriter::flush() {
  if (failed_) return std::unexpected(*failed_);
  if (status_ == 0) write_header(200);
  return send({}, false);
}

void ConnWriter::build_header(bool final) {
  bool body_ok = body_allowed_for_status(status_);
  // A status that allows no body gets no length or encoding headers and no body framing; 304 also
  // loses Content-Type.
  if (!body_ok) {
    if (status_ == 304) headers_.remove("Content-Type");
    headers_.remove("Content-Length");
    headers_.remove("Transfer-Encoding");
    framing_ = Framing::kNone;
  } else if (auto cl = headers_.has("Content-Length")
                           ? parse_length(trim_ows(headers_.get("Content-Length")))
                           : std::nullopt) {
    framing_ = Framing::kLength;
    declared_ = *cl;
  } else if (head_) {
    headers_.remove("Content-Length");
    framing_ = Framing::kNone;
  } else if (final) {
    framing_ = Framing::kLength;
    declared_ = written_;
    headers_.set("Content-Length", std::to_string(written_));
  } else if (version_ >= 11) {
    headers_.remove("Content-Length");
    headers_.set("Transfer-Encoding", "chunked");
    framing_ = Framing::kChunked;
  } else {
    headers_.remove("Content-Length");
    framing_ = Framing::kClose;
    keep_alive_ = false;
  }
  // Content-Type is sniffed from the buffered bytes only when the handler set none.
  if (body_ok && !headers_.has("Content-Type") && !buf_.empty()) {
    headers_.set("Content-Type", detect_content_type(buf_));
  }
  if (conn_.must_close() || has_token(headers_.get("Connection"), "close")) keep_alive_ = false;
  if (!keep_alive_) {
    headers_.set("Connection", "close");
  } else if (version_ < 11) {
    headers_.set("Connection", "keep-alive");
  }
  if (!headers_.has("Date")) headers_.set("Date", date_now());

  head_block_ = fmt::format("HTTP/1.1 {} {}\r\n", status_, status_text(status_));
  for (const auto& [k, v] : headers_.fields()) {
    // Fields whose names are not tokens are left out of the header block.
    if (valid_field_name(k)) append_field(head_block_, k, v);
  }
  head_block_ += "\r\n";
}

Status ConnWriter::send(std::string_view extra, bool final, std::string* out) {
  // At most six pieces: header block, chunk size line, buffer, extra, chunk end, terminating
  // chunk.
  std::array<asio::const_buffer, 6> bufs;
  size_t nb = 0;
  if (!header_sent_) {
    build_header(final && extra.empty());
    header_sent_ = true;
    bufs[nb++] = asio::buffer(head_block_);
  }
  size_t body = buf_.size() + extra.size();
  std::string chunk_head;
  if (framing_ == Framing::kChunked && body > 0) {
    // The chunk size is the hex count of buffered plus extra bytes, e.g. 300 bytes give "12c\r\n".
    chunk_head = fmt::format("{:x}\r\n", body);
    bufs[nb++] = asio::buffer(chunk_head);
  }
  bool with_body = framing_ != Framing::kNone;
  if (with_body && !buf_.empty()) bufs[nb++] = asio::buffer(buf_);
  if (with_body && !extra.empty()) bufs[nb++] = asio::buffer(extra.data(), extra.size());
  if (framing_ == Framing::kChunked && body > 0) bufs[nb++] = asio::buffer("\r\n", 2);
  if (framing_ == Framing::kChunked && final) bufs[nb++] = asio::buffer("0\r\n\r\n", 5);
  Status st;
  // A holding writer collects everything in held_; finish() passes its own string instead.
  if (out == nullptr && hold_) out = &held_;
  if (out != nullptr) {
    for (size_t i = 0; i < nb; ++i)
      out->append(static_cast<const char*>(bufs[i].data()), bufs[i].size());
  } else if (nb > 0) {
    st = conn_.write_sync({bufs.data(), nb});
  }
  buf_.clear();
  if (!st) failed_ = st.error();
  return st;
}

bool ConnWriter::finish(std::string& rest) {
  if (failed_) return false;
  if (status_ == 0) write_header(200);
  rest = std::move(held_);
  (void)send({}, true, &rest);
  // A body shorter than its declared Content-Length leaves the client expecting more bytes, so the
  // connection is not reused.
  if (framing_ == Framing::kLength && written_ < declared_ && !head_) return false;
  return keep_alive_ && framing_ != Framing::kClose;
}

void ConnWriter::fail_internal() {
  keep_alive_ = false;
  if (hold_) {  // nothing went out yet: the 500 can replace it all
    held_.clear();
    header_sent_ = false;
    framing_ = Framing::kUnset;
  }
  // Once headers are on the wire or a write has failed, no 500 can be sent; keep_alive_ is already
  // false, so the connection closes.
  if (header_sent_ || failed_) return;
  headers_.clear();
  buf_.clear();
  written_ = 0;
  status_ = 0;
  limit_.reset();
  // With status, buffers and limit reset, the 500 is written as a fresh response through
  // write_header() and write().
  http_error(*this, "Internal Server Error", 500);
}

}  // namespace plim::httpd::detail

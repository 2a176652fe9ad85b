// Tokenizes arbitrary bytes in every starting state and checks the raw-span contract: tokens
// are contiguous and their raw spans reproduce the input. Also runs the escaping helpers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html/escape.h"
#include "html/tokenizer.h"

using namespace plim::html;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  // The first byte picks the options; the rest is the input.
  auto flags = static_cast<unsigned char>(all[0]);
  std::string_view input = all.substr(1);
  TokenizerOptions opt;
  opt.initial_state = static_cast<ContentState>(flags % 6);
  opt.last_start_tag = (flags & 8) ? "script" : "title";
  opt.raw_text_elements = (flags & 16) == 0;
  opt.cdata_allowed = (flags & 32) != 0;
  Tokenizer tz(input, opt);
  std::size_t offset = 0;
  for (;;) {
    Token t = tz.next();
    if (t.offset != offset || t.raw.data() != input.data() + offset) __builtin_trap();
    offset += t.raw.size();
    if (offset > input.size()) __builtin_trap();
    if (t.kind == TokenKind::end_of_input) break;
    if (t.raw.empty()) __builtin_trap();  // every token but the last consumes input
  }
  if (offset != input.size()) __builtin_trap();
  std::string esc = escape(input);
  if (unescape(esc) != input) __builtin_trap();
  (void)unescape(input);
  return 0;
}

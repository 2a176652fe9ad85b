/*
 * Guesses a body's media type from its leading bytes, and maps a file name's extension to a type.
 * detect_content_type looks at no more than kSniffLen bytes and tries, in order, the HTML tags,
 * XML, the kAfterXml signatures, an MP4 box check, the kAfterMp4 signatures and a text test; the
 * first hit wins, and application/octet-stream is the fallback. Only the HTML, XML and text tests
 * skip leading whitespace, so the binary signatures must start at byte 0. type_by_extension uses
 * its own table and does not touch the sniffing code.
 */
#include "httpd/sniff.h"

#include <array>
#include <cstdint>
#include <string>

namespace plim::httpd {

namespace {

using namespace std::string_view_literals;

// The whitespace skipped before the HTML, XML and text tests; vertical tab (0x0B) is not in the
// set.
bool is_ws(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\x0c' || b == '\r' || b == ' ';
}

struct Exact {
  std::string_view sig;
  std::string_view type;
};

// Each data byte is ANDed with the mask byte at the same position before it is compared with pat;
// an empty mask means a plain prefix match (see match).
struct Masked {
  std::string_view mask;
  std::string_view pat;
  bool skip_ws;
  std::string_view type;
};

// Case-insensitive prefix match against an uppercase tag, which must be followed by a space or
// '>'. One byte past the tag is required, so "<p>" matches "<P" but a bare "<p" at the end of the
// data does not, and "<htmlx" does not match "<HTML".
bool html_match(std::string_view data, std::string_view tag) {
  if (data.size() < tag.size() + 1) return false;
  for (size_t i = 0; i < tag.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(tag[i]);
    unsigned char d = static_cast<unsigned char>(data[i]);
    // Only where the tag has a letter: clearing that bit turns a lowercase ASCII letter into
    // uppercase, while the tag's punctuation is compared exactly.
    if (b >= 'A' && b <= 'Z') d &= 0xDF;
    if (b != d) return false;
  }
  char tt = data[tag.size()];
  return tt == ' ' || tt == '>';
}

// The mask is indexed by the pattern's positions, so it needs at least pat.size() bytes; data
// shorter than the pattern never matches.
bool masked_match(std::string_view data, const Masked& m) {
  if (data.size() < m.pat.size()) return false;
  for (size_t i = 0; i < m.pat.size(); ++i) {
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(m.mask[i])) !=
        static_cast<unsigned char>(m.pat[i])) {
      return false;
    }
  }
  return true;
}

// The first four bytes are a big-endian box size. The whole box must lie within the data and its
// size must be a multiple of 4, and bytes 4..7 must be "ftyp". The scan then reads the 4-byte
// brand slots from offset 8. For a box of 24 bytes it checks offsets 8, 16 and 20. A size below 12
// leaves nothing to scan.
bool mp4_match(std::string_view data) {
  if (data.size() < 12) return false;
  uint32_t box = (uint32_t(uint8_t(data[0])) << 24) | (uint32_t(uint8_t(data[1])) << 16) |
                 (uint32_t(uint8_t(data[2])) << 8) | uint32_t(uint8_t(data[3]));
  if (data.size() < box || box % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  for (uint32_t st = 8; st < box; st += 4) {
    if (st == 12) continue;  // the major brand's version number
    if (data.substr(st, 3) == "mp4") return true;
  }
  return false;
}

// Rejects every control byte except tab, LF, FF, CR and 0x1B. Bytes from 0x20 up, including 0x7F
// and high bytes, pass, and empty data passes.
bool text_match(std::string_view data) {
  for (unsigned char b : data) {
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return false;
    }
  }
  return true;
}

// Tried in order on the trimmed data. "<B" cannot catch "<BODY>" or "<BR>" because a space or '>'
// must follow the tag, and every tag gives the same type anyway.
constexpr std::array kHtmlTags = {"<!DOCTYPE HTML"sv,
                                  "<HTML"sv,
                                  "<HEAD"sv,
                                  "<SCRIPT"sv,
                                  "<IFRAME"sv,
                                  "<H1"sv,
                                  "<DIV"sv,
                                  "<FONT"sv,
                                  "<TABLE"sv,
                                  "<A"sv,
                                  "<STYLE"sv,
                                  "<TITLE"sv,
                                  "<B"sv,
                                  "<BODY"sv,
                                  "<BR"sv,
                                  "<P"sv,
                                  "<!--"sv};

// With every mask byte set, this is an exact five-byte match, checked against the trimmed data.
const Masked kXml{"\xFF\xFF\xFF\xFF\xFF"sv, "<?xml"sv, true, "text/xml; charset=utf-8"sv};

// Patterns tried after HTML and XML, in order; masked ones use mask/pat, exact ones only pat.
const std::array kAfterXml = {
    Masked{""sv, "%PDF-"sv, false, "application/pdf"sv},
    Masked{""sv, "%!PS-Adobe-"sv, false, "application/postscript"sv},
    Masked{"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, false, "text/plain; charset=utf-16be"sv},
    Masked{"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, false, "text/plain; charset=utf-16le"sv},
    Masked{"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, false, "text/plain; charset=utf-8"sv},
    Masked{""sv, "\x00\x00\x01\x00"sv, false, "image/x-icon"sv},
    Masked{""sv, "\x00\x00\x02\x00"sv, false, "image/x-icon"sv},
    Masked{""sv, "BM"sv, false, "image/bmp"sv},
    Masked{""sv, "GIF87a"sv, false, "image/gif"sv},
    Masked{""sv, "GIF89a"sv, false, "image/gif"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00WEBPVP"sv, false, "image/webp"sv},
    Masked{""sv, "\x89PNG\x0D\x0A\x1A\x0A"sv, false, "image/png"sv},
    Masked{""sv, "\xFF\xD8\xFF"sv, false, "image/jpeg"sv},
    Masked{"\xFF\xFF\xFF\xFF"sv, ".snd"sv, false, "audio/basic"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "FORM\x00\x00\x00\x00"
           "AIFF"sv,
           false, "audio/aiff"sv},
    Masked{"\xFF\xFF\xFF"sv, "ID3"sv, false, "audio/mpeg"sv},
    Masked{"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, false, "application/ogg"sv},
    Masked{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, false, "audio/midi"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00"
           "AVI "sv,
           false, "video/avi"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv,
           false, "audio/wave"sv},
};

// After the MP4 check.
const std::array kAfterMp4 = {
    Masked{""sv, "\x1A\x45\xDF\xA3"sv, false, "video/webm"sv},
    Masked{"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
           "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
           false, "application/vnd.ms-fontobject"sv},
    Masked{""sv, "\x00\x01\x00\x00"sv, false, "font/ttf"sv},
    Masked{""sv, "OTTO"sv, false, "font/otf"sv},
    Masked{""sv, "ttcf"sv, false, "font/collection"sv},
    Masked{""sv, "wOFF"sv, false, "font/woff"sv},
    Masked{""sv, "wOF2"sv, false, "font/woff2"sv},
    Masked{""sv, "\x1F\x8B\x08"sv, false, "application/x-gzip"sv},
    Masked{""sv, "PK\x03\x04"sv, false, "application/zip"sv},
    Masked{""sv, "Rar!\x1A\x07\x00"sv, false, "application/x-rar-compressed"sv},
    Masked{""sv, "Rar!\x1A\x07\x01\x00"sv, false, "application/x-rar-compressed"sv},
    Masked{""sv, "\x00\x61\x73\x6D"sv, false, "application/wasm"sv},
};

bool match(std::string_view data, const Masked& m) {
  if (m.mask.empty()) return data.starts_with(m.pat);
  return masked_match(data, m);
}

struct Ext {
  std::string_view ext;
  std::string_view type;
};

// Keys are lowercase and include the leading dot; the lookup compares them exactly with a linear
// scan.
constexpr std::array kExtensions = {
    Ext{".avif", "image/avif"},
    Ext{".css", "text/css; charset=utf-8"},
    Ext{".csv", "text/csv; charset=utf-8"},
    Ext{".gif", "image/gif"},
    Ext{".htm", "text/html; charset=utf-8"},
    Ext{".html", "text/html; charset=utf-8"},
    Ext{".ico", "image/vnd.microsoft.icon"},
    Ext{".jpeg", "image/jpeg"},
    Ext{".jpg", "image/jpeg"},
    Ext{".js", "text/javascript; charset=utf-8"},
    Ext{".json", "application/json"},
    Ext{".map", "application/json"},
    Ext{".mjs", "text/javascript; charset=utf-8"},
    Ext{".mp3", "audio/mpeg"},
    Ext{".mp4", "video/mp4"},
    Ext{".otf", "font/otf"},
    Ext{".pdf", "application/pdf"},
    Ext{".png", "image/png"},
    Ext{".svg", "image/svg+xml"},
    Ext{".ttf", "font/ttf"},
    Ext{".txt", "text/plain; charset=utf-8"},
    Ext{".wasm", "application/wasm"},
    Ext{".webm", "video/webm"},
    Ext{".webmanifest", "application/manifest+json"},
    Ext{".webp", "image/webp"},
    Ext{".woff", "font/woff"},
    Ext{".woff2", "font/woff2"},
    Ext{".xml", "text/xml; charset=utf-8"},
};

}  // namespace

std::string_view detect_content_type(std::string_view data) {
  // Bytes past kSniffLen never affect the result, so callers may pass a longer prefix of the body.
  if (data.size() > kSniffLen) data = data.substr(0, kSniffLen);
  size_t first = 0;
  while (first < data.size() && is_ws(static_cast<unsigned char>(data[first]))) ++first;
  std::string_view trimmed = data.substr(first);
  for (auto tag : kHtmlTags) {
    if (html_match(trimmed, tag)) return "text/html; charset=utf-8";
  }
  if (masked_match(trimmed, kXml)) return kXml.type;
  for (const auto& m : kAfterXml) {
    // The untrimmed data is used here: a PNG preceded by a space is not recognised as PNG.
    if (match(data, m)) return m.type;
  }
  if (mp4_match(data)) return "video/mp4";
  for (const auto& m : kAfterMp4) {
    if (match(data, m)) return m.type;
  }
  // Empty or all-whitespace data reaches this test and passes it, so it is reported as text/plain.
  if (text_match(trimmed)) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// Takes the text from the last dot. A '/' after that dot means the dot belongs to a directory, so
// "a.d/file" has no extension. "archive.tar.gz" looks up only ".gz", and an empty result means the
// type is unknown.
std::string_view type_by_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    // ASCII-only lowering, so "LOGO.SVG" finds ".svg".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  for (const auto& e : kExtensions) {
    if (e.ext == ext) return e.type;
  }
  return {};
}

}  // namespace plim::httpd
